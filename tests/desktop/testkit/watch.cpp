// Windows coming and going on the rig's desktop, as a thread of the rig's
// own sees them: a second X connection used only to read structure events as
// they arrive, which gives map and unmap times without polling.
#include "testkit/desktop.h"

#include "testkit/compositor_input.h"
#include "rig/x11.h"

#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace rig {
namespace {

struct WinEvent {
    // Grab: the window took the keyboard (a FocusIn of mode NotifyGrab,
    // which the server sends as a grab activates).
    enum Type { Create, Map, Unmap, Destroy, Reparent, Grab } type;
    Window window;
    Window parent;
    TimePoint time;
    // False when the map was found by asking for the window's attributes: the time is then that of
    // the event that led to asking, not of the map itself.
    bool exact;
};

}  // namespace

// After construction the X connection belongs to the thread alone; callers share only what the
// mutex guards. Events are appended and never dropped, so a wait can find one that came before it
// was called.
struct Desktop::Watcher {
    explicit Watcher(const XServer& server) : x(server.display, server.authority)
    {
        if (::pipe2(wake, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        // Started in the body, not the initialiser list: the mutex and the other members it uses
        // are declared after it and must exist first.
        thread = std::thread([this] { watch(); });
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return ready; });
    }

    ~Watcher()
    {
        // The byte ends the thread's poll at once. The join has to come before the pipe is closed
        // and the connection destroyed, as the thread uses both.
        char c = 1;
        [[maybe_unused]] auto n = ::write(wake[1], &c, 1);
        if (thread.joinable())
            thread.join();
        ::close(wake[0]);
        ::close(wake[1]);
    }

    x11::Connection x;
    std::thread thread;
    int wake[2] = {-1, -1};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<WinEvent> events;
    std::map<Window, bool> mappedState;
    bool ready = false;

    void record(WinEvent::Type type, Window w, Window parent, TimePoint t, bool exact)
    {
        std::lock_guard lock(mutex);
        if (type == WinEvent::Map || type == WinEvent::Unmap) {
            // A root child's map is reported both to the root and to itself.
            bool mapped = type == WinEvent::Map;
            auto it = mappedState.find(w);
            // Drops a repeat of the state already known. This also covers a map found by
            // watchWindow() whose MapNotify arrives later: the first record, with exact false, is
            // the one that stays.
            if (it != mappedState.end() && it->second == mapped)
                return;
            mappedState[w] = mapped;
        }
        // The server may give the same ID to a later window, whose first map must not be taken for
        // a repeat.
        if (type == WinEvent::Destroy)
            mappedState.erase(w);
        events.push_back({type, w, parent, t, exact});
        changed.notify_all();
    }

    void watchWindow(Window w, TimePoint t)
    {
        // Selecting before asking leaves no gap: a map before the selection shows in the
        // attributes, a later one comes as an event.
        XSelectInput(x.dpy, w, StructureNotifyMask | FocusChangeMask);
        // It may have been mapped before the selection took effect.
        XWindowAttributes a;
        if (XGetWindowAttributes(x.dpy, w, &a) && a.map_state != IsUnmapped)
            record(WinEvent::Map, w, 0, t, false);
    }

