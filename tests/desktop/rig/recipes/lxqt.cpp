// LXQt's panel, with a tasklist and its status notifier, which is the
// session's org.kde.StatusNotifierWatcher and a StatusNotifierItem host that
// draws the items' menus by itself (and docks no XEmbed icons). Its settings
// are a file of its own (rig/lxqt/panel.conf), put where it reads them.
#include "recipes.h"

#include "../process.h"

#include <stdexcept>

#ifndef RIG_LXQT_CONFIG
#error "RIG_LXQT_CONFIG must name the panel's configuration"
#endif

namespace rig::recipes {

void lxqtPanel(const Context& c, DesktopView& view, pid_t& pid)
{
    if (c.busAddress.empty())
        throw std::runtime_error("lxqt-panel needs the rig's session bus (RigOptions::sessionBus)");
    const std::filesystem::path config = c.dir / "home/.config/lxqt/panel.conf";
    std::filesystem::create_directories(config.parent_path());
    std::filesystem::copy_file(RIG_LXQT_CONFIG, config, std::filesystem::copy_options::overwrite_existing);
    Environment env = c.env;
    env["NO_AT_BRIDGE"] = "1";  // off the accessibility bus, as the other panels
    pid = service(c, "lxqt-panel", {"lxqt-panel"}, env);
    // Programs decide at their start which kind of icon to show, so the
    // panel is ready once the watcher has its host, and the panel is there.
    const bool ok = waitUntil([&] {
        if (detail::tryReap(pid)) {
            pid = -1;
            throw std::runtime_error("lxqt-panel exited at start; log:\n" + logOf(c, "lxqt-panel"));
        }
        const auto panel = view.panelWindow();
        return panel && view.isViewable(*panel) && statusNotifierHostRegistered(c);
    }, Millis(15000), Millis(100));
    if (!ok)
        throw std::runtime_error("lxqt-panel did not come up; log:\n" + logOf(c, "lxqt-panel"));
}

}  // namespace rig::recipes
