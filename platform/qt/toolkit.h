// The binding's application side: Qt's application object, started when the
// first window is needed rather than at start-up, its message loop, and what
// the application shows or asks of the window system outside any one window.
#pragma once

#include "qt/Graphics.h"
#include "qt/display.h"

#include <functional>
#include <memory>
#include <string>

namespace qt {

class Widget;

// Creates the Qt application object, on the window system checkDisplay()
// chose, if it does not exist yet.
void start(const WindowSystem& system);
bool started();
// Deletes the application object, at the very end.
void shutdown();

void setApplicationName(const std::string& name);
void setApplicationIcon(const std::shared_ptr<const Image>& icon);

// Runs the message loop until quit().
void run();
// Ends the message loop with `code`, once what is queued before it is done.
void quit(int code);
// Runs `f` later on the GUI thread, after what is already queued.
void post(std::function<void()> f);
// Handles messages, waiting for them, until `done` says so.
void processEventsUntil(const std::function<bool()>& done);

// A message box with the error sign and an OK button, owned by `owner` (or
// by the modal window open now); returns when it has been closed.
void errorBox(const std::string& title, const std::string& text, Widget* owner);
// Gives the keyboard back to the open modal window, if there is one.
void activateModalWindow();

// The pointer's position on the screen.
void cursorPos(int& x, int& y);

}  // namespace qt
