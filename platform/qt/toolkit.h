// The binding's application side: Qt's application object, started when the
// first window is needed rather than at start-up, its message loop, and what
// the application shows or asks of the window system outside any one window.
#pragma once

#include "Graphics.h"

#include <functional>
#include <memory>
#include <string>

namespace qt {

class Widget;

// Says which display is missing and ends the program with status 1 when there
// is none to connect to; a Wayland session is served through XWayland. Needs
// nothing of Qt's loaded (display.cpp).
void checkDisplay();

// Creates the Qt application object if it does not exist yet.
void start();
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

// A message box with the error sign and an OK button, owned by `owner`;
// returns when it has been closed.
void errorBox(const std::string& title, const std::string& text, Widget* owner);
// Gives the keyboard back to the open modal window, if there is one.
void activateModalWindow();
// Before a modal window is hidden: the windows it blocked take the focus
// again, so that the window manager can give it back to one of them.
void modalWindowGoing(Widget* window);

// The pointer's position on the screen.
void cursorPos(int& x, int& y);

// Gets the fonts and the menus' style ready, so that the first menu opens as
// quickly as later ones; the font configuration is read off the GUI thread.
void warmUpFonts();

}  // namespace qt
