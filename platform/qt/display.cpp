// Whether there is a window system to start Qt on: decided before anything
// of Qt is loaded, so that without a display the program says so at once.
#include "toolkit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qt {
namespace {

[[noreturn]] void noDisplay(const char* what)
{
    std::fprintf(stderr, "Grumpel: %s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

void checkDisplay()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0)
        return;  // another Qt platform was asked for; Qt reports its own faults
    // The window sits at a fixed place and reads the pointer's screen
    // position, which X gives and Wayland does not: Qt is asked for xcb.
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    const char* display = std::getenv("DISPLAY");
    if (display && *display)
        return;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland)
        noDisplay("this Wayland session offers no X display (DISPLAY is not set); "
                  "Grumpel needs XWayland to place its window and read the pointer");
    noDisplay("cannot open display: DISPLAY is not set");
}

}  // namespace qt
