#include "x11.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <poll.h>
#include <xcb/xcb.h>
// Last: its macros (None, Bool, KeyPress...) would clash with Qt's names.
#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace qt::x11 {
namespace {

// An xcb reply, which is the caller's to free, as Qt's own xcb code holds
// them.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// Qt's own connection to the X server, or null off X11 (the unit tests run
// on Qt's offscreen platform).
xcb_connection_t* connection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* app = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return app ? app->connection() : nullptr;
}

// The program's screen: the one DISPLAY names, where Qt opens its windows.
int screenNumber()
{
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app && app->display() ? DefaultScreen(app->display()) : 0;
}

xcb_screen_t* screenOf(xcb_connection_t* c)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int n = screenNumber(); n > 0 && it.rem > 0; --n)
        xcb_screen_next(&it);
    return it.rem > 0 ? it.data : nullptr;
}

xcb_window_t rootOf(xcb_connection_t* c)
{
    const xcb_screen_t* screen = screenOf(c);
    return screen ? screen->root : xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// The atoms the binding uses, asked of the server together, in one round
// trip, the first time one is needed; they last as long as the server, and
// hold on any connection to it.
enum class Atom {
    NetSupported,
    NetFrameExtents,
    NetRequestFrameExtents,
    NetWmState,
    NetWmStateSkipTaskbar,
    NetStartupInfoBegin,
    NetStartupInfo,
    MotifWmHints,
    NetSystemTrayOpcode,
    NetSystemTrayVisual,
    Manager,
    XEmbed,
    Count
};
constexpr const char* kAtomNames[] = {
    "_NET_SUPPORTED",
    "_NET_FRAME_EXTENTS",
    "_NET_REQUEST_FRAME_EXTENTS",
    "_NET_WM_STATE",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_STARTUP_INFO_BEGIN",
    "_NET_STARTUP_INFO",
    "_MOTIF_WM_HINTS",
    "_NET_SYSTEM_TRAY_OPCODE",
    "_NET_SYSTEM_TRAY_VISUAL",
    "MANAGER",
    "_XEMBED",
};
static_assert(std::size(kAtomNames) == std::size_t(Atom::Count));

xcb_atom_t atom(xcb_connection_t* c, Atom which)
{
    static bool asked = false;
    static std::array<xcb_atom_t, std::size_t(Atom::Count)> atoms{};
    if (!asked) {
        std::array<xcb_intern_atom_cookie_t, std::size_t(Atom::Count)> cookies;
        for (std::size_t i = 0; i < cookies.size(); ++i)
            cookies[i] = xcb_intern_atom(c, 0, std::uint16_t(std::strlen(kAtomNames[i])), kAtomNames[i]);
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, cookies[i], nullptr));
            atoms[i] = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        }
        asked = true;
    }
    return atoms[std::size_t(which)];
}

// A client message about `window`, sent to `to` with the event mask `mask`.
void sendMessage(xcb_connection_t* c, xcb_window_t to, std::uint32_t mask, xcb_window_t window, Atom type,
                 std::array<std::uint32_t, 5> data)
{
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = atom(c, type);
    std::copy(data.begin(), data.end(), ev.data.data32);
    xcb_send_event(c, 0, to, mask, reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
}

// An EWMH client message about `window`, sent to the root window, where the
// window manager takes it.
void sendToRoot(xcb_connection_t* c, xcb_window_t window, Atom type, std::array<std::uint32_t, 5> data = {})
{
    sendMessage(c, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, window,
                type, data);
}

// Whether the window manager says it supports an EWMH message or property.
bool supported(xcb_connection_t* c, Atom name)
{
    const xcb_atom_t wanted = atom(c, name);
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, rootOf(c), atom(c, Atom::NetSupported), XCB_ATOM_ATOM, 0, 4096), nullptr));
    if (!r || r->format != 32)
        return false;
    const auto* first = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
    const auto* last = first + xcb_get_property_value_length(r.get()) / 4;
    return std::find(first, last, wanted) != last;
}

// The window's _NET_FRAME_EXTENTS (left, right, top, bottom), if it has them.
std::optional<QMargins> readFrameExtents(xcb_connection_t* c, xcb_window_t w, xcb_atom_t extents)
{
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) != 16)
        return std::nullopt;
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
}

