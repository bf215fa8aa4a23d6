// The binding of the notification area: Qt's system tray icon, a
// StatusNotifierItem where the desktop has a watcher for them and an XEmbed
// icon in the panel's tray otherwise.
#pragma once

#include "Graphics.h"
#include "Menus.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qt {

// The person's mouse actions over the icon.
enum class TrayMouse {
    LeftDown, LeftUp, LeftDouble,
    RightDown, RightUp, RightDouble,
    MiddleDown, MiddleUp, MiddleDouble,
};

class TrayIcon {
public:
    explicit TrayIcon(std::function<void(TrayMouse)> onMouse);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    void setIcon(const std::shared_ptr<const Image>& icon);
    void setToolTip(const std::string& tip);
    // Where the notification area draws the icon's menu by itself (a
    // StatusNotifierItem host shows the menu the icon exports over D-Bus),
    // the menu it shows is `menu()` as it stands: asked for now, whenever
    // the host is about to show it, and after each choice from it. A choice
    // runs from the message loop, once the host has had its answer. Returns
    // false, and keeps nothing, where the host leaves the menu to the
    // program (an XEmbed tray). Called before show().
    bool exportMenu(std::function<std::vector<MenuEntry>()> menu);
    // Docks the icon in the notification area, or takes it away.
    void show();
    void hide();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

}  // namespace qt