    void handle(const XEvent& e, TimePoint t)
    {
        switch (e.type) {
        case CreateNotify:
            record(WinEvent::Create, e.xcreatewindow.window, e.xcreatewindow.parent, t, true);
            // The window's own selection goes on working once a window manager has moved it into a
            // frame, where the root no longer reports its maps.
            if (e.xcreatewindow.parent == x.root)
                watchWindow(e.xcreatewindow.window, t);
            break;
        case MapNotify:
            record(WinEvent::Map, e.xmap.window, 0, t, true);
            break;
        case UnmapNotify:
            record(WinEvent::Unmap, e.xunmap.window, 0, t, true);
            break;
        case DestroyNotify:
            record(WinEvent::Destroy, e.xdestroywindow.window, 0, t, true);
            break;
        case FocusIn:
            // As a grab activates, ancestors of the grabbing window may get FocusIn with a virtual
            // detail, and windows under the pointer one with NotifyPointer. Leaving these out
            // records just the window that took the keyboard.
            if (e.xfocus.mode == NotifyGrab && e.xfocus.detail != NotifyVirtual &&
                e.xfocus.detail != NotifyNonlinearVirtual && e.xfocus.detail != NotifyPointer)
                record(WinEvent::Grab, e.xfocus.window, 0, t, true);
            break;
        case ReparentNotify:
            record(WinEvent::Reparent, e.xreparent.window, e.xreparent.parent, t, true);
            if (e.xreparent.parent == x.root)
                watchWindow(e.xreparent.window, t);
            break;
        default:
            break;
        }
    }

    void watch()
    {
        XSelectInput(x.dpy, x.root, SubstructureNotifyMask);
        // The selection must be in force before ready is set, since the constructor returns on it
        // and the caller may open windows at once.
        XSync(x.dpy, False);
        {
            std::lock_guard lock(mutex);
            ready = true;
            changed.notify_all();
        }
        const int xfd = ConnectionNumber(x.dpy);
        for (;;) {
            while (XPending(x.dpy)) {
                XEvent e;
                XNextEvent(x.dpy, &e);
                // The time is when this thread reads the event, on the clock the callers use for
                // their deadlines and `since`.
                handle(e, Clock::now());
            }
            pollfd fds[2] = {{xfd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            // A timeout or an interrupted poll leaves revents at zero, so the loop just goes round
            // again.
            if (::poll(fds, 2, 500) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
            if (fds[0].revents & (POLLHUP | POLLERR))
                return;
        }
    }

    // Hands out a copy, so callers can make slow X requests for each event without holding up the
    // thread.
    std::vector<WinEvent> snapshot()
    {
        std::lock_guard lock(mutex);
        return events;
    }

    // May return early, or miss a change made just before the wait began. Callers therefore look
    // at the events again each time and keep `upTo` short.
    void waitChange(Millis upTo)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, upTo);
    }

    std::optional<TimePoint> waitEvent(Window window, Millis timeout, TimePoint since,
                                       const std::function<bool(WinEvent::Type)>& wanted)
    {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            // Scans from the oldest event, so the result is the first match at or after `since`,
            // even one already past when the call was made.
            for (const auto& e : snapshot())
                if (e.window == window && e.time >= since && wanted(e.type))
                    return e.time;
            if (Clock::now() >= deadline)
                return std::nullopt;
            waitChange(Millis(10));
        }
    }
};

Desktop::Desktop(const XServer& server) : DesktopView(server)
{
    int evBase, errBase, major, minor;
    if (!XTestQueryExtension(x().dpy, &evBase, &errBase, &major, &minor))
        throw std::runtime_error("the X server has no XTEST");
    int resMajor = 0, resMinor = 0;
    // Asking for a client's PID needs XRes 1.2: 1.1 fails this test, 1.2 and 2.0 pass.
    haveXRes_ = XResQueryExtension(x().dpy, &evBase, &errBase) && XResQueryVersion(x().dpy, &resMajor, &resMinor) &&
                (resMajor > 1 || (resMajor == 1 && resMinor >= 2));
    watcher_ = std::make_unique<Watcher>(server);
}

Desktop::~Desktop() = default;


