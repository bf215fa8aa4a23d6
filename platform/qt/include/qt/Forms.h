// The binding of the forms: top-level windows, what the window manager and the
// panel are told about them, and their painting.
#pragma once

#include "qt/binding.h"

#include "qt/Controls.h"
#include "qt/Graphics.h"

#include <functional>

namespace qt {

// What a form's window reports to the form, beyond a control's events.
class FormEvents {
public:
    virtual void CloseRequested() = 0;  // the window manager asked to close
    virtual bool ReturnPressed() = 0;   // true when the form took the key
    virtual void Resized() = 0;

protected:
    ~FormEvents() = default;
};

// The frame the window manager is asked for, and the actions it offers. It
// always offers to move and to close the window; one that is not resizable
// keeps its size.
struct Frame {
    bool title = true;
    bool resizable = true;
    bool menu = false;
    bool minimize = false;
    bool maximize = false;
};

struct WindowStyle {
    std::string caption;
    Font font;
    int clientWidth = 0;
    int clientHeight = 0;
    Frame frame;
};

// A top-level window of the given client size. With an owner the window
// belongs to it, so that a modal one blocks that window only.
GRUMPEL_BINDING(OwnedWidget, createWindow,
                (Widget* owner, const WindowStyle& style, ControlEvents* control, FormEvents* form),
                (owner, style, control, form))

// Places the window (its frame, once it has one) with its top left at a screen
// position; where part of it would lie outside the work area of the screen
// it lands on, moved just enough to lie wholly in it. Before it is shown.
GRUMPEL_BINDING(void, placeWindow, (Widget* window, int left, int top, const Frame& frame), (window, left, top, frame))
// Places the window, with the frame it is to have, in the middle of the
// screen's work area; before it is first shown.
GRUMPEL_BINDING(void, centreOnScreen, (Widget* window, const Frame& frame), (window, frame))

GRUMPEL_BINDING(void, showWindow, (Widget* window), (window))
GRUMPEL_BINDING(void, hideWindow, (Widget* window), (window))
// Brings the window to the front with the keyboard's focus.
GRUMPEL_BINDING(void, activateWindow, (Widget* window), (window))
// While shown, the window blocks the window it belongs to.
GRUMPEL_BINDING(void, setModal, (Widget* window), (window))

// Paints the window at once and returns when the pixels have reached the
// display server; queued input is left alone. A window that has not changed
// since it last painted is left as it is.
GRUMPEL_BINDING(void, repaintNow, (Widget* window), (window))

// Runs `f` from the message loop once the windows being shown have painted
// for the first time (at once if they have), so that it does not hold up the
// first picture on the screen.
GRUMPEL_BINDING(void, postAfterFirstPaint, (std::function<void()> f), (std::move(f)))

// Asks the window manager for that frame and those actions.
GRUMPEL_BINDING(void, setFrame, (Widget* window, const Frame& frame), (window, frame))

// Whether a shown window is kept out of taskbars.
GRUMPEL_BINDING(void, setSkipTaskbar, (Widget* window, bool skip), (window, skip))

}  // namespace qt
