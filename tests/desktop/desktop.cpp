// The X side of the rig: two connections of our own to the rig's X server.
// The test thread uses one for properties, screenshots and input; a watcher
// thread uses the other only to read structure events as they arrive, which
// gives map and unmap times without polling.
#include "rig.h"

#include "process.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace rig {
namespace {

std::atomic<int> lastXError{0};

// Windows come and go under our feet (a program exits, a menu closes):
// errors about them are expected and only remembered.
int quietErrorHandler(Display*, XErrorEvent* e)
{
    lastXError = e->error_code;
    return 0;
}

// XInitThreads has to come before any other Xlib call in the process, so the constructor runs this
// before opening a display. The once_flag lets further Desktop objects pass through.
void initXlib()
{
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(quietErrorHandler);
    });
}

// One entry of the watcher's log. The time is our own clock when the event was read, not the
// server's timestamp. The parent is set for Create and Reparent and is 0 otherwise; exact is false
// when a map was found by asking rather than reported by a MapNotify.
struct WinEvent {
    enum Type { Create, Map, Unmap, Destroy, Reparent } type;
    Window window;
    Window parent;
    TimePoint time;
    bool exact;
};

// Xlib hands format 32 items over as long, even where long has 64 bits, so values holds longs.
// Format 16 items are widened into the same vector.
struct Property {
    Atom type = None;
    int format = 0;
    std::vector<long> values;  // format 32 items
    std::string bytes;         // format 8 data
};

std::string latin1ToUtf8(const std::string& s)
{
    std::string out;
    // The unsigned type matters: as a signed char, 0xe9 would be negative and pass for ASCII. Here
    // it becomes 0xc0 | 3 = 0xc3 followed by 0x80 | 0x29 = 0xa9, the UTF-8 form of é.
    for (unsigned char c : s) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xc0 | (c >> 6));
            out += char(0x80 | (c & 0x3f));
        }
    }
    return out;
}

}  // namespace

// dpy and atomCache belong to the test thread, watchDpy to the watcher once it runs. The mutex
// guards events, mappedState and watcherReady, the state both threads touch. rootWindow is set
// before the watcher starts and only read afterwards, so it needs no lock.
struct Desktop::Impl {
    Display* dpy = nullptr;
    Window rootWindow = 0;
    bool haveXRes = false;
    std::map<std::string, Atom> atomCache;

    Display* watchDpy = nullptr;
    std::thread watcher;
    int wake[2] = {-1, -1};
    std::mutex mutex;
    std::condition_variable changed;
    // Grows for the life of the object and is never trimmed, so waits can find events that came
    // before the call; their since argument keeps old ones out.
    std::vector<WinEvent> events;
    // Last known state of each window, kept to drop repeated reports.
    std::map<Window, bool> mappedState;
    bool watcherReady = false;

    Atom atom(const std::string& name)
    {
        auto it = atomCache.find(name);
        if (it != atomCache.end())
            return it->second;
        // False creates the atom if nobody has yet, so asking for a property no program uses still
        // works. Atoms keep their value as long as the server runs, so cached ones do not go
        // stale.
        Atom a = XInternAtom(dpy, name.c_str(), False);
        atomCache[name] = a;
        return a;
    }

    // A result without items is not the same as nullopt. If the property exists with a type other
    // than the one asked for, the server reports its real type and no data, so callers still have
    // to check for empty values or bytes.
    std::optional<Property> property(Window w, Atom prop, Atom type = AnyPropertyType)
    {
        Atom actualType = None;
        int format = 0;
        unsigned long nitems = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so 1 << 22 allows 16 MiB in one request.
        int r = XGetWindowProperty(dpy, w, prop, 0, 1 << 22, False, type, &actualType, &format, &nitems,
                                   &after, &data);
        if (r != Success || actualType == None) {
            if (data)
                XFree(data);
            return std::nullopt;
        }
        Property p;
        p.type = actualType;
        p.format = format;
        if (format == 32) {
            auto* l = reinterpret_cast<long*>(data);
            p.values.assign(l, l + nitems);
        } else if (format == 8) {
            p.bytes.assign(reinterpret_cast<char*>(data), nitems);
        } else if (format == 16) {
            auto* s = reinterpret_cast<short*>(data);
            for (unsigned long i = 0; i < nitems; ++i)
                p.values.push_back(s[i]);
        }
        if (data)
            XFree(data);
        return p;
    }

