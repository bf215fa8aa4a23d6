// The X server: Xvfb on a display number it picks itself (-displayfd), so
// that any number of rigs run side by side without choosing one.
#include "recipes.h"

namespace rig::recipes {

std::string xvfb(const Context& c, pid_t& pid)
{
    Environment env = c.env;
    env.erase("DISPLAY");
    return ":" + startAndReadLine(c, "xvfb",
                                  {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                                   "-noreset"},
                                  env, pid);
}

}  // namespace rig::recipes
