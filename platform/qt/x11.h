// What the binding says to the X server beyond what Qt says: the window
// manager's hints, the taskbar state and a round trip. Private to the
// binding; each call does nothing off X11.
#pragma once

#include "qt/Forms.h"

#include <QMargins>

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

}  // namespace qt::x11
