// The binding's application side: Qt's application object, started when the
// first window is needed rather than at start-up, its message loop, and what
// the application shows or asks of the window system outside any one window.
#pragma once

#include "qt/binding.h"

#include "qt/Graphics.h"
#include "qt/display.h"

#include <functional>
#include <memory>
#include <string>

namespace qt {

class Widget;

// Creates the Qt application object, on the window system the executable
// chose (session/display.h), if it does not exist yet.
GRUMPEL_BINDING(void, start, (const WindowSystem& system), (system))
GRUMPEL_BINDING(bool, started, (), ())
// Deletes the application object, at the very end.
GRUMPEL_BINDING(void, shutdown, (), ())

GRUMPEL_BINDING(void, setApplicationName, (const std::string& name), (name))
GRUMPEL_BINDING(void, setApplicationIcon, (const std::shared_ptr<const Image>& icon), (icon))

// Runs the message loop until quit().
GRUMPEL_BINDING(void, run, (), ())
// Ends the message loop with `code`, once what is queued before it is done.
GRUMPEL_BINDING(void, quit, (int code), (code))
// Runs `f` later on the GUI thread, after what is already queued.
GRUMPEL_BINDING(void, post, (std::function<void()> f), (std::move(f)))
// Handles messages, waiting for them, until `done` says so.
GRUMPEL_BINDING(void, processEventsUntil, (const std::function<bool()>& done), (done))

// A message box with the error sign and an OK button, owned by `owner` (or
// by the modal window open now); returns when it has been closed.
GRUMPEL_BINDING(void, errorBox,
                (const std::string& title, const std::string& text, Widget* owner),
                (title, text, owner))
// Gives the keyboard back to the open modal window, if there is one.
GRUMPEL_BINDING(void, activateModalWindow, (), ())

// The pointer's position on the screen.
GRUMPEL_BINDING(void, cursorPos, (int& x, int& y), (x, y))

}  // namespace qt