    std::optional<XWindowAttributes> attributes(Window w)
    {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, w, &a))
            return std::nullopt;
        return a;
    }

    // --- the watcher thread
    void record(WinEvent::Type type, Window w, Window parent, TimePoint t, bool exact)
    {
        // Called on the watcher thread, while the test thread reads through snapshot().
        std::lock_guard lock(mutex);
        if (type == WinEvent::Map || type == WinEvent::Unmap) {
            // A root child's map is reported both to the root and to itself.
            bool mapped = type == WinEvent::Map;
            // The first of two equal reports sets the state and is logged, the second finds it
            // already set and is dropped without waking anyone. This also means that a map found
            // by watchWindow() stays in the log as inexact when its MapNotify arrives later.
            // Destroy and Reparent are not filtered and may appear twice.
            auto it = mappedState.find(w);
            if (it != mappedState.end() && it->second == mapped)
                return;
            mappedState[w] = mapped;
        }
        // The server can give the same id to a new window later, whose first map must not look
        // like a repeat.
        if (type == WinEvent::Destroy)
            mappedState.erase(w);
        events.push_back({type, w, parent, t, exact});
        changed.notify_all();
    }

    void watchWindow(Window w, TimePoint t)
    {
        // Selecting on the window itself is what keeps it in view: once a window manager moves it
        // into a frame, it is no longer a root child and the root's events stop covering it.
        // Select first and ask second; the other way round, a map between the two steps would be
        // lost.
        XSelectInput(watchDpy, w, StructureNotifyMask);
        // It may have been mapped before the selection took effect.
        XWindowAttributes a;
        if (XGetWindowAttributes(watchDpy, w, &a) && a.map_state != IsUnmapped)
            record(WinEvent::Map, w, 0, t, false);
    }

    void handle(const XEvent& e, TimePoint t)
    {
        switch (e.type) {
        case CreateNotify:
            record(WinEvent::Create, e.xcreatewindow.window, e.xcreatewindow.parent, t, true);
            // The server sends the creator's map request without waiting for us, so the window may
            // already be mapped when this is read.
            if (e.xcreatewindow.parent == rootWindow)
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
        case ReparentNotify:
            record(WinEvent::Reparent, e.xreparent.window, e.xreparent.parent, t, true);
            // A window created inside another one is first seen here, when it moves up to the
            // root. For one already watched, selecting again changes nothing and record() drops
            // the repeated map.
            if (e.xreparent.parent == rootWindow)
                watchWindow(e.xreparent.window, t);
            break;
        default:
            break;
        }
    }

    void watch()
    {
        XSelectInput(watchDpy, DefaultRootWindow(watchDpy), SubstructureNotifyMask);
        // The round trip makes sure the server has the selection before watcherReady is set.
        // Windows that exist by then get neither a Create entry nor an initial Map entry, so
        // waitMapped() does not find them by their earlier map.
        XSync(watchDpy, False);
        {
            std::lock_guard lock(mutex);
            watcherReady = true;
            changed.notify_all();
        }
        const int xfd = ConnectionNumber(watchDpy);
        for (;;) {
            // Empty Xlib's own queue before sleeping. Events it has already read, for instance
            // during the round trip in watchWindow(), no longer make the socket readable, and poll
            // would sleep on top of them.
            while (XPending(watchDpy)) {
                XEvent e;
                XNextEvent(watchDpy, &e);
                handle(e, Clock::now());
            }
            pollfd fds[2] = {{xfd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (::poll(fds, 2, 500) < 0 && errno != EINTR)
                return;
            // Anything on the pipe means the destructor wants the thread to end; the byte itself
            // is not read.
            if (fds[1].revents)
                return;
            if (fds[0].revents & (POLLHUP | POLLERR))
                return;
        }
    }

    // Returns a copy so that callers can make slow X requests while going through it, without
    // holding the lock record() needs.
    std::vector<WinEvent> snapshot()
    {
        std::lock_guard lock(mutex);
        return events;
    }

    // There is no condition here: it may return early, and a change made just before the wait is
    // not noticed. Callers therefore loop, look at a fresh snapshot each time and pass only a few
    // milliseconds.
    void waitChange(Millis upTo)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, upTo);
    }

    // Searches the whole log, so an event from before the call counts if it is not older than
    // since. Destroy ends both kinds of wait, as a destroyed window is not on the screen either.
    // The log is checked before the deadline, so a zero timeout still looks once.
    std::optional<TimePoint> waitEvent(Window window, Millis timeout, TimePoint since, bool unmapToo)
    {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            for (const auto& e : snapshot())
                if (e.window == window && e.time >= since &&
                    (e.type == WinEvent::Destroy || (unmapToo && e.type == WinEvent::Unmap)))
                    return e.time;
            if (Clock::now() >= deadline)
                return std::nullopt;
            waitChange(Millis(10));
        }
    }

    // Climbs to the ancestor directly below the root. With root > frame > client, the client gives
    // the frame; an unframed window gives itself, and so does the root. Returns 0 if a window on
    // the way vanished. The depth limit ends the climb even if the tree is rearranged meanwhile.
    Window topLevelOf(Window w)
    {
        for (int depth = 0; depth < 64; ++depth) {
            Window rootRet = 0, parentRet = 0, *kids = nullptr;
            unsigned n = 0;
            if (!XQueryTree(dpy, w, &rootRet, &parentRet, &kids, &n))
                return 0;
            if (kids)
                XFree(kids);
            if (parentRet == rootWindow || parentRet == 0)
                return w;
            w = parentRet;
        }
        return w;
    }

    // Sends a request to the window manager: w is the window it is about, while the event goes to
    // the root with the masks a manager listens on. XSync only ensures the server has it. The
    // manager acts in its own time, so callers must wait for the effect.
    void sendToRoot(Window w, const char* message, long l0, long l1, long l2, long l3, long l4)
    {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = atom(message);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = l0;
        ev.xclient.data.l[1] = l1;
        ev.xclient.data.l[2] = l2;
        ev.xclient.data.l[3] = l3;
        ev.xclient.data.l[4] = l4;
        XSendEvent(dpy, rootWindow, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XSync(dpy, False);
    }

    // By convention a window manager owns the selection WM_S0 for screen 0. It is asked afresh
    // each time, so a manager started or stopped during a test is noticed.
    bool haveWindowManager() { return XGetSelectionOwner(dpy, atom("WM_S0")) != None; }

    unsigned keycode(const std::string& name)
    {
        static const std::map<std::string, std::string> aliases = {
            {"ctrl", "Control_L"}, {"control", "Control_L"}, {"shift", "Shift_L"}, {"alt", "Alt_L"},
            {"super", "Super_L"},  {"esc", "Escape"},        {"enter", "Return"},  {"space", "space"},
        };
        // Only aliases ignore case, so "Ctrl" works. Other names go to Xlib as written, because
        // keysym names are case-sensitive.
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        auto it = aliases.find(lower);
        const std::string& symName = it != aliases.end() ? it->second : name;
        KeySym sym = XStringToKeysym(symName.c_str());
        if (sym == NoSymbol)
            throw std::invalid_argument("unknown keysym: " + name);
        // The result names a key, not a character: "A" and "a" normally share one, and Shift has
        // to be pressed separately.
        KeyCode code = XKeysymToKeycode(dpy, sym);
        if (code == 0)
            throw std::invalid_argument("keysym not on the keyboard: " + name);
        return code;
    }
};

