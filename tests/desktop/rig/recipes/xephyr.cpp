// A screen whose size can change while programs run: Xephyr, showing its
// screen in a window of an Xvfb of its own (Xvfb's RandR has one size and
// takes no other). Xephyr's RandR offers the usual sizes from 160 x 160 up
// to 1600 x 1200 and changes to any of them as xrandr asks (`xrandr -s`).
#include "recipes.h"

namespace rig::recipes {

std::string xephyr(const Context& c, const std::string& host, pid_t& pid)
{
    Environment env = c.env;
    env["DISPLAY"] = host;
    return ":" + startAndReadLine(c, "xephyr",
                                  {"Xephyr", "-displayfd", "3", "-screen", "1280x800x24", "-no-host-grab",
                                   "-nolisten", "tcp", "-noreset"},
                                  env, pid);
}

}  // namespace rig::recipes
