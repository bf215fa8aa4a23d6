// The session bus: a dbus-daemon of the rig's own, listening in its
// directory, which says its address when it is ready.
#include "recipes.h"

#include "../process.h"

#include <stdexcept>

namespace rig::recipes {

std::string sessionBus(const Context& c, pid_t& pid)
{
    Environment env = c.env;
    env.erase("DISPLAY");
    return startAndReadLine(c, "dbus",
                            {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                             "--address=unix:path=" + (c.dir / "bus").string(), "--print-address=3"},
                            env, pid);
}

void shareDisplayWithBus(const Context& c, const std::string& display)
{
    // The services the bus starts on demand (KWin's shortcut daemon, say)
    // need to know the display.
    const std::string name = "dbus-update-activation-environment";
    const pid_t pid = service(c, name, {name, "DISPLAY=" + display}, c.env);
    const auto status = detail::waitReap(pid, Millis(5000));
    if (!status) {
        detail::terminate(pid, Millis(1000));
        throw std::runtime_error(name + " did not finish");
    }
    if (detail::shellStatus(*status) != 0)
        throw std::runtime_error(name + " failed; log:\n" + logOf(c, name));
}

}  // namespace rig::recipes
