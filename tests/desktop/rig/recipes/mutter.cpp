// GNOME's window manager, as an X11 window manager on the rig's X server
// where the installed Mutter still is one, and as GNOME runs it now: the
// Wayland compositor, headless on a virtual monitor, with its own Xwayland
// for X programs.
#include "recipes.h"

#include "../process.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>

namespace rig::recipes {
namespace {

namespace fs = std::filesystem;

// The command line of `parent`'s child named `name`, one argument an item,
// and its PID; empty while it has none.
std::vector<std::string> childCommandLine(pid_t parent, const std::string& name, pid_t& child)
{
    for (const ProcessInfo& p : processes())
        if (p.parent == parent && p.name == name && p.state != 'Z') {
            child = p.pid;
            return commandLineOf(p.pid);
        }
    return {};
}

}  // namespace

void mutter(const Context& c, DesktopView& view, pid_t& pid)
{
    // Its settings are the schemas' defaults (Alt+F4 closes), read without a
    // settings daemon.
    pid = service(c, "mutter", {"mutter", "--x11", "--replace", "--sm-disable"}, c.env);
    waitWindowManager(c, view, "mutter", pid);
}

bool mutterOffersX11()
{
    static const bool offered = [] {
        std::string help;
        if (std::FILE* pipe = ::popen("mutter --help 2>/dev/null", "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe))
                help += buffer;
            ::pclose(pipe);
        }
        return help.find("--x11") != std::string::npos;
    }();
    return offered;
}

XwaylandServer mutterWayland(const Context& c, pid_t& pid)
{
    if (c.busAddress.empty())
        throw std::runtime_error("mutter on Wayland needs the rig's session bus");
    Environment env = c.env;
    env.erase("DISPLAY");
    env["XDG_SESSION_TYPE"] = "wayland";
    // A window mapped grows and fades in for a quarter of a second, taking
    // no clicks near its edges meanwhile; Mutter's own switch puts it at its
    // place at once, so that the pointer meets what the screen shows.
    env["MUTTER_DEBUG_DISABLE_ANIMATIONS"] = "1";
    // The socket is in the rig's own runtime directory, where it meets no
    // other desktop's. No session manager is named (SESSION_MANAGER), so
    // none is asked; Mutter 50 no longer has --sm-disable to say so.
    pid = service(c, "mutter",
                  {"mutter", "--wayland", "--headless", "--virtual-monitor", "1280x800",
                   "--wayland-display=" + std::string(kWaylandDisplay)},
                  env);
    // Mutter starts Xwayland at once, on a display it picks, with an
    // authority file of its own: both are on Xwayland's command line
    // (":N ... -auth FILE").
    XwaylandServer server;
    const bool up = waitUntil([&] {
        if (!detail::isLiveChild(pid) || detail::tryReap(pid))
            throw std::runtime_error("mutter exited at start; log:\n" + logOf(c, "mutter"));
        const auto argv = childCommandLine(pid, "Xwayland", server.pid);
        for (std::size_t i = 1; i < argv.size(); ++i) {
            if (argv[i].size() > 1 && argv[i][0] == ':' && server.display.empty())
                server.display = argv[i];
            if (argv[i] == "-auth" && i + 1 < argv.size())
                server.authority = argv[i + 1];
        }
        return !server.display.empty() && !server.authority.empty();
    }, Millis(15000), Millis(20));
    if (!up)
        throw std::runtime_error("mutter started no Xwayland; log:\n" + logOf(c, "mutter"));
    // What the rig acts through: the compositor's remote-desktop service.
    waitBusName(c, c.busAddress, "org.gnome.Mutter.RemoteDesktop", pid, "mutter");
    return server;
}

}  // namespace rig::recipes