std::optional<long> Desktop::pidOf(WindowId window)
{
    if (auto pid = DesktopView::pidOf(window))
        return pid;
    // Not every toolkit sets _NET_WM_PID (Xt programs do not); the server
    // knows the PID of each local client that owns a window.
    if (!haveXRes_)
        return std::nullopt;
    XResClientIdSpec query{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    std::optional<long> pid;
    if (XResQueryClientIds(x().dpy, 1, &query, &count, &values) == Success) {
        for (long i = 0; i < count; ++i) {
            // Gives -1 for a value that holds no PID, hence the check.
            pid_t p = XResGetClientPid(&values[i]);
            if (p > 0)
                pid = p;
        }
        XResClientIdsDestroy(count, values);
    }
    return pid;
}

std::optional<MappedWindow> Desktop::waitMapped(pid_t pid, Millis timeout, WindowKind kind, TimePoint since)
{
    // The test runs again on every pass over the events, so a window that fails at first can match
    // later, once its PID or its place in the client list is known.
    return waitMapped(
        [&](WindowId w) {
            auto p = pidOf(w);
            if (!p || *p != pid)
                return false;
            switch (kind) {
            case WindowKind::Any:
                return true;
            case WindowKind::OverrideRedirect:
                return isOverrideRedirect(w);
            case WindowKind::Managed:
                if (isOverrideRedirect(w))
                    return false;
                if (x().haveWindowManager()) {
                    auto list = clientList();
                    return std::find(list.begin(), list.end(), w) != list.end();
                }
                // With no window manager there is no client list, and a direct child of the root
                // counts as managed.
                return parent(w) == root();
            }
            return false;
        },
        timeout, since);
}

std::optional<MappedWindow> Desktop::waitMapped(const std::function<bool(WindowId)>& match, Millis timeout,
                                                TimePoint since)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        auto events = watcher_->snapshot();
        for (const auto& e : events) {
            // The cheap checks come first, as match and isViewable may ask the server. A window
            // that has since been unmapped is passed over.
            if (e.type != WinEvent::Map || e.time < since || !match(e.window) || !isViewable(e.window))
                continue;
            MappedWindow m{e.window, e.time, e.time, e.exact};
            // Visible once its frame is mapped too; the frame's MapNotify may
            // still be on its way to the watcher.
            Window top = x().topLevelOf(e.window);
            for (;;) {
                std::optional<TimePoint> frameMap;
                // Keeps the latest map of the top-level window, whatever `since` says, as a frame
                // may have been mapped earlier.
                for (const auto& f : watcher_->snapshot())
                    if (f.type == WinEvent::Map && f.window == top)
                        frameMap = f.time;
                if (frameMap) {
                    // The later of the two counts: a window mapped at 100 ms in a frame mapped at
                    // 112 is viewable at 112; with the frame at 95, at 100.
                    m.viewable = std::max(m.mapped, *frameMap);
                    break;
                }
                // Out of time, the window is still returned, with viewable left equal to its own
                // map time.
                if (Clock::now() >= deadline)
                    break;
                watcher_->waitChange(Millis(5));
            }
            return m;
        }
        if (Clock::now() >= deadline)
            return std::nullopt;
        watcher_->waitChange(Millis(10));
    }
}

// Reparenting a mapped window unmaps it for a moment, so a window manager framing it can end this
// wait too; a later `since` passes over that.
std::optional<TimePoint> Desktop::waitUnmapped(WindowId window, Millis timeout, TimePoint since)
{
    return watcher_->waitEvent(window, timeout, since,
                               [](WinEvent::Type t) { return t == WinEvent::Destroy || t == WinEvent::Unmap; });
}

std::optional<TimePoint> Desktop::waitDestroyed(WindowId window, Millis timeout, TimePoint since)
{
    // A window that is only unmapped does not end this wait.
    return watcher_->waitEvent(window, timeout, since, [](WinEvent::Type t) { return t == WinEvent::Destroy; });
}

// Sees grabs only by windows watchWindow() has selected focus events on, those that were created
// under the root or moved to it.
std::optional<TimePoint> Desktop::waitKeyboardGrab(WindowId window, Millis timeout, TimePoint since)
{
    return watcher_->waitEvent(window, timeout, since, [](WinEvent::Type t) { return t == WinEvent::Grab; });
}

}  // namespace rig
