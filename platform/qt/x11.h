// What the binding says to the X server beyond what Qt says: the window
// manager's hints, the taskbar state, a round trip and the system tray
// protocol. Private to the binding; each call does nothing off X11.
#pragma once

#include "qt/Forms.h"

#include <QMargins>

#include <cstdint>

class QWidget;

namespace qt::x11 {

// The Motif hints that window managers read for a frame's decorations and
// the actions they offer.
void setFrame(QWidget* window, const Frame& frame);

// The frame the window manager would put around a window with these hints
// (EWMH _NET_REQUEST_FRAME_EXTENTS, answered in _NET_FRAME_EXTENTS); where
// it does not answer, or answers no frame for a window with a title, the
// frame it gave another window of the program; empty margins where it gives
// none.
QMargins frameExtents(const Frame& frame);

// Writes the Motif hints last set on the window again, after Qt wrote its
// own (as it does when a window's flags change).
void restoreFrame(QWidget* window);

// Whether a shown window is kept out of taskbars (EWMH _NET_WM_STATE_SKIP_TASKBAR).
void setSkipTaskbar(QWidget* window, bool skip);

// A round trip: returns once the server has taken every request sent before.
void roundTrip();

// Tells the desktop that the startup-notification sequence `id` is complete
// (its "remove" message), as a program that started no window for it must.
void completeStartup(const QByteArray& id);

// Calls `lost` (which does not return) when Xlib, under Qt's connection,
// finds the connection to the X server broken.
void onConnectionLost(void (*lost)());

// The system tray protocol, for the binding's XEmbed icon (xembed.cpp): a
// notification area that docks icons owns the screen's selection
// _NET_SYSTEM_TRAY_Sn, says so to the root window in a MANAGER message as it
// starts, and embeds the window of an icon that asks it to
// (SYSTEM_TRAY_REQUEST_DOCK) by the XEmbed protocol. All of it on Qt's
// connection, whose events the icon reads.
namespace tray {

using WindowId = std::uint32_t;

// The notification area's window on the program's screen, or 0 where there
// is none. Its end (a DestroyNotify) comes to Qt's connection from now on.
WindowId manager();
// Whether it wants icons with an alpha channel: a 32-bit visual in its
// _NET_SYSTEM_TRAY_VISUAL. Otherwise an icon has the screen's own visual
// and draws over the background of the window it is docked in.
bool wantsAlpha(WindowId manager);
// Asks the notification area to dock `icon`.
void requestDock(WindowId manager, WindowId icon);
// Gives `icon` the background of the window it is put in (ParentRelative),
// and fills it with that background now, for a picture of what lies under
// the icon.
void useParentBackground(WindowId icon);
void clear(WindowId icon);
// Takes the window off the screen at once.
void unmap(WindowId icon);

// What an event on Qt's connection says to an icon.
struct Event {
    enum Kind {
        Other,
        NewManager,  // a notification area has started (MANAGER for the screen's selection)
        Destroyed,   // `window` is gone
        Embedded,    // `window` is docked (XEMBED_EMBEDDED_NOTIFY)
        BackOnRoot,  // `window` was put back on the root window
    };
    Kind kind = Other;
    WindowId window = 0;
};
Event read(const void* xcbEvent);

}  // namespace tray

}  // namespace qt::x11
