// The binding of the notification area: Qt's system tray icon, a
// StatusNotifierItem, where the desktop's host for them on the session bus
// takes it, and the binding's own XEmbed icon in the panel's tray otherwise
// (where there is no host, where it says it has none, and where it does not
// answer or does not take the item in: then the program says so once). The
// host is asked without waiting: the program goes on meanwhile.
#pragma once

#include "qt/binding.h"

#include "qt/Graphics.h"
#include "qt/Menus.h"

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

// An icon of the program's in the notification area.
class TrayIcon;

GRUMPEL_BINDING(TrayIcon*, createTrayIcon, (std::function<void(TrayMouse)> onMouse), (std::move(onMouse)))
GRUMPEL_BINDING(void, destroyTrayIcon, (TrayIcon* icon), (icon))

GRUMPEL_BINDING(void, setTrayIconImage, (TrayIcon* icon, const std::shared_ptr<const Image>& image), (icon, image))
GRUMPEL_BINDING(void, setTrayToolTip, (TrayIcon* icon, const std::string& tip), (icon, tip))
// Where the notification area draws the icon's menu by itself (a
// StatusNotifierItem host shows the menu the icon exports over D-Bus), the
// menu it shows is `menu()` as it stands: asked for once the host has taken
// the icon, whenever the host is about to show it, and after each choice
// from it. A choice runs from the message loop, once the host has had its
// answer. Where the host leaves the menu to the program (an XEmbed tray),
// `menu()` is never called. Called before showTrayIcon().
GRUMPEL_BINDING(void, exportTrayMenu,
                (TrayIcon* icon, std::function<std::vector<MenuEntry>()> menu),
                (icon, std::move(menu)))
// Docks the icon in the notification area; it leaves with destroyTrayIcon.
GRUMPEL_BINDING(void, showTrayIcon, (TrayIcon* icon), (icon))

}  // namespace qt
