#include "windows.h"

#include "check.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace grumpel {

std::optional<rig::Rect> framed(rig::Rig& r, rig::WindowId w)
{
    auto& d = r.desktop();
    const auto client = d.geometry(w);
    const auto extents = d.frameExtents(w);
    if (!client || !extents)
        return d.frameGeometry(w);
    return rig::Rect{client->x - extents->left, client->y - extents->top,
                     client->width + extents->left + extents->right, client->height + extents->top + extents->bottom};
}

Offset offCentre(const rig::Rect& inner, const rig::Rect& outer)
{
    return {inner.x + inner.width / 2.0 - (outer.x + outer.width / 2.0),
            inner.y + inner.height / 2.0 - (outer.y + outer.height / 2.0)};
}

bool allows(rig::Rig& r, rig::WindowId w, const std::string& action)
{
    const auto actions = r.desktop().atoms(w, "_NET_WM_ALLOWED_ACTIONS");
    return std::find(actions.begin(), actions.end(), "_NET_WM_ACTION_" + action) != actions.end();
}

std::vector<unsigned long> cardinals(const rig::Rig& r, rig::WindowId window, const std::string& property)
{
    const std::string command = "DISPLAY=" + r.display() + " xprop -id " + std::to_string(window) + " -f " +
                                property + " 32c " + property + " 2>/dev/null";
    std::vector<unsigned long> values;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return values;
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    ::pclose(pipe);
    // "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x6, 0xe, 0x0, 0x0"
    const auto eq = out.find(" = ");
    if (eq == std::string::npos)
        return values;
    std::istringstream list(out.substr(eq + 3));
    std::string item;
    try {
        while (std::getline(list, item, ','))
            values.push_back(std::stoul(item, nullptr, 0));
    } catch (const std::exception&) {
        check(false, "xprop gave no CARDINALs for " + property + ": " + out);
    }
    return values;
}

std::optional<rig::TrayIcon> waitIcon(rig::Rig& r, pid_t pid, rig::Millis timeout)
{
    std::optional<rig::TrayIcon> icon;
    rig::waitUntil([&] {
        icon = r.desktop().trayIconOf(pid);
        return icon && icon->viewable && icon->geometry.width > 0 && icon->geometry.height > 0;
    }, timeout);
    if (icon && !icon->viewable)
        return std::nullopt;
    return icon;
}

bool inTaskbar(rig::Rig& r, rig::WindowId w)
{
    for (const auto& task : r.desktop().taskbar())
        if (task.window == w)
            return true;
    return false;
}

}  // namespace grumpel
