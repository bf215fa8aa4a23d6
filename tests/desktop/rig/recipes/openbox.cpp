// openbox, the rig's window manager unless a test asks for another.
#include "recipes.h"

namespace rig::recipes {

void openbox(const Context& c, DesktopView& view, pid_t& pid)
{
    pid = service(c, "openbox", {"openbox", "--sm-disable"}, c.env);
    waitWindowManager(c, view, "openbox", pid);
}

}  // namespace rig::recipes
