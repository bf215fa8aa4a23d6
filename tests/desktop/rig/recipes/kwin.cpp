// KDE's window manager with its Breeze frame.
#include "recipes.h"

#include <stdexcept>

namespace rig::recipes {

void kwin(const Context& c, DesktopView& view, pid_t& pid)
{
    // Its shortcuts (Alt+F4) live in kglobalaccel, which the session bus
    // starts on demand.
    if (c.busAddress.empty())
        throw std::runtime_error("kwin needs the rig's session bus");
    Environment env = c.env;
    // No compositing: nothing here looks at it, and on Xvfb it is all CPU.
    env.insert_or_assign("KWIN_COMPOSE", std::string("N"));
    pid = service(c, "kwin", {"kwin_x11", "--replace"}, env);
    waitWindowManager(c, view, "kwin", pid);
}

}  // namespace rig::recipes
