// The windows on the rig's desktop as they describe themselves: properties,
// geometry, the window tree, and whether the window manager frames them.
#include "view.h"

#include "x11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace rig {
namespace {

// Latin-1 codes are Unicode's first 256, so a byte from 0x80 up becomes exactly two UTF-8 bytes:
// 0xe9 gives 0xc0 | 3 = 0xc3, then 0x80 | 0x29 = 0xa9. The loop variable must be unsigned, or such
// bytes could count as negative and pass as ASCII.
std::string latin1ToUtf8(const std::string& s)
{
    std::string out;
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

DesktopView::DesktopView(const XServer& server)
    : x_(std::make_unique<x11::Connection>(server.display, server.authority)), rootless_(server.rootless)
{
}

// Defined here, where x11::Connection is complete; view.h only declares it, and unique_ptr needs
// the whole type to delete it.
DesktopView::~DesktopView() = default;

WindowId DesktopView::root() const
{
    return x_->root;
}

void DesktopView::sync()
{
    // False keeps events already queued on the connection; True would throw them away.
    XSync(x_->dpy, False);
}

// A missing property, a vanished window and an empty list all give an empty result; a caller that
// must tell them apart needs hasProperty() or exists().
std::vector<WindowId> DesktopView::windowList(WindowId window, const std::string& property)
{
    std::vector<WindowId> out;
    if (auto p = x_->property(window, x_->atom(property)); p && p->format == 32)
        for (long v : p->values)
            out.push_back(WindowId(v));
    return out;
}

std::vector<WindowId> DesktopView::clientList()
{
    return windowList(x_->root, "_NET_CLIENT_LIST");
}

std::optional<long> DesktopView::cardinal(WindowId window, const std::string& property)
{
    auto p = x_->property(window, x_->atom(property));
    if (!p || p->values.empty())
        return std::nullopt;
    // The mask undoes Xlib's sign extension: where long has 64 bits, 0xffffffff arrives as -1 and
    // leaves as 4294967295. 16-bit items keep their sign.
    return p->format == 32 ? (unsigned long)p->values[0] & 0xffffffffUL : p->values[0];
}

std::vector<unsigned long> DesktopView::cardinals(WindowId window, const std::string& property)
{
    std::vector<unsigned long> out;
    auto p = x_->property(window, x_->atom(property));
    if (!p || p->format != 32)
        return out;
    // Xlib hands 32-bit items as longs, sign-extended.
    for (long v : p->values)
        out.push_back((unsigned long)v & 0xffffffffUL);
    return out;
}

std::optional<long> DesktopView::pidOf(WindowId window)
{
    return cardinal(window, "_NET_WM_PID");
}

// Walks the whole tree from the root with a stack of its own, so it also finds unmapped and
// override-redirect windows, which a client list leaves out. A window that goes away meanwhile
// yields no PID and no children, and the walk goes on. It asks pidOf(), so an override of that
// decides here too.
std::vector<WindowId> DesktopView::windowsOfPid(pid_t pid)
{
    std::vector<WindowId> out;
    std::vector<WindowId> todo{x_->root};
    while (!todo.empty()) {
        const WindowId w = todo.back();
        todo.pop_back();
        auto p = pidOf(w);
        if (p && *p == pid)
            out.push_back(w);
        auto kids = children(w);
        todo.insert(todo.end(), kids.begin(), kids.end());
    }
    return out;
}

std::string DesktopView::title(WindowId window)
{
    // A _NET_WM_NAME of another type comes back without bytes, so it falls through to WM_NAME just
    // as an empty one does.
    if (auto p = x_->property(window, x_->atom("_NET_WM_NAME"), x_->atom("UTF8_STRING")); p && !p->bytes.empty())
        return p->bytes;
    auto p = x_->property(window, XA_WM_NAME);
    if (!p)
        return {};
    if (p->type == XA_STRING)
        return latin1ToUtf8(p->bytes);
    if (p->type == x_->atom("UTF8_STRING"))
        return p->bytes;
    // Other encodings, such as COMPOUND_TEXT, are left to Xlib. tp only points into p->bytes, so p
    // has to outlive the conversion.
    XTextProperty tp{reinterpret_cast<unsigned char*>(p->bytes.data()), p->type, p->format,
                     static_cast<unsigned long>(p->bytes.size())};
    char** list = nullptr;
    int count = 0;
    std::string out;
    // Negative results are failures; a positive one counts characters that could not be converted,
    // and the list is still usable.
    if (Xutf8TextPropertyToTextList(x_->dpy, &tp, &list, &count) >= Success && list) {
        for (int i = 0; i < count; ++i)
            out += list[i];
        XFreeStringList(list);
    }
    return out;
}

// The property holds two strings, each ended by a NUL: "xlogo\0XLogo\0" splits at index 5 into
// "xlogo" and "XLogo\0", whose last NUL is then dropped. Without a NUL everything is the instance
// and the class stays empty.
std::pair<std::string, std::string> DesktopView::wmClass(WindowId window)
{
    auto p = x_->property(window, XA_WM_CLASS);
    if (!p)
        return {};
    const std::string& b = p->bytes;
    auto nul = b.find('\0');
    std::string instance = b.substr(0, nul);
    std::string cls = nul == std::string::npos ? std::string() : b.substr(nul + 1);
    if (!cls.empty() && cls.back() == '\0')
        cls.pop_back();
    return {instance, cls};
}

std::optional<Rect> DesktopView::geometry(WindowId window)
{
    auto a = x_->attributes(window);
    if (!a)
        return std::nullopt;
    int x = 0, y = 0;
    Window child;
    // The attributes give the position relative to the parent, which is the frame for a managed
    // window, so the window's own origin is translated to the root instead. The window may also go
    // away between the two requests.
    if (!XTranslateCoordinates(x_->dpy, window, x_->root, 0, 0, &x, &y, &child))
        return std::nullopt;
    return Rect{x, y, a->width, a->height};
}

std::optional<Extents> DesktopView::frameExtents(WindowId window)
{
    auto p = x_->property(window, x_->atom("_NET_FRAME_EXTENTS"));
    if (!p || p->values.size() < 4)
        return std::nullopt;
    // EWMH's order is left, right, top, bottom.
    return Extents{int(p->values[0]), int(p->values[1]), int(p->values[2]), int(p->values[3])};
}

std::optional<Rect> DesktopView::frameGeometry(WindowId window)
{
    Window top = x_->topLevelOf(window);
    if (!top)
        return std::nullopt;
    auto a = x_->attributes(top);
    if (!a)
        return std::nullopt;
    // The top-level window's parent is the root, so its x and y are root coordinates already, at
    // the border's outer corner. Width and height leave the border out: 120x100 with a 1 pixel
    // border gives 122x102.
    return Rect{a->x, a->y, a->width + 2 * a->border_width, a->height + 2 * a->border_width};
}

std::vector<std::string> DesktopView::atoms(WindowId window, const std::string& property)
{
    std::vector<std::string> out;
    auto p = x_->property(window, x_->atom(property), XA_ATOM);
    if (!p || p->format != 32)
        return out;
    for (long a : p->values) {
        // Each name costs a round trip. An atom the server does not know is skipped, so the result
        // can be shorter than the property.
        char* name = XGetAtomName(x_->dpy, Atom(a));
        if (name) {
            out.emplace_back(name);
            XFree(name);
        }
    }
    return out;
}

bool DesktopView::hasProperty(WindowId window, const std::string& property)
{
    // Any type will do, and a property that is set but empty counts.
    return x_->property(window, x_->atom(property)).has_value();
}

bool DesktopView::exists(WindowId window)
{
    return x_->attributes(window).has_value();
}

bool DesktopView::isViewable(WindowId window)
{
    auto a = x_->attributes(window);
    // IsViewable needs every ancestor mapped too: a mapped window inside an unmapped frame is not
    // viewable.
    return a && a->map_state == IsViewable;
}

bool DesktopView::isOverrideRedirect(WindowId window)
{
    auto a = x_->attributes(window);
    return a && a->override_redirect;
}

// 0 for the root, which has no parent, and for a window that is gone.
WindowId DesktopView::parent(WindowId window)
{
    Window rootRet = 0, parentRet = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(x_->dpy, window, &rootRet, &parentRet, &kids, &n))
        return 0;
    if (kids)
        XFree(kids);
    return parentRet;
}

std::vector<WindowId> DesktopView::children(WindowId window)
{
    Window rootRet = 0, parentRet = 0, *kids = nullptr;
    unsigned n = 0;
    std::vector<WindowId> out;
    if (!XQueryTree(x_->dpy, window, &rootRet, &parentRet, &kids, &n))
        return out;
    out.assign(kids, kids + n);
    if (kids)
        XFree(kids);
    return out;
}

std::optional<WindowId> DesktopView::activeWindow()
{
    auto list = windowList(x_->root, "_NET_ACTIVE_WINDOW");
    // A window manager may set the property to 0 when no window is active; that is reported like a
    // missing one.
    if (list.empty() || list[0] == 0)
        return std::nullopt;
    return list[0];
}

std::optional<WindowId> DesktopView::selectionOwner(const std::string& selection)
{
    Window w = XGetSelectionOwner(x_->dpy, x_->atom(selection));
    if (w == None)
        return std::nullopt;
    return w;
}

// The deadline is looked at between rounds, so the last round may overrun it by about 100 ms, and
// the wait for the probe to leave the list can add 3 seconds. A probe still listed after that also
// gives false.
bool DesktopView::waitManaging(Millis timeout)
{
    Window probe = XCreateSimpleWindow(x_->dpy, x_->root, 0, 0, 1, 1, 0, 0, 0);
    XStoreName(x_->dpy, probe, "rig probe");
    auto managed = [&] {
        const auto list = clientList();
        return std::find(list.begin(), list.end(), probe) != list.end();
    };
    bool ok = false;
    const auto deadline = Clock::now() + timeout;
    while (!ok && Clock::now() < deadline) {
        // Mapping a window that is already mapped does nothing, so it is unmapped first to make
        // the server ask the manager anew. In the first round this has no effect.
        XUnmapWindow(x_->dpy, probe);
        XMapWindow(x_->dpy, probe);
        XSync(x_->dpy, False);
        ok = waitUntil(managed, Millis(100), Millis(5));
    }
    XDestroyWindow(x_->dpy, probe);
    XSync(x_->dpy, False);
    // Gone from the client list too, before anything else is started.
    return ok && waitUntil([&] { return !managed(); }, Millis(3000), Millis(5));
}

}  // namespace rig