// ---------------------------------------------------------------------------

Desktop::Desktop(const std::string& display) : d(std::make_unique<Impl>())
{
    initXlib();
    d->dpy = XOpenDisplay(display.c_str());
    d->watchDpy = XOpenDisplay(display.c_str());
    if (!d->dpy || !d->watchDpy) {
        if (d->dpy)
            XCloseDisplay(d->dpy);
        if (d->watchDpy)
            XCloseDisplay(d->watchDpy);
        throw std::runtime_error("cannot open display " + display);
    }
    d->rootWindow = DefaultRootWindow(d->dpy);
    int evBase, errBase, major, minor;
    if (!XTestQueryExtension(d->dpy, &evBase, &errBase, &major, &minor))
        throw std::runtime_error("the X server has no XTEST");
    int resMajor = 0, resMinor = 0;
    // Client ids, and with them PIDs, came with version 1.2 of XRes: 1.0 is refused, 1.2 and 2.0
    // pass. Without it pidOf() relies on _NET_WM_PID alone.
    d->haveXRes = XResQueryExtension(d->dpy, &evBase, &errBase) &&
                  XResQueryVersion(d->dpy, &resMajor, &resMinor) &&
                  (resMajor > 1 || (resMajor == 1 && resMinor >= 2));
    // Made before the thread starts, because watch() polls the read end. O_CLOEXEC keeps both ends
    // out of programs the tests launch.
    if (::pipe2(d->wake, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    d->watcher = std::thread([this] { d->watch(); });
    // Returning earlier would let a test start a program whose first window appears before the
    // watcher listens.
    std::unique_lock lock(d->mutex);
    d->changed.wait(lock, [this] { return d->watcherReady; });
}

Desktop::~Desktop()
{
    // The order matters: wake the watcher out of poll, join it, and only then close the connection
    // and pipe it was using.
    if (d->wake[1] >= 0) {
        char c = 1;
        [[maybe_unused]] auto n = ::write(d->wake[1], &c, 1);
    }
    if (d->watcher.joinable())
        d->watcher.join();
    XCloseDisplay(d->watchDpy);
    XCloseDisplay(d->dpy);
    ::close(d->wake[0]);
    ::close(d->wake[1]);
}

WindowId Desktop::root() const
{
    return d->rootWindow;
}

void Desktop::sync()
{
    // Waits until the server has processed all requests so far; False keeps queued events.
    XSync(d->dpy, False);
}

// --- windows appearing ------------------------------------------------------

std::optional<MappedWindow> Desktop::waitMapped(pid_t pid, Millis timeout, WindowKind kind, TimePoint since)
{
    return waitMapped(
        [&](WindowId w) {
            // The PID may not be known when the window is first seen. A false here is not final,
            // since the other overload asks again on each pass.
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
                // A managed window usually sits inside a frame, so its parent says nothing; being
                // in the manager's client list is the test. Without a manager, a normal window
                // stays a direct child of the root.
                if (d->haveWindowManager()) {
                    auto list = clientList();
                    return std::find(list.begin(), list.end(), w) != list.end();
                }
                return parent(w) == d->rootWindow;
            }
            return false;
        },
        timeout, since);
}

// Goes through the whole log again on each pass, so a window that was not yet viewable or did not
// yet match gets another chance. The earliest suitable Map entry wins. match runs on the calling
// thread with no lock held and may use the other methods.
std::optional<MappedWindow> Desktop::waitMapped(const std::function<bool(WindowId)>& match, Millis timeout,
                                                TimePoint since)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        auto events = d->snapshot();
        for (const auto& e : events) {
            if (e.type != WinEvent::Map || e.time < since || !match(e.window) || !isViewable(e.window))
                continue;
            MappedWindow m{e.window, e.time, e.time, e.exact};
            // Visible once its frame is mapped too; the frame's MapNotify may
            // still be on its way to the watcher.
            Window top = d->topLevelOf(e.window);
            // With the client mapped at 100 ms and the frame at 104, viewable becomes 104; with
            // the frame at 98 it stays 100. An unframed window is its own top level and its entry
            // is found at once. If the deadline passes first, the window is still returned, with
            // viewable equal to mapped.
            for (;;) {
                std::optional<TimePoint> frameMap;
                // Keeps the last match, so a frame mapped more than once counts from its latest
                // map.
                for (const auto& f : d->snapshot())
                    if (f.type == WinEvent::Map && f.window == top)
                        frameMap = f.time;
                if (frameMap) {
                    m.viewable = std::max(m.mapped, *frameMap);
                    break;
                }
                if (Clock::now() >= deadline)
                    break;
                d->waitChange(Millis(5));
            }
            return m;
        }
        if (Clock::now() >= deadline)
            return std::nullopt;
        d->waitChange(Millis(10));
    }
}

