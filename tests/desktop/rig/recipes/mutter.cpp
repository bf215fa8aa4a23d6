// GNOME's window manager on its own, as an X11 window manager.
#include "recipes.h"

namespace rig::recipes {

void mutter(const Context& c, DesktopView& view, pid_t& pid)
{
    // Its settings are the schemas' defaults (Alt+F4 closes), read without a
    // settings daemon.
    pid = service(c, "mutter", {"mutter", "--x11", "--replace", "--sm-disable"}, c.env);
    waitWindowManager(c, view, "mutter", pid);
}

}  // namespace rig::recipes
