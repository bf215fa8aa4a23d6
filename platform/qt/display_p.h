// What Qt says of the display, private to the binding (display_traps.cpp):
// its messages while the application object is made, and its sign that the
// display went away while the program runs. Each ends the program with one
// line of its own where the display is missing or lost. And what it says of
// a thread of its that could not start.
#pragma once

#include "qt/display.h"

#include <string>

namespace qt {

// Holds Qt's messages back while the application object is made: a fatal
// one (the display cannot be reached) becomes the program's one line, and
// the end, with status 1.
void holdStartupMessages(const WindowSystem& system);
// Once the application object is made: the held messages are passed on, and
// from now on the display going away ends the program with one line.
void watchForLostDisplay();

// Why one of Qt's threads could not start, as Qt said it; empty while every
// one has started.
std::string threadFailure();

}  // namespace qt
