// The program's icon in a notification area that docks icons (XEmbed):
// tint2's, Xfce's, MATE's, LXDE's... It docks by the system tray protocol
// itself, whatever Qt would choose for a QSystemTrayIcon, so that it is
// there also where a StatusNotifierItem host on the session bus owns the
// watcher's name and fails the icon. It comes back by itself when the
// notification area starts again, or starts later than the program.
#pragma once

#include "qt/tray.h"

#include <QIcon>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace qt {

class XEmbedIcon {
public:
    explicit XEmbedIcon(std::function<void(TrayMouse)> onMouse);
    ~XEmbedIcon();
    XEmbedIcon(const XEmbedIcon&) = delete;
    XEmbedIcon& operator=(const XEmbedIcon&) = delete;

    void setIcon(const QIcon& icon);
    void setToolTip(const QString& tip);
    // Docks the icon now, or as soon as a notification area is there.
    void show();
    // Takes it out of the notification area at once.
    void hide();

    class Widget;
    class Events;

private:
    void dock();
    // The icon's window goes; `now` takes it off the screen before it goes,
    // from inside the handling of an event.
    void undock(bool now);
    void handle(const void* xcbEvent);

    std::function<void(TrayMouse)> onMouse_;
    QIcon icon_;
    QString tip_;
    bool wanted_ = false;
    std::uint32_t manager_ = 0;  // the notification area asked to dock the icon
    std::unique_ptr<Widget> widget_;
    QObject context_;  // of what is posted for later; goes with the icon
};

}  // namespace qt
