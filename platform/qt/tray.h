// The binding of the notification area: Qt's system tray icon, a
// StatusNotifierItem where the desktop has a watcher for them and an XEmbed
// icon in the panel's tray otherwise.
#pragma once

#include "Graphics.h"

#include <functional>
#include <memory>
#include <string>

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
    // Docks the icon in the notification area, or takes it away.
    void show();
    void hide();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

}  // namespace qt