constexpr std::uint32_t kMwmHintsFunctions = 1u << 0;
constexpr std::uint32_t kMwmHintsDecorations = 1u << 1;
constexpr std::uint32_t kMwmFuncResize = 1u << 1;
constexpr std::uint32_t kMwmFuncMove = 1u << 2;
constexpr std::uint32_t kMwmFuncMinimize = 1u << 3;
constexpr std::uint32_t kMwmFuncMaximize = 1u << 4;
constexpr std::uint32_t kMwmFuncClose = 1u << 5;
constexpr std::uint32_t kMwmDecorBorder = 1u << 1;
constexpr std::uint32_t kMwmDecorResizeH = 1u << 2;
constexpr std::uint32_t kMwmDecorTitle = 1u << 3;
constexpr std::uint32_t kMwmDecorMenu = 1u << 4;
constexpr std::uint32_t kMwmDecorMinimize = 1u << 5;
constexpr std::uint32_t kMwmDecorMaximize = 1u << 6;

using MotifHints = std::array<std::uint32_t, 5>;

MotifHints motifHints(const Frame& frame)
{
    // Closing is offered whatever the buttons: the window manager's close
    // (Alt+F4, a taskbar's Close) is how a person ends the program from its
    // window, and Mutter and KWin refuse it to a window whose hints leave it
    // out. The hints have no close button apart from the action, so window
    // managers that draw one from it show one.
    std::uint32_t functions = kMwmFuncMove | kMwmFuncClose;
    std::uint32_t decorations = kMwmDecorBorder;
    if (frame.resizable) {
        functions |= kMwmFuncResize;
        decorations |= kMwmDecorResizeH;
    }
    if (frame.title)
        decorations |= kMwmDecorTitle;
    if (frame.menu)
        decorations |= kMwmDecorMenu;
    if (frame.minimize) {
        functions |= kMwmFuncMinimize;
        decorations |= kMwmDecorMinimize;
    }
    if (frame.maximize) {
        functions |= kMwmFuncMaximize;
        decorations |= kMwmDecorMaximize;
    }
    return {kMwmHintsFunctions | kMwmHintsDecorations, functions, decorations, 0, 0};
}

void writeMotifHints(xcb_connection_t* c, xcb_window_t window, const MotifHints& hints)
{
    const xcb_atom_t motif = atom(c, Atom::MotifWmHints);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, motif, motif, 32, hints.size(), hints.data());
    xcb_flush(c);
}

// The hints last written, kept with the window for restoreFrame.
constexpr char kHintsProperty[] = "grumpel_motif_hints";

// Asks the window manager for the frame of a window with these hints: a
// window of our own, never shown, on a connection of its own, so that Qt's
// window is created and placed as usual and the answer, which the window
// manager gives at once in the window's _NET_FRAME_EXTENTS, is waited for
// as the PropertyNotify that brings it.
std::optional<QMargins> requestFrameExtents(const Frame& frame)
{
    struct Disconnect {
        void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
    };
    const std::unique_ptr<xcb_connection_t, Disconnect> own(xcb_connect(nullptr, nullptr));
    xcb_connection_t* c = own.get();
    if (xcb_connection_has_error(c))
        return std::nullopt;
    const xcb_atom_t extents = atom(c, Atom::NetFrameExtents);
    const xcb_window_t probe = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, rootOf(c), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    writeMotifHints(c, probe, motifHints(frame));
    sendToRoot(c, probe, Atom::NetRequestFrameExtents);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    for (;;) {
        while (Reply<xcb_generic_event_t> e{xcb_poll_for_event(c)}) {
            if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(e.get());
            if (change->window == probe && change->atom == extents)
                return readFrameExtents(c, probe, extents);
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        if (left <= 0 || xcb_connection_has_error(c) || (::poll(&p, 1, int(left)) < 0 && errno != EINTR))
            return std::nullopt;
    }
}

}  // namespace

void setFrame(QWidget* window, const Frame& frame)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    const MotifHints hints = motifHints(frame);
    window->setProperty(kHintsProperty, QByteArray(reinterpret_cast<const char*>(hints.data()), sizeof hints));
    writeMotifHints(c, xcb_window_t(window->winId()), hints);
}