std::optional<TimePoint> Desktop::waitUnmapped(WindowId window, Millis timeout, TimePoint since)
{
    return d->waitEvent(window, timeout, since, true);
}

std::optional<TimePoint> Desktop::waitDestroyed(WindowId window, Millis timeout, TimePoint since)
{
    return d->waitEvent(window, timeout, since, false);
}

// --- window facts -----------------------------------------------------------

std::vector<WindowId> Desktop::windowList(WindowId window, const std::string& property)
{
    std::vector<WindowId> out;
    // A missing property, a vanished window and an empty list all give an empty result.
    if (auto p = d->property(window, d->atom(property)); p && p->format == 32)
        for (long v : p->values)
            out.push_back(WindowId(v));
    return out;
}

std::vector<WindowId> Desktop::clientList()
{
    return windowList(d->rootWindow, "_NET_CLIENT_LIST");
}

std::optional<long> Desktop::cardinal(WindowId window, const std::string& property)
{
    auto p = d->property(window, d->atom(property));
    if (!p || p->values.empty())
        return std::nullopt;
    // Xlib sign-extends 32-bit items into a 64-bit long, so 0xffffffff arrives as -1; the mask
    // turns it back into 4294967295.
    return p->format == 32 ? (unsigned long)p->values[0] & 0xffffffffUL : p->values[0];
}

