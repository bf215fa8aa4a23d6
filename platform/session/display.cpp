#include "session/display.h"

#include "base/diagnostics.h"

#include <cstdlib>
#include <cstring>

namespace session {

qt::WindowSystem checkDisplay()
{
    // Qt's Wayland platform is not one the program can use (Wayland gives
    // no window a place of its own choosing): it goes through XWayland.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0 && std::strncmp(platform, "wayland", 7) != 0)
        return {false, {}, platform};  // another Qt platform was asked for
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    const char* display = std::getenv("DISPLAY");
    if (display && *display)
        return {true, display, {}};
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland)
        diagnostics::fatal("this Wayland session offers no X display (DISPLAY is not set); "
                           "Grumpel needs XWayland to place its window and read the pointer");
    diagnostics::fatal("cannot open display: DISPLAY is not set");
}

}  // namespace session
