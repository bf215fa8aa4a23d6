/*
 * Opens connections to an X server and wraps the Xlib requests the desktop view is built on.
 * Opening one first runs the process-wide set-up, whose error handler lets a request about a
 * vanished window fail instead of ending the process. The wrappers then turn such failures into an
 * empty optional or 0, which callers must expect at any time. Atoms are remembered per connection,
 * while the error handler and the authorization belong to the whole process.
 */
#include "x11.h"

#include <X11/Xauth.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace rig::x11 {
namespace {

std::atomic<int> lastError{0};

// Xlib's default handler prints the error and exits. Returning lets the failed call come back to
// its caller, which sees the failure in the result; Xlib ignores the value returned here.
int quietErrorHandler(Display*, XErrorEvent* e)
{
    lastError = e->error_code;
    return 0;
}

constexpr char kCookieName[] = "MIT-MAGIC-COOKIE-1";

// The first cookie of that kind in an authority file.
std::string cookieIn(const std::filesystem::path& file)
{
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        throw std::runtime_error("cannot read the X authority file " + file.string());
    std::string cookie;
    while (Xauth* entry = XauReadAuth(f)) {
        // The name in the entry has no ending NUL, so lengths are compared first: sizeof counts
        // 19, less the NUL 18. The cookie is binary and is copied by length for the same reason.
        if (cookie.empty() && entry->name_length == sizeof kCookieName - 1 &&
            std::memcmp(entry->name, kCookieName, entry->name_length) == 0)
            cookie.assign(entry->data, entry->data_length);
        XauDisposeAuth(entry);
    }
    std::fclose(f);
    if (cookie.empty())
        throw std::runtime_error("no " + std::string(kCookieName) + " in " + file.string());
    return cookie;
}

}  // namespace

void init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Has to come before any other Xlib call of the process, hence init() at the start of each
        // Connection.
        XInitThreads();
        XSetErrorHandler(quietErrorHandler);
    });
}

Connection::Connection(const std::string& display, const std::filesystem::path& authority)
{
    init();
    if (authority.empty()) {
        dpy = XOpenDisplay(display.c_str());
    } else {
        // Xlib's authorization is one for the whole process: set for this
        // opening only, then back to XAUTHORITY's.
        static std::mutex opening;
        std::string cookie = cookieIn(authority);
        std::string name = kCookieName;
        // Held from setting the cookie to clearing it, so that two openings with different cookies
        // cannot mix them up. The file is read before, outside the lock.
        std::lock_guard lock(opening);
        XSetAuthorization(name.data(), int(name.size()), cookie.data(), int(cookie.size()));
        dpy = XOpenDisplay(display.c_str());
        XSetAuthorization(nullptr, 0, nullptr, 0);
    }
    // Checked only after the authorization is reset, so a failed opening leaves no cookie set.
    if (!dpy)
        throw std::runtime_error("cannot open display " + display);
    root = DefaultRootWindow(dpy);
}

Connection::~Connection()
{
    XCloseDisplay(dpy);
}

Atom Connection::atom(const std::string& name)
{
    auto it = atoms_.find(name);
    if (it != atoms_.end())
        return it->second;
    Atom a = XInternAtom(dpy, name.c_str(), False);
    atoms_[name] = a;
    return a;
}

std::optional<Property> Connection::property(Window w, Atom prop, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long nitems = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units: 1 << 22 of them are 16 MiB, and a longer value would be cut
    // there.
    int r = XGetWindowProperty(dpy, w, prop, 0, 1 << 22, False, type, &actualType, &format, &nitems, &after,
                               &data);
    // A property of another type than asked for is no failure: it comes back with its actual type
    // and no items.
    if (r != Success || actualType == None) {
        if (data)
            XFree(data);
        return std::nullopt;
    }
    Property p;
    p.type = actualType;
    p.format = format;
    if (format == 32) {
        // Xlib hands over 32-bit items as an array of long, whatever the size of long.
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

std::optional<XWindowAttributes> Connection::attributes(Window w)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a))
        return std::nullopt;
    return a;
}

// For a framed client the first round finds the frame, the second finds the root as its parent and
// returns the frame. The root returns itself, and a window that vanishes on the way gives 0. The
// bound ends the climb should the tree keep changing.
Window Connection::topLevelOf(Window w)
{
    for (int depth = 0; depth < 64; ++depth) {
        Window rootRet = 0, parentRet = 0, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, w, &rootRet, &parentRet, &kids, &n))
            return 0;
        if (kids)
            XFree(kids);
        if (parentRet == root || parentRet == 0)
            return w;
        w = parentRet;
    }
    return w;
}

void Connection::sendToRoot(Window w, const char* message, long l0, long l1, long l2, long l3, long l4)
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
    // The window manager selects these events on the root, so the mask is what brings it the
    // message. The sync only makes sure the server has it; the manager may act later.
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSync(dpy, False);
}

bool Connection::haveWindowManager()
{
    return XGetSelectionOwner(dpy, atom("WM_S0")) != None;
}

}  // namespace rig::x11