std::optional<long> Desktop::pidOf(WindowId window)
{
    if (auto pid = cardinal(window, "_NET_WM_PID"))
        return pid;
    // Not every toolkit sets _NET_WM_PID (Xt programs do not); the server
    // knows the PID of each local client that owns a window.
    if (!d->haveXRes)
        return std::nullopt;
    XResClientIdSpec query{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    std::optional<long> pid;
    if (XResQueryClientIds(d->dpy, 1, &query, &count, &values) == Success) {
        for (long i = 0; i < count; ++i) {
            // Gives a negative number for an entry that holds no PID, hence the check.
            pid_t p = XResGetClientPid(&values[i]);
            if (p > 0)
                pid = p;
        }
        XResClientIdsDestroy(count, values);
    }
    return pid;
}

// Walks the tree from the root with a stack of its own, so nested windows are found too and the
// order of the result means nothing. A window that vanishes on the way simply yields no PID and no
// children.
std::vector<WindowId> Desktop::windowsOfPid(pid_t pid)
{
    std::vector<WindowId> out;
    std::vector<Window> todo{d->rootWindow};
    while (!todo.empty()) {
        Window w = todo.back();
        todo.pop_back();
        auto p = pidOf(w);
        if (p && *p == pid)
            out.push_back(w);
        auto kids = children(w);
        todo.insert(todo.end(), kids.begin(), kids.end());
    }
    return out;
}

std::string Desktop::title(WindowId window)
{
    // The type is part of the request, so a name stored with another type comes back empty and
    // WM_NAME is tried.
    if (auto p = d->property(window, d->atom("_NET_WM_NAME"), d->atom("UTF8_STRING")); p && !p->bytes.empty())
        return p->bytes;
    auto p = d->property(window, XA_WM_NAME);
    if (!p)
        return {};
    if (p->type == XA_STRING)
        return latin1ToUtf8(p->bytes);
    if (p->type == d->atom("UTF8_STRING"))
        return p->bytes;
    XTextProperty tp{reinterpret_cast<unsigned char*>(p->bytes.data()), p->type, p->format,
                     static_cast<unsigned long>(p->bytes.size())};
    char** list = nullptr;
    int count = 0;
    std::string out;
    // A positive result is the number of characters that could not be converted, and only negative
    // ones are errors. The comparison therefore accepts a partly converted title.
    if (Xutf8TextPropertyToTextList(d->dpy, &tp, &list, &count) >= Success && list) {
        for (int i = 0; i < count; ++i)
            out += list[i];
        XFreeStringList(list);
    }
    return out;
}

std::pair<std::string, std::string> Desktop::wmClass(WindowId window)
{
    auto p = d->property(window, XA_WM_CLASS);
    if (!p)
        return {};
    const std::string& b = p->bytes;
    // The property holds two strings, each ended by a NUL. For "xterm\0XTerm\0" the first NUL is
    // at 5, which gives the instance "xterm"; the rest loses its final NUL and becomes "XTerm".
    // Without any NUL, everything is the instance.
    auto nul = b.find('\0');
    std::string instance = b.substr(0, nul);
    std::string cls = nul == std::string::npos ? std::string() : b.substr(nul + 1);
    if (!cls.empty() && cls.back() == '\0')
        cls.pop_back();
    return {instance, cls};
}

std::optional<Rect> Desktop::geometry(WindowId window)
{
    auto a = d->attributes(window);
    if (!a)
        return std::nullopt;
    int x = 0, y = 0;
    Window child;
    // The attributes give a position relative to the parent, which is the frame for a managed
    // window. Translating the window's own 0, 0 gives its place on the screen. The size leaves out
    // the X border.
    if (!XTranslateCoordinates(d->dpy, window, d->rootWindow, 0, 0, &x, &y, &child))
        return std::nullopt;
    return Rect{x, y, a->width, a->height};
}

std::optional<Extents> Desktop::frameExtents(WindowId window)
{
    auto p = d->property(window, d->atom("_NET_FRAME_EXTENTS"));
    if (!p || p->values.size() < 4)
        return std::nullopt;
    // The order in the property is left, right, top, bottom.
    return Extents{int(p->values[0]), int(p->values[1]), int(p->values[2]), int(p->values[3])};
}

std::optional<Rect> Desktop::frameGeometry(WindowId window)
{
    Window top = d->topLevelOf(window);
    if (!top)
        return std::nullopt;
    auto a = d->attributes(top);
    if (!a)
        return std::nullopt;
    // The top level is a child of the root, so its position is already in screen coordinates. Its
    // width excludes the X border: 200 with a border of 1 covers 202 pixels.
    return Rect{a->x, a->y, a->width + 2 * a->border_width, a->height + 2 * a->border_width};
}

std::vector<std::string> Desktop::atoms(WindowId window, const std::string& property)
{
    std::vector<std::string> out;
    auto p = d->property(window, d->atom(property), XA_ATOM);
    if (!p || p->format != 32)
        return out;
    for (long a : p->values) {
        char* name = XGetAtomName(d->dpy, Atom(a));
        // Null for a value that is no valid atom; such entries are left out.
        if (name) {
            out.emplace_back(name);
            XFree(name);
        }
    }
    return out;
}

bool Desktop::hasProperty(WindowId window, const std::string& property)
{
    // An empty property still counts as present.
    return d->property(window, d->atom(property)).has_value();
}

bool Desktop::exists(WindowId window)
{
    return d->attributes(window).has_value();
}

bool Desktop::isViewable(WindowId window)
{
    auto a = d->attributes(window);
    // Viewable means that all ancestors are mapped too: a mapped client in a frame that is still
    // unmapped does not count.
    return a && a->map_state == IsViewable;
}

bool Desktop::isOverrideRedirect(WindowId window)
{
    auto a = d->attributes(window);
    return a && a->override_redirect;
}

// Returns 0 both for the root, which has no parent, and for a window that is gone.
WindowId Desktop::parent(WindowId window)
{
    Window rootRet = 0, parentRet = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d->dpy, window, &rootRet, &parentRet, &kids, &n))
        return 0;
    if (kids)
        XFree(kids);
    return parentRet;
}