void restoreFrame(QWidget* window)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    const QByteArray kept = window->property(kHintsProperty).toByteArray();
    MotifHints hints;
    if (kept.size() != sizeof hints)
        return;
    std::memcpy(hints.data(), kept.constData(), sizeof hints);
    writeMotifHints(c, xcb_window_t(window->winId()), hints);
}

QMargins frameExtents(const Frame& frame)
{
    xcb_connection_t* c = connection();
    if (!c)
        return {};
    // No frame at all for a window with a title bar is no answer: Mutter 48
    // offers the request but always answers 0,0,0,0, then frames the window
    // with its usual title bar.
    if (supported(c, Atom::NetRequestFrameExtents))
        if (auto m = requestFrameExtents(frame); m && !(frame.title && m->isNull()))
            return *m;
    // A window manager that does not tell (KWin), or tells nothing true,
    // frames the program's windows alike, but perhaps for a resize border:
    // the frame of one it framed already is the best guess.
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->handle() && w->type() == Qt::Window)
            if (auto m = readFrameExtents(c, xcb_window_t(w->winId()), atom(c, Atom::NetFrameExtents)))
                return *m;
    return {};
}

void setSkipTaskbar(QWidget* window, bool skip)
{
    xcb_connection_t* c = connection();
    if (!c || !window || !window->isVisible())
        return;
    // Qt rewrites _NET_WM_STATE as it maps a window, so the state is asked
    // of the window manager once the window is shown: add or remove (1, 0)
    // the one state, from a normal application (1).
    sendToRoot(c, xcb_window_t(window->winId()), Atom::NetWmState,
               {skip ? 1u : 0u, atom(c, Atom::NetWmStateSkipTaskbar), 0, 1, 0});
}

void roundTrip()
{
    xcb_connection_t* c = connection();
    if (!c)
        return;
    // Once its reply is here, the server has taken every request sent
    // before it, the drawing among them.
    Reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

namespace {

// A value of a startup-notification message, quoted: the quote and the
// backslash escaped, so that no ID can end the value or add a key.
std::string quotedValue(const QByteArray& value)
{
    std::string out = "\"";
    for (const char ch : value) {
        if (ch == '"' || ch == '\\')
            out += '\\';
        out += ch;
    }
    return out + '"';
}

}  // namespace

void completeStartup(const QByteArray& id)
{
    xcb_connection_t* c = connection();
    // An ID with a control character in it, or longer than any a desktop
    // makes, is none of theirs.
    constexpr qsizetype kLongest = 4096;
    if (!c || id.isEmpty() || id.size() > kLongest ||
        std::any_of(id.begin(), id.end(), [](char ch) { return std::uint8_t(ch) < 0x20; }))
        return;
    // The message goes to the root window in pieces of 20 bytes, the first
    // of type _NET_STARTUP_INFO_BEGIN, ending with its terminating zero; the
    // window it names is one of the sender's own.
    std::string message = "remove: ID=" + quotedValue(id);
    message.push_back('\0');
    const xcb_window_t sender = xcb_generate_id(c);
    xcb_create_window(c, 0, sender, rootOf(c), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                      nullptr);
    for (std::size_t at = 0; at < message.size(); at += 20) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 8;
        ev.window = sender;
        ev.type = atom(c, at == 0 ? Atom::NetStartupInfoBegin : Atom::NetStartupInfo);
        std::memcpy(ev.data.data8, message.data() + at, std::min<std::size_t>(20, message.size() - at));
        xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&ev));
    }
    xcb_destroy_window(c, sender);
    xcb_flush(c);
}

namespace {
void (*g_lost)() = nullptr;
int ioError(Display*)
{
    g_lost();
    return 0;
}
}  // namespace

void onConnectionLost(void (*lost)())
{
    g_lost = lost;
    XSetIOErrorHandler(ioError);
}

namespace tray {
namespace {

// _NET_SYSTEM_TRAY_Sn of the program's screen, asked of the server once.
xcb_atom_t selection(xcb_connection_t* c)
{
    static bool asked = false;
    static xcb_atom_t name = XCB_ATOM_NONE;
    if (!asked) {
        const std::string text = "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber());
        Reply<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(text.size()), text.data()), nullptr));
        name = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        asked = true;
    }
    return name;
}

