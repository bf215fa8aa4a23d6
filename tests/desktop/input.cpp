// Acting on the rig's desktop as a person does: the pointer and the keyboard
// through XTest, and the window manager asked to move, resize, raise and
// close windows as a user's tools ask it.
#include "desktop.h"

#include "rig/x11.h"

#include <X11/extensions/XTest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace rig {
namespace {

// Turns a key's name into the code XTest needs. The code names a key, not a character: on a usual
// layout "a" and "A" give the same one, so a capital takes "shift+a".
unsigned keycode(Display* dpy, const std::string& name)
{
    static const std::map<std::string, std::string> aliases = {
        {"ctrl", "Control_L"}, {"control", "Control_L"}, {"shift", "Shift_L"}, {"alt", "Alt_L"},
        {"super", "Super_L"},  {"esc", "Escape"},        {"enter", "Return"},  {"space", "space"},
    };
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    auto it = aliases.find(lower);
    // Aliases match in either case, but keysym names are case-sensitive, so a name that is no
    // alias goes on as it was written.
    const std::string& symName = it != aliases.end() ? it->second : name;
    KeySym sym = XStringToKeysym(symName.c_str());
    if (sym == NoSymbol)
        throw std::invalid_argument("unknown keysym: " + name);
    KeyCode code = XKeysymToKeycode(dpy, sym);
    if (code == 0)
        throw std::invalid_argument("keysym not on the keyboard: " + name);
    return code;
}

}  // namespace

// --- the window manager -----------------------------------------------------

void Desktop::resize(WindowId window, int width, int height)
{
    // Without a window manager nobody would act on the message to the root, so the window is
    // resized directly.
    if (!x().haveWindowManager()) {
        XResizeWindow(x().dpy, window, unsigned(width), unsigned(height));
        XSync(x().dpy, False);
        return;
    }
    // Size only, asked as a direct user action (source 2).
    const long flags = (1L << 10) | (1L << 11) | (2L << 12);
    // Bits 10 and 11 mark width and height as given; bits 8 and 9 are clear, so the zeros for x
    // and y are ignored and the window keeps its place.
    x().sendToRoot(window, "_NET_MOVERESIZE_WINDOW", flags, 0, 0, width, height);
}

void Desktop::moveTo(WindowId window, int x0, int y0)
{
    if (!x().haveWindowManager()) {
        XMoveWindow(x().dpy, window, x0, y0);
        XSync(x().dpy, False);
        return;
    }
    // NorthWest gravity: x, y place the frame's top-left corner.
    const long flags = NorthWestGravity | (1L << 8) | (1L << 9) | (2L << 12);
    // Here bits 8 and 9 mark x and y as given, and the zeros for the size are ignored.
    x().sendToRoot(window, "_NET_MOVERESIZE_WINDOW", flags, x0, y0, 0, 0);
}

void Desktop::dragResize(WindowId window, int dx, int dy)
{
    auto frame = frameGeometry(window);
    if (!frame)
        throw std::runtime_error("dragResize: window is gone");
    // The frame's bottom-right corner is its resize grip.
    const int x0 = frame->x + frame->width - 2;
    const int y0 = frame->y + frame->height - 2;
    movePointer(x0, y0);
    std::this_thread::sleep_for(Millis(30));
    press(1);
    const int steps = 10;
    for (int i = 1; i <= steps; ++i) {
        std::this_thread::sleep_for(Millis(15));
        // Moves in small steps, as a hand drags. Multiplying before dividing keeps the steps even
        // and the end exact: dx 25 goes 2, 5, 7 and so on up to 25.
        movePointer(x0 + dx * i / steps, y0 + dy * i / steps);
    }
    std::this_thread::sleep_for(Millis(30));
    release(1);
}

void Desktop::activate(WindowId window)
{
    // The 2 marks a direct user action, as in close(), but this message takes the source before
    // the time and _NET_CLOSE_WINDOW the time before the source.
    x().sendToRoot(window, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0, 0, 0);
}

void Desktop::close(WindowId window)
{
    x().sendToRoot(window, "_NET_CLOSE_WINDOW", CurrentTime, 2, 0, 0, 0);
}

// --- pointer and keyboard ---------------------------------------------------

void Desktop::movePointer(int x0, int y0)
{
    // Screen -1 means the one the pointer is on. The last argument of the XTest calls is a delay
    // in milliseconds, and CurrentTime is 0: at once.
    XTestFakeMotionEvent(x().dpy, -1, x0, y0, CurrentTime);
    XSync(x().dpy, False);
}

Point Desktop::pointer()
{
    Window r, c;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    XQueryPointer(x().dpy, x().root, &r, &c, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
}

void Desktop::press(int button)
{
    XTestFakeButtonEvent(x().dpy, unsigned(button), True, CurrentTime);
    XSync(x().dpy, False);
}

void Desktop::release(int button)
{
    XTestFakeButtonEvent(x().dpy, unsigned(button), False, CurrentTime);
    XSync(x().dpy, False);
}

void Desktop::click(int x0, int y0, int button)
{
    movePointer(x0, y0);
    press(button);
    std::this_thread::sleep_for(Millis(20));
    release(button);
}

void Desktop::doubleClick(int x0, int y0, int button)
{
    click(x0, y0, button);
    // With the 20 ms hold inside click, the two presses come about 100 ms apart.
    std::this_thread::sleep_for(Millis(80));
    click(x0, y0, button);
}

void Desktop::keyPress(const std::string& keysym)
{
    XTestFakeKeyEvent(x().dpy, keycode(x().dpy, keysym), True, CurrentTime);
    XSync(x().dpy, False);
}

void Desktop::keyRelease(const std::string& keysym)
{
    XTestFakeKeyEvent(x().dpy, keycode(x().dpy, keysym), False, CurrentTime);
    XSync(x().dpy, False);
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
    // Released in reverse, so that the modifiers stay down until the key they modify is up.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        keyRelease(*it);
}

}  // namespace rig