std::vector<WindowId> Desktop::children(WindowId window)
{
    Window rootRet = 0, parentRet = 0, *kids = nullptr;
    unsigned n = 0;
    std::vector<WindowId> out;
    if (!XQueryTree(d->dpy, window, &rootRet, &parentRet, &kids, &n))
        return out;
    out.assign(kids, kids + n);
    if (kids)
        XFree(kids);
    return out;
}

std::optional<WindowId> Desktop::activeWindow()
{
    auto list = windowList(d->rootWindow, "_NET_ACTIVE_WINDOW");
    // A window manager may set the property to 0 when nothing has the focus.
    if (list.empty() || list[0] == 0)
        return std::nullopt;
    return list[0];
}

std::optional<WindowId> Desktop::selectionOwner(const std::string& selection)
{
    Window w = XGetSelectionOwner(d->dpy, d->atom(selection));
    if (w == None)
        return std::nullopt;
    return w;
}

// --- the window manager -----------------------------------------------------

bool Desktop::waitManaging(Millis timeout)
{
    // Owning WM_S0 does not prove that a manager already handles windows. A small window of our
    // own does, once it turns up in the client list.
    Window probe = XCreateSimpleWindow(d->dpy, d->rootWindow, 0, 0, 1, 1, 0, 0, 0);
    XStoreName(d->dpy, probe, "rig probe");
    auto managed = [&] {
        const auto list = clientList();
        return std::find(list.begin(), list.end(), probe) != list.end();
    };
    bool ok = false;
    const auto deadline = Clock::now() + timeout;
    while (!ok && Clock::now() < deadline) {
        // A window mapped before the manager was listening may be overlooked, so each round unmaps
        // and maps the probe to trigger a new request. In the first round the unmap does nothing.
        XUnmapWindow(d->dpy, probe);
        XMapWindow(d->dpy, probe);
        XSync(d->dpy, False);
        ok = waitUntil(managed, Millis(100), Millis(5));
    }
    XDestroyWindow(d->dpy, probe);
    XSync(d->dpy, False);
    // Gone from the client list too, before anything else is started.
    return ok && waitUntil([&] { return !managed(); }, Millis(3000), Millis(5));
}

void Desktop::resize(WindowId window, int width, int height)
{
    if (!d->haveWindowManager()) {
        XResizeWindow(d->dpy, window, unsigned(width), unsigned(height));
        XSync(d->dpy, False);
        return;
    }
    // Size only, asked as a direct user action (source 2).
    const long flags = (1L << 10) | (1L << 11) | (2L << 12);
    // The flags come to 0x2c00. Bits 10 and 11 mark width and height as given, so the zeros for x
    // and y are ignored.
    d->sendToRoot(window, "_NET_MOVERESIZE_WINDOW", flags, 0, 0, width, height);
}

void Desktop::moveTo(WindowId window, int x, int y)
{
    if (!d->haveWindowManager()) {
        XMoveWindow(d->dpy, window, x, y);
        XSync(d->dpy, False);
        return;
    }
    // NorthWest gravity: x, y place the frame's top-left corner.
    const long flags = NorthWestGravity | (1L << 8) | (1L << 9) | (2L << 12);
    // The flags come to 0x2301: gravity 1 in the low byte, bits 8 and 9 for x and y, and source 2.
    // Width and height are not marked, so the size stays.
    d->sendToRoot(window, "_NET_MOVERESIZE_WINDOW", flags, x, y, 0, 0);
}

void Desktop::dragResize(WindowId window, int dx, int dy)
{
    auto frame = frameGeometry(window);
    if (!frame)
        throw std::runtime_error("dragResize: window is gone");
    // The frame's bottom-right corner is its resize grip.
    const int x0 = frame->x + frame->width - 2;
    // The last row of the frame is y + height - 1, so this is one pixel inside the edge: a frame
    // at 100 with height 300 ends at 399 and is gripped at 398.
    const int y0 = frame->y + frame->height - 2;
    movePointer(x0, y0);
    // The pauses let the window manager notice the pointer and take its grab before the motion
    // goes on.
    std::this_thread::sleep_for(Millis(30));
    press(1);
    const int steps = 10;
    for (int i = 1; i <= steps; ++i) {
        std::this_thread::sleep_for(Millis(15));
        // Multiplying before dividing makes the last step land exactly: with dx = 35 the offsets
        // run 3, 7, 10 and so on up to 35.
        movePointer(x0 + dx * i / steps, y0 + dy * i / steps);
    }
    std::this_thread::sleep_for(Millis(30));
    release(1);
}

void Desktop::activate(WindowId window)
{
    // Here the source comes first and the time second; in close() it is the other way round.
    // Source 2 marks the request as coming from the user, which managers tend to honour where they
    // would refuse a program.
    d->sendToRoot(window, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0, 0, 0);
}

