// Xfce's window manager and panel, with their settings in xfconf channels
// (rig/xfce/) read through xfconfd on the session bus. The panel's status
// tray is a StatusNotifierItem host, and docks XEmbed icons as well.
#include "recipes.h"

#include "../process.h"

#include <stdexcept>

#ifndef RIG_XFCE_CONFIG
#error "RIG_XFCE_CONFIG must name the folder of the xfconf channels"
#endif

namespace rig::recipes {
namespace {

namespace fs = std::filesystem;

Environment xfceEnv(const Context& c, const std::string& component)
{
    if (c.busAddress.empty())
        throw std::runtime_error(component + " needs the rig's session bus (RigOptions::sessionBus)");
    // The channels the components read, copied where xfconfd looks, which
    // writes back to them.
    const fs::path channels = c.dir / "home/.config/xfce4/xfconf/xfce-perchannel-xml";
    if (!fs::exists(channels)) {
        fs::create_directories(channels);
        for (const auto& file : fs::directory_iterator(RIG_XFCE_CONFIG))
            if (file.path().extension() == ".xml")
                fs::copy_file(file.path(), channels / file.path().filename());
    }
    Environment env = c.env;
    // The desktop's own services stay off the accessibility bus, which the
    // rig would have to start and stop for them.
    env["NO_AT_BRIDGE"] = "1";
    return env;
}

}  // namespace

void xfwm4(const Context& c, DesktopView& view, pid_t& pid)
{
    // The compositor stays off, as on a plain X server.
    pid = service(c, "xfwm4", {"xfwm4", "--compositor=off", "--sm-client-disable"}, xfceEnv(c, "xfwm4"));
    waitWindowManager(c, view, "xfwm4", pid);
}

bool statusNotifierHostRegistered(const Context& c)
{
    if (c.busAddress.empty())
        return false;
    const auto out = commandOutput(c,
                                   {"dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                                    "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                                    "string:org.kde.StatusNotifierWatcher", "string:IsStatusNotifierHostRegistered"},
                                   Millis(3000));
    return out && out->find("boolean true") != std::string::npos;
}

void xfce4Panel(const Context& c, DesktopView& view, pid_t& pid)
{
    // A tasklist and the status tray, which is the panel's
    // org.kde.StatusNotifierWatcher and StatusNotifierItem host and docks
    // XEmbed icons as well. Programs decide at their start which kind of
    // icon to show, so the panel is ready once the watcher has its host.
    pid = service(c, "xfce4-panel", {"xfce4-panel", "--sm-client-disable"}, xfceEnv(c, "xfce4-panel"));
    bool ok = waitUntil([&] {
        if (detail::tryReap(pid)) {
            pid = -1;
            throw std::runtime_error("xfce4-panel exited at start; log:\n" + logOf(c, "xfce4-panel"));
        }
        // Laid out: the status tray lies inside the panel.
        const auto panel = view.panelWindow();
        const auto tray = view.statusTray();
        const auto panelArea = panel ? view.geometry(*panel) : std::nullopt;
        const auto trayArea = tray ? view.geometry(*tray) : std::nullopt;
        if (!panelArea || !trayArea || !view.isViewable(*panel) || !panelArea->contains({trayArea->x, trayArea->y}) ||
            !panelArea->contains({trayArea->x + trayArea->width - 1, trayArea->y + trayArea->height - 1}))
            return false;
        return view.selectionOwner("_NET_SYSTEM_TRAY_S0").has_value() && statusNotifierHostRegistered(c);
    }, Millis(15000), Millis(100));
    if (!ok)
        throw std::runtime_error("xfce4-panel did not come up; log:\n" + logOf(c, "xfce4-panel"));
}

}  // namespace rig::recipes
