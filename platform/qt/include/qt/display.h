// What the program's windows are shown on, as the executable decided it
// before the binding was loaded (session/display.h).
#pragma once

#include <string>

namespace qt {

struct WindowSystem {
    bool x11 = false;      // Qt's xcb platform, on `display`
    std::string display;   // $DISPLAY, with x11
    std::string platform;  // the other Qt platform asked for, without x11
};

}  // namespace qt
