// KDE's window manager with its Breeze frame, and the daemon that holds its
// shortcuts (Alt+F4).
#include "recipes.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace rig::recipes {
namespace {

constexpr const char* kShortcutsName = "org.kde.kglobalaccel";
// Where a KDE session finds the shortcut daemon when the bus does not start
// it on demand.
constexpr const char* kShortcutsAutostart = "/etc/xdg/autostart/kglobalacceld.desktop";

bool busStartsOnDemand(const Context& c, const std::string& name)
{
    const auto names = dbusCall(c, c.busAddress,
                                {"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus.ListActivatableNames"});
    if (!names)
        throw std::runtime_error("the session bus does not list what it starts on demand");
    std::istringstream words(*names);
    for (std::string word; words >> word;)
        if (word == name)
            return true;
    return false;
}

// The program an autostart entry runs (its Exec line's first word); empty
// without one.
std::string autostartProgram(const std::string& entry)
{
    std::ifstream in(entry);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Exec=", 0) == 0) {
            std::istringstream words(line.substr(5));
            std::string program;
            words >> program;
            return program;
        }
    return {};
}

}  // namespace

void kwin(const Context& c, DesktopView& view, pid_t& pid, pid_t& shortcuts)
{
    if (c.busAddress.empty())
        throw std::runtime_error("kwin needs the rig's session bus");
    // KWin's shortcuts live in kglobalaccel. Where the bus does not start it
    // on demand, it is a daemon of its own that the session starts (KDE
    // Plasma 6), and it must own its name before KWin asks for Alt+F4.
    if (!busStartsOnDemand(c, kShortcutsName)) {
        const std::string daemon = autostartProgram(kShortcutsAutostart);
        if (daemon.empty())
            throw std::runtime_error(std::string("kwin's shortcuts need kglobalaccel: the session bus does not start "
                                                 "it, and there is no ") + kShortcutsAutostart);
        shortcuts = service(c, "kglobalacceld", {daemon}, c.env);
        waitBusName(c, c.busAddress, kShortcutsName, shortcuts, "kglobalacceld");
    }
    Environment env = c.env;
    // No compositing: nothing here looks at it, and on Xvfb it is all CPU.
    env.insert_or_assign("KWIN_COMPOSE", std::string("N"));
    pid = service(c, "kwin", {"kwin_x11", "--replace"}, env);
    waitWindowManager(c, view, "kwin", pid);
}

}  // namespace rig::recipes
