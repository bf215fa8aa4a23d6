// A modal window keeps the keyboard: the binding's policy for the focus while
// a modal window is open (modal.cpp), private to the binding.
#pragma once

class QApplication;

namespace qt {

class Widget;

// Watches modal windows come and go for the application's life.
void watchModalWindows(QApplication& app);

// Before a modal window is hidden: the windows it blocked take the focus
// again, so that the window manager can give it back to one of them.
void modalWindowGoing(Widget* window);

}  // namespace qt
