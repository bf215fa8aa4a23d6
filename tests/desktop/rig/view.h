// What the rig's desktop shows, read through an X connection of the rig's
// own: the windows and what they say of themselves, the panel with its
// taskbar and notification area, and the screen's pixels. It only looks;
// acting on the desktop (pointer, keys) and watching windows come and go
// are the test side's (testkit/desktop.h).
#pragma once

#include "base.h"

#include <QImage>

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rig {

namespace x11 {
struct Connection;
}

// How the rig reaches its desktop's X server.
struct XServer {
    std::string display;              // ":N"
    std::filesystem::path authority;  // its cookie file (XAUTHORITY); empty where it asks for none
    // Xwayland beside a Wayland compositor: it draws no root window, and the
    // compositor shows each top-level window from a picture of its own.
    bool rootless = false;
};

struct TrayIcon {
    WindowId window = 0;  // the client's own icon window (it carries _XEMBED_INFO)
    Rect geometry;        // root coordinates
    long pid = 0;         // its _NET_WM_PID, 0 if it has none
    bool viewable = false;
};

struct Task {
    WindowId window = 0;
    std::string title;
};

class DesktopView {
public:
    explicit DesktopView(const XServer& server);
    virtual ~DesktopView();
    DesktopView(const DesktopView&) = delete;
    DesktopView& operator=(const DesktopView&) = delete;

    // --- window facts (windows.cpp)
    std::vector<WindowId> clientList();  // root _NET_CLIENT_LIST
    std::vector<WindowId> windowsOfPid(pid_t pid);  // every window carrying that _NET_WM_PID
    // The process that owns the window, by its _NET_WM_PID.
    virtual std::optional<long> pidOf(WindowId window);
    std::string title(WindowId window);  // _NET_WM_NAME, else WM_NAME
    std::pair<std::string, std::string> wmClass(WindowId window);  // instance, class
    std::optional<Rect> geometry(WindowId window);       // inside of the window, root coordinates
    std::optional<Extents> frameExtents(WindowId window);  // _NET_FRAME_EXTENTS
    std::optional<Rect> frameGeometry(WindowId window);  // its ancestor just below the root
    std::vector<std::string> atoms(WindowId window, const std::string& property);
    std::optional<long> cardinal(WindowId window, const std::string& property);
    std::vector<unsigned long> cardinals(WindowId window, const std::string& property);  // format 32 items
    std::vector<WindowId> windowList(WindowId window, const std::string& property);
    bool hasProperty(WindowId window, const std::string& property);
    bool exists(WindowId window);
    bool isViewable(WindowId window);
    bool isOverrideRedirect(WindowId window);
    WindowId root() const;
    WindowId parent(WindowId window);
    std::vector<WindowId> children(WindowId window);  // bottom to top
    std::optional<WindowId> activeWindow();
    std::optional<WindowId> selectionOwner(const std::string& selection);

    // Whether the window manager frames new windows yet: maps a probe window
    // (again now and then, as a manager may drop what is asked of it while it
    // starts) until it is in the client list, then destroys it. False on
    // timeout.
    bool waitManaging(Millis timeout);

    // --- the panel (panel.cpp)
    std::optional<WindowId> panelWindow();  // tint2's or xfce4-panel's panel
    // xfce4-panel's status tray: the window of its systray plugin, where it
    // draws StatusNotifierItems and docks XEmbed icons.
    std::optional<WindowId> statusTray();
    std::vector<TrayIcon> trayIcons();       // icons docked in the panel's notification area
    std::optional<TrayIcon> trayIconOf(pid_t pid);
    std::vector<Task> taskbar();  // what the taskbar lists: clients not skipping the taskbar

    // --- the screen (screen.cpp)
    Rect screen();
    // The window manager's work area (_NET_WORKAREA of the current desktop:
    // the screen less the panel); the whole screen where it gives none.
    Rect workArea();
    // On a rootless X server, the top-level windows as they are stacked,
    // each from its own picture, on black.
    QImage grab();
    QImage grab(const Rect& area);  // clipped to the screen
    QImage grab(int x, int y, int width, int height) { return grab(Rect{x, y, width, height}); }
    // Waits until `area` stays unchanged for `quiet`; false on timeout.
    bool waitStable(const Rect& area, Millis quiet, Millis timeout);

    void sync();  // a round trip: everything asked so far has reached the server

protected:
    x11::Connection& x() { return *x_; }

private:
    std::unique_ptr<x11::Connection> x_;
    bool rootless_ = false;
};

}  // namespace rig
