// What the window manager and the panel are told about a window, beyond
// what Qt says for it. Each call does nothing off X11 or without a window.
#pragma once

class QWidget;

namespace vcl::x11 {

struct Frame {
    bool title = true;
    bool resizable = true;
    bool menu = false;
    bool minimize = false;
    bool maximize = false;
    bool close = false;
};

// The Motif hints that window managers read for a frame's decorations and
// the actions they offer.
void setFrame(QWidget* window, const Frame& frame);

// Whether a shown window is kept out of taskbars (EWMH _NET_WM_STATE_SKIP_TASKBAR).
void setSkipTaskbar(QWidget* window, bool skip);

}  // namespace vcl::x11
