// A connection of the rig's own to its X server, and the Xlib calls the
// parts that look at the desktop share. Only the rig's .cpp files include
// this: Xlib's macros (None, Bool, Status, KeyPress...) clash with Qt and
// GoogleTest.
#pragma once

#include "base.h"

#include <X11/Xlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rig::x11 {

// Xlib made thread-safe, with an error handler that only remembers: windows
// come and go under our feet (a program exits, a menu closes), and errors
// about them are expected. Once per process.
void init();

struct Property {
    Atom type = None;
    int format = 0;
    std::vector<long> values;  // format 32 (and 16) items
    std::string bytes;         // format 8 data
};

struct Connection {
    // Throws if it cannot be opened. With `authority`, the connection shows
    // the first MIT-MAGIC-COOKIE-1 in that file, whatever XAUTHORITY says.
    explicit Connection(const std::string& display, const std::filesystem::path& authority = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* dpy = nullptr;
    Window root = 0;

    Atom atom(const std::string& name);
    std::optional<Property> property(Window w, Atom prop, Atom type = AnyPropertyType);
    std::optional<XWindowAttributes> attributes(Window w);
    // The window's ancestor just below the root (its frame, when managed).
    Window topLevelOf(Window w);
    // A client message about `w` to the root window, as EWMH asks of pagers and users' tools.
    void sendToRoot(Window w, const char* message, long l0, long l1, long l2, long l3, long l4);
    bool haveWindowManager();

private:
    std::map<std::string, Atom> atoms_;
};

}  // namespace rig::x11
