// tint2, the rig's panel unless a test asks for another: a taskbar and an
// XEmbed notification area, configured by tint2rc beside this folder (or
// GRUMPEL_TINT2RC).
#include "recipes.h"

#include "../process.h"

#include <cstdlib>
#include <stdexcept>

#ifndef RIG_TINT2RC
#error "RIG_TINT2RC must name the panel configuration"
#endif

namespace rig::recipes {

void tint2(const Context& c, DesktopView& view, pid_t& pid)
{
    const char* rc = std::getenv("GRUMPEL_TINT2RC");
    pid = service(c, "tint2", {"tint2", "-c", rc && *rc ? rc : RIG_TINT2RC}, c.env);
    bool ok = waitUntil([&] {
        if (detail::tryReap(pid)) {
            pid = -1;
            throw std::runtime_error("tint2 exited at start; log:\n" + logOf(c, "tint2"));
        }
        auto panel = view.panelWindow();
        return panel && view.isViewable(*panel) && view.selectionOwner("_NET_SYSTEM_TRAY_S0").has_value();
    }, Millis(10000));
    if (!ok)
        throw std::runtime_error("tint2 did not come up; log:\n" + logOf(c, "tint2"));
}

}  // namespace rig::recipes
