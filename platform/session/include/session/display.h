// What the program's windows are shown on, decided before anything of Qt is
// loaded, so that without a display the program says so at once.
#pragma once

#include "qt/display.h"

namespace session {

// The window sits at a fixed place and reads the pointer's screen position,
// which X gives and Wayland does not: Qt is to use X11 (on a Wayland session
// through XWayland, also where QT_QPA_PLATFORM asks for Wayland), unless
// another of Qt's platforms was asked for (QT_QPA_PLATFORM: the unit tests'
// offscreen one). Without an X display to connect to, says which is missing
// and ends the program with status 1.
qt::WindowSystem checkDisplay();

}  // namespace session