// The messages of the two protocols the icon takes part in.
constexpr std::uint32_t kRequestDock = 0;     // SYSTEM_TRAY_REQUEST_DOCK
constexpr std::uint32_t kEmbeddedNotify = 0;  // XEMBED_EMBEDDED_NOTIFY

}  // namespace

WindowId manager()
{
    xcb_connection_t* c = connection();
    if (!c)
        return 0;
    Reply<xcb_get_selection_owner_reply_t> r(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection(c)), nullptr));
    if (!r || r->owner == XCB_WINDOW_NONE)
        return 0;
    // Its structure's events: the DestroyNotify that says it has gone.
    const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, r->owner, XCB_CW_EVENT_MASK, &events);
    xcb_flush(c);
    return r->owner;
}

bool wantsAlpha(WindowId manager)
{
    xcb_connection_t* c = connection();
    if (!c || !manager)
        return false;
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, manager, atom(c, Atom::NetSystemTrayVisual), XCB_ATOM_VISUALID, 0, 1), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) != 4)
        return false;
    const xcb_visualid_t visual = *static_cast<const xcb_visualid_t*>(xcb_get_property_value(r.get()));
    xcb_screen_t* screen = screenOf(c);
    if (!screen)
        return false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
            if (v.data->visual_id == visual)
                return d.data->depth == 32;
    return false;
}

void requestDock(WindowId manager, WindowId icon)
{
    xcb_connection_t* c = connection();
    if (!c || !manager || !icon)
        return;
    sendMessage(c, manager, XCB_EVENT_MASK_NO_EVENT, manager, Atom::NetSystemTrayOpcode,
                {XCB_CURRENT_TIME, kRequestDock, icon, 0, 0});
}

void useParentBackground(WindowId icon)
{
    xcb_connection_t* c = connection();
    if (!c || !icon)
        return;
    const std::uint32_t background = XCB_BACK_PIXMAP_PARENT_RELATIVE;
    xcb_change_window_attributes(c, icon, XCB_CW_BACK_PIXMAP, &background);
    xcb_flush(c);
}

void clear(WindowId icon)
{
    xcb_connection_t* c = connection();
    if (!c || !icon)
        return;
    xcb_clear_area(c, 0, icon, 0, 0, 0, 0);
    xcb_flush(c);
}

void unmap(WindowId icon)
{
    xcb_connection_t* c = connection();
    if (!c || !icon)
        return;
    xcb_unmap_window(c, icon);
    xcb_flush(c);
}

Event read(const void* xcbEvent)
{
    const auto* e = static_cast<const xcb_generic_event_t*>(xcbEvent);
    Event out;
    if (!e)
        return out;
    const std::uint8_t type = e->response_type & 0x7f;
    // Most events are none of these: they are passed over before anything
    // else is asked.
    if (type != XCB_CLIENT_MESSAGE && type != XCB_DESTROY_NOTIFY && type != XCB_REPARENT_NOTIFY)
        return out;
    xcb_connection_t* c = connection();
    if (!c)
        return out;
    switch (type) {
    case XCB_CLIENT_MESSAGE: {
        const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
        if (m->format != 32)
            break;
        if (m->type == atom(c, Atom::Manager) && m->data.data32[1] == selection(c))
            out.kind = Event::NewManager;
        else if (m->type == atom(c, Atom::XEmbed) && m->data.data32[1] == kEmbeddedNotify)
            out = {Event::Embedded, m->window};
        break;
    }
    case XCB_DESTROY_NOTIFY:
        out = {Event::Destroyed, reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window};
        break;
    case XCB_REPARENT_NOTIFY: {
        const auto* r = reinterpret_cast<const xcb_reparent_notify_event_t*>(e);
        if (const xcb_screen_t* screen = screenOf(c); screen && r->parent == screen->root)
            out = {Event::BackOnRoot, r->window};
        break;
    }
    default:
        break;
    }
    return out;
}

}  // namespace tray

}  // namespace qt::x11
