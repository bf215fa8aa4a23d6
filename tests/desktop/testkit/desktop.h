// The desktop as a test works it: all the session's view shows (rig/view.h),
// and besides it windows watched as they come and go, the pointer and the
// keyboard through XTest (on Wayland through the compositor), the window
// manager asked as a user asks it, and the X server's own knowledge of which
// process owns a window.
//
// A background thread watches the root window from the moment the X server
// is up, so map times are those of the MapNotify events as they arrived (no
// polling); nothing needs to be armed before a program starts.
#pragma once

#include "rig/view.h"

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace rig {

struct MappedWindow {
    WindowId window = 0;
    TimePoint mapped;    // MapNotify of the window itself
    TimePoint viewable;  // the last MapNotify among it and its frame: when it became visible
    bool exact = true;   // false if the window was already mapped when first seen
};

enum class WindowKind {
    Managed,           // a top-level client: in _NET_CLIENT_LIST (or, without a WM, a plain root child)
    OverrideRedirect,  // popup menus, tooltips, drop-downs
    Any,
};

class CompositorInput;

class Desktop : public DesktopView {
public:
    explicit Desktop(const XServer& server);
    ~Desktop() override;

    // From now on the pointer and the keys go in through Mutter's own input,
    // as a person's keyboard and mouse do on Wayland, where XTest would only
    // reach Xwayland: its key bindings and window frames never see that.
    // Asked of Mutter's remote-desktop service on the session bus at
    // `busAddress`. The pointer starts in the top-left corner.
    void inputThroughCompositor(const std::string& busAddress);

    // The process that owns the window: its _NET_WM_PID, or where it has
    // none (Xt programs set none), the PID the X server knows of the client
    // that made it.
    std::optional<long> pidOf(WindowId window) override;

    // --- windows appearing and going away (watch.cpp)
    // First window of `pid` of the given kind whose MapNotify came at or after
    // `since`; waits until it is viewable. nullopt on timeout.
    std::optional<MappedWindow> waitMapped(pid_t pid, Millis timeout,
                                           WindowKind kind = WindowKind::Managed,
                                           TimePoint since = {});
    std::optional<MappedWindow> waitMapped(const std::function<bool(WindowId)>& match, Millis timeout,
                                           TimePoint since = {});
    // Time of the first UnmapNotify or DestroyNotify of `window` at or after `since`.
    std::optional<TimePoint> waitUnmapped(WindowId window, Millis timeout, TimePoint since = {});
    std::optional<TimePoint> waitDestroyed(WindowId window, Millis timeout, TimePoint since = {});
    // Time the window took the keyboard by a grab, as a popup menu does to
    // have the keys, at or after `since`. Until then keys go to the window
    // with the focus, which may be no window of the menu's program.
    std::optional<TimePoint> waitKeyboardGrab(WindowId window, Millis timeout, TimePoint since = {});

    // --- the window manager, as a user would ask it (input.cpp)
    void resize(WindowId window, int width, int height);  // _NET_MOVERESIZE_WINDOW, size only
    void moveTo(WindowId window, int x, int y);           // same, position of the frame
    // Drags the bottom-right corner of the frame by (dx, dy) with the pointer.
    void dragResize(WindowId window, int dx, int dy);
    void activate(WindowId window);
    void close(WindowId window);  // _NET_CLOSE_WINDOW, like the title bar's close button

    // --- input through XTest; every call ends with XSync (input.cpp). Through
    // the compositor, each call returns once the compositor has it.
    void movePointer(int x, int y);  // kept to the screen
    void movePointer(Point p) { movePointer(p.x, p.y); }
    Point pointer();  // through the compositor, where it was last moved to
    void press(int button = 1);
    void release(int button = 1);
    void click(int x, int y, int button = 1);
    void click(Point p, int button = 1) { click(p.x, p.y, button); }
    void doubleClick(int x, int y, int button = 1);  // two clicks 80 ms apart
    void keyPress(const std::string& keysym);         // "Return", "Escape", "a", "ctrl" ...
    void keyRelease(const std::string& keysym);
    void key(const std::string& combo);  // "ctrl+q": presses in order, releases in reverse

private:
    Point xPointer();  // where the X server has the pointer

    struct Watcher;
    std::unique_ptr<Watcher> watcher_;
    bool haveXRes_ = false;
    std::unique_ptr<CompositorInput> compositor_;
    Point pointerAt_;  // with compositor_
};

}  // namespace rig