void Desktop::close(WindowId window)
{
    // Only a request: the program may ask the user first or stay open, so use waitDestroyed() to
    // see the result.
    d->sendToRoot(window, "_NET_CLOSE_WINDOW", CurrentTime, 2, 0, 0, 0);
}

// --- the panel --------------------------------------------------------------

std::optional<WindowId> Desktop::panelWindow()
{
    // tint2's panel is a dock window of class Tint2 (xfce4-panel's of class
    // Xfce4-panel): a client of the window manager, or a root child when
    // there is none.
    auto isPanel = [&](Window w) {
        const std::string panelClass = wmClass(w).second;
        if (panelClass != "Tint2" && panelClass != "Xfce4-panel")
            return false;
        // The class alone is not enough, since other windows of the same program can share it.
        auto types = atoms(w, "_NET_WM_WINDOW_TYPE");
        return std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_DOCK") != types.end();
    };
    for (Window w : clientList())
        if (isPanel(w))
            return w;
    // Looks at root children and one level below, which also covers a panel inside a frame.
    for (Window top : children(d->rootWindow)) {
        if (isPanel(top))
            return top;
        for (Window w : children(top))
            if (isPanel(w))
                return w;
    }
    return std::nullopt;
}

std::vector<TrayIcon> Desktop::trayIcons()
{
    // tint2 reparents each docked icon into a wrapper window of its own,
    // a child of the panel window: panel > wrapper > icon. The icon is the
    // client's window and carries _XEMBED_INFO.
    std::vector<TrayIcon> out;
    auto panel = panelWindow();
    if (!panel)
        return out;
    std::vector<Window> todo = children(*panel);
    while (!todo.empty()) {
        Window w = todo.back();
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
            // Not searched further, so windows inside an icon are not reported as icons of their
            // own.
            continue;
        }
        auto kids = children(w);
        todo.insert(todo.end(), kids.begin(), kids.end());
    }
    // The walk follows stacking order, not position; sorting puts the icons from left to right.
    std::sort(out.begin(), out.end(), [](const TrayIcon& a, const TrayIcon& b) {
        return a.geometry.x < b.geometry.x;
    });
    return out;
}

std::optional<WindowId> Desktop::statusTray()
{
    // The systray plugin runs in a wrapper process of its own, embedded in
    // the panel: a plug of class wrapper-2.0 below the panel window, whose
    // process loaded the plugin.
    auto panel = panelWindow();
    if (!panel)
        return std::nullopt;
    std::vector<Window> todo = children(*panel);
    while (!todo.empty()) {
        Window w = todo.back();
        todo.pop_back();
        if (wmClass(w).first == "wrapper-2.0") {
            const auto pid = pidOf(w);
            std::string cmdline = pid ? detail::readFile("/proc/" + std::to_string(*pid) + "/cmdline") : "";
            // The arguments in cmdline are separated by NUL bytes, which find() on a std::string
            // does not stop at.
            if (cmdline.find("libsystray.so") != std::string::npos)
                return w;
            continue;
        }
        auto kids = children(w);
        todo.insert(todo.end(), kids.begin(), kids.end());
    }
    return std::nullopt;
}

std::optional<TrayIcon> Desktop::trayIconOf(pid_t pid)
{
    // If a process has several icons, the leftmost one is returned.
    for (const auto& icon : trayIcons())
        if (icon.pid == pid)
            return icon;
    return std::nullopt;
}

