// The panel as the rig finds it: tint2's or xfce4-panel's window, the icons
// docked in its notification area, and what its taskbar lists.
#include "view.h"

#include "process.h"
#include "x11.h"

#include <algorithm>

namespace rig {

std::optional<WindowId> DesktopView::panelWindow()
{
    // tint2's panel is a dock window of class Tint2 (xfce4-panel's of class
    // Xfce4-panel, lxqt-panel's of lxqt-panel): a client of the window
    // manager, or a root child when there is none.
    auto isPanel = [&](WindowId w) {
        const std::string panelClass = wmClass(w).second;
        if (panelClass != "Tint2" && panelClass != "Xfce4-panel" && panelClass != "lxqt-panel")
            return false;
        auto types = atoms(w, "_NET_WM_WINDOW_TYPE");
        return std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_DOCK") != types.end();
    };
    for (WindowId w : clientList())
        if (isPanel(w))
            return w;
    for (WindowId top : children(root())) {
        if (isPanel(top))
            return top;
        for (WindowId w : children(top))
            if (isPanel(w))
                return w;
    }
    return std::nullopt;
}

std::vector<TrayIcon> DesktopView::trayIcons()
{
    // tint2 reparents each docked icon into a wrapper window of its own,
    // a child of the panel window: panel > wrapper > icon. The icon is the
    // client's window and carries _XEMBED_INFO.
    std::vector<TrayIcon> out;
    auto panel = panelWindow();
    if (!panel)
        return out;
    std::vector<WindowId> todo = children(*panel);
    while (!todo.empty()) {
        const WindowId w = todo.back();
        todo.pop_back();
        // xfce4-panel's plugins in a process of their own are plugs too;
        // their icons are inside.
        if (hasProperty(w, "_XEMBED_INFO") && wmClass(w).first != "wrapper-2.0") {
            TrayIcon icon;
            icon.window = w;
            icon.geometry = geometry(w).value_or(Rect{});
            icon.pid = pidOf(w).value_or(0);
            icon.viewable = isViewable(w);
            out.push_back(icon);
            continue;
        }
        auto kids = children(w);
        todo.insert(todo.end(), kids.begin(), kids.end());
    }
    std::sort(out.begin(), out.end(), [](const TrayIcon& a, const TrayIcon& b) {
        return a.geometry.x < b.geometry.x;
    });
    return out;
}

std::optional<WindowId> DesktopView::statusTray()
{
    // The systray plugin runs in a wrapper process of its own, embedded in
    // the panel: a plug of class wrapper-2.0 below the panel window, whose
    // process loaded the plugin.
    auto panel = panelWindow();
    if (!panel)
        return std::nullopt;
    std::vector<WindowId> todo = children(*panel);
    while (!todo.empty()) {
        const WindowId w = todo.back();
        todo.pop_back();
        if (wmClass(w).first == "wrapper-2.0") {
            const auto pid = pidOf(w);
            std::string cmdline = pid ? detail::readFile("/proc/" + std::to_string(*pid) + "/cmdline") : "";
            if (cmdline.find("libsystray.so") != std::string::npos)
                return w;
            continue;
        }
        auto kids = children(w);
        todo.insert(todo.end(), kids.begin(), kids.end());
    }
    return std::nullopt;
}

std::optional<TrayIcon> DesktopView::trayIconOf(pid_t pid)
{
    for (const auto& icon : trayIcons())
        if (icon.pid == pid)
            return icon;
    return std::nullopt;
}

std::vector<Task> DesktopView::taskbar()
{
    static const std::vector<std::string> hiddenTypes = {
        "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_TOOLBAR",
        "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_SPLASH"};
    std::vector<Task> out;
    for (WindowId w : clientList()) {
        auto state = atoms(w, "_NET_WM_STATE");
        if (std::find(state.begin(), state.end(), "_NET_WM_STATE_SKIP_TASKBAR") != state.end())
            continue;
        auto types = atoms(w, "_NET_WM_WINDOW_TYPE");
        bool hidden = std::any_of(types.begin(), types.end(), [](const std::string& t) {
            return std::find(hiddenTypes.begin(), hiddenTypes.end(), t) != hiddenTypes.end();
        });
        if (!hidden)
            out.push_back({w, title(w)});
    }
    return out;
}

}  // namespace rig