// Works out from the client list and window hints what a taskbar should show; it does not look at
// the panel. One hidden type is enough to leave a window out, and a window without any type is
// shown.
std::vector<Task> Desktop::taskbar()
{
    static const std::vector<std::string> hiddenTypes = {
        "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_TOOLBAR",
        "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_SPLASH"};
    std::vector<Task> out;
    for (Window w : clientList()) {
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

// --- the screen -------------------------------------------------------------

Rect Desktop::screen()
{
    int s = DefaultScreen(d->dpy);
    return Rect{0, 0, DisplayWidth(d->dpy, s), DisplayHeight(d->dpy, s)};
}

Rect Desktop::workArea()
{
    auto desktop = d->property(d->rootWindow, d->atom("_NET_CURRENT_DESKTOP"));
    const std::size_t index = desktop && !desktop->values.empty() ? std::size_t(desktop->values[0]) : 0;
    auto area = d->property(d->rootWindow, d->atom("_NET_WORKAREA"));
    // The property holds four numbers per desktop. Desktop 1 uses items 4 to 7 and so needs at
    // least 8; with fewer, the whole screen is the answer.
    if (!area || area->values.size() < 4 * (index + 1))
        return screen();
    const auto& v = area->values;
    return Rect{int(v[4 * index]), int(v[4 * index + 1]), int(v[4 * index + 2]), int(v[4 * index + 3])};
}

QImage Desktop::grab()
{
    return grab(screen());
}

QImage Desktop::grab(const Rect& area)
{
    const Rect scr = screen();
    // XGetImage fails for an area reaching outside the root, so it is clipped. With x = -10 and
    // width 50 the image is 40 wide, and its first column is screen column 0, not -10. An area
    // wholly outside gives a null image.
    const int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
    const int x1 = std::min(area.x + area.width, scr.width), y1 = std::min(area.y + area.height, scr.height);
    if (x1 <= x0 || y1 <= y0)
        return {};
    XImage* img = XGetImage(d->dpy, d->rootWindow, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes,
                            ZPixmap);
    if (!img)
        throw std::runtime_error("XGetImage failed");
    QImage out(x1 - x0, y1 - y0, QImage::Format_RGB32);
    // In this layout a pixel already has the bits of a QRgb apart from alpha, so rows can be
    // copied without a function call per pixel.
    const bool direct = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xff0000 &&
                        img->green_mask == 0xff00 && img->blue_mask == 0xff;
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        if (direct) {
            // Rows may be padded, so they are found through bytes_per_line and not the width.
            auto* src = reinterpret_cast<const uint32_t*>(img->data + std::size_t(y) * img->bytes_per_line);
            for (int x = 0; x < out.width(); ++x)
                line[x] = 0xff000000u | (src[x] & 0xffffffu);
        } else {
            for (int x = 0; x < out.width(); ++x) {
                unsigned long p = XGetPixel(img, x, y);
                auto chan = [p](unsigned long mask) {
                    if (!mask)
                        return 0;
                    // Scales a channel of any width to 0..255. For the mask 0xf800 the shift is 11
                    // and max is 31, so 31 gives 255 and 16 gives 131. The zero check above
                    // prevents a division by zero.
                    int shift = __builtin_ctzl(mask);
                    unsigned long max = mask >> shift;
                    return int(((p & mask) >> shift) * 255 / max);
                };
                line[x] = qRgb(chan(img->red_mask), chan(img->green_mask), chan(img->blue_mask));
            }
        }
    }
    XDestroyImage(img);
    return out;
}

// Compares each grab with the one before it, and any difference restarts the quiet period.
// Something blinking inside the area more often than quiet therefore keeps this from succeeding.
bool Desktop::waitStable(const Rect& area, Millis quiet, Millis timeout)
{
    const auto deadline = Clock::now() + timeout;
    QImage last = grab(area);
    auto since = Clock::now();
    for (;;) {
        std::this_thread::sleep_for(Millis(20));
        QImage now = grab(area);
        if (countDifferent(now, last) != 0) {
            last = now;
            since = Clock::now();
        } else if (Clock::now() - since >= quiet) {
            return true;
        }
        if (Clock::now() >= deadline)
            return false;
    }
}

// --- input ------------------------------------------------------------------

void Desktop::movePointer(int x, int y)
{
    // The screen -1 means the one the pointer is on. The last argument of the XTest calls is a
    // delay in milliseconds, and CurrentTime is 0, so the event happens at once.
    XTestFakeMotionEvent(d->dpy, -1, x, y, CurrentTime);
    XSync(d->dpy, False);
}

Point Desktop::pointer()
{
    Window r, c;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    XQueryPointer(d->dpy, d->rootWindow, &r, &c, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
}

// The button stays down until release() is called with the same number.
void Desktop::press(int button)
{
    XTestFakeButtonEvent(d->dpy, unsigned(button), True, CurrentTime);
    XSync(d->dpy, False);
}

void Desktop::release(int button)
{
    XTestFakeButtonEvent(d->dpy, unsigned(button), False, CurrentTime);
    XSync(d->dpy, False);
}

void Desktop::click(int x, int y, int button)
{
    movePointer(x, y);
    press(button);
    std::this_thread::sleep_for(Millis(20));
    release(button);
}

void Desktop::doubleClick(int x, int y, int button)
{
    click(x, y, button);
    // With the 20 ms hold, the second press comes about 100 ms after the first, well within usual
    // double-click times.
    std::this_thread::sleep_for(Millis(80));
    click(x, y, button);
}

void Desktop::keyPress(const std::string& keysym)
{
    XTestFakeKeyEvent(d->dpy, d->keycode(keysym), True, CurrentTime);
    XSync(d->dpy, False);
}

void Desktop::keyRelease(const std::string& keysym)
{
    XTestFakeKeyEvent(d->dpy, d->keycode(keysym), False, CurrentTime);
    XSync(d->dpy, False);
}

void Desktop::key(const std::string& combo)
{
    std::vector<std::string> keys;
    std::stringstream ss(combo);
    std::string k;
    while (std::getline(ss, k, '+'))
        keys.push_back(k.empty() ? "plus" : k);
    for (auto& key : keys)
        keyPress(key);
    std::this_thread::sleep_for(Millis(20));
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        keyRelease(*it);
}

}  // namespace rig
