// Acting on the rig's desktop as a person does: the pointer and the keyboard
// through XTest (on Wayland through the compositor), and the window manager
// asked to move, resize, raise and close windows as a user's tools ask it.
#include "testkit/desktop.h"

#include "testkit/compositor_input.h"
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

KeySym keysym(const std::string& name)
{
    static const std::map<std::string, std::string> aliases = {
        {"ctrl", "Control_L"}, {"control", "Control_L"}, {"shift", "Shift_L"}, {"alt", "Alt_L"},
        {"super", "Super_L"},  {"esc", "Escape"},        {"enter", "Return"},  {"space", "space"},
    };
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    auto it = aliases.find(lower);
    const std::string& symName = it != aliases.end() ? it->second : name;
    KeySym sym = XStringToKeysym(symName.c_str());
    if (sym == NoSymbol)
        throw std::invalid_argument("unknown keysym: " + name);
    return sym;
}

unsigned keycode(Display* dpy, const std::string& name)
{
    KeyCode code = XKeysymToKeycode(dpy, keysym(name));
    if (code == 0)
        throw std::invalid_argument("keysym not on the keyboard: " + name);
    return code;
}

// The evdev code of an X pointer button, as the compositor takes buttons.
int evdevButton(int button)
{
    switch (button) {
    case 1:
        return 272;  // BTN_LEFT
    case 2:
        return 274;  // BTN_MIDDLE
    case 3:
        return 273;  // BTN_RIGHT
    }
    throw std::invalid_argument("no button " + std::to_string(button) + " through the compositor");
}

}  // namespace

void Desktop::inputThroughCompositor(const std::string& busAddress)
{
    compositor_ = std::make_unique<CompositorInput>(busAddress);
    // Against the top-left corner, from wherever it is, once: from there on
    // each move is the step from where the last one put it.
    const Rect s = screen();
    compositor_->movePointerBy(-2.0 * (s.width + s.height), -2.0 * (s.width + s.height));
    pointerAt_ = {0, 0};
}

// --- the window manager -----------------------------------------------------

void Desktop::resize(WindowId window, int width, int height)
{
    if (!x().haveWindowManager()) {
        XResizeWindow(x().dpy, window, unsigned(width), unsigned(height));
        XSync(x().dpy, False);
        return;
    }
    // Size only, asked as a direct user action (source 2).
    const long flags = (1L << 10) | (1L << 11) | (2L << 12);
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
        movePointer(x0 + dx * i / steps, y0 + dy * i / steps);
    }
    std::this_thread::sleep_for(Millis(30));
    release(1);
}

void Desktop::activate(WindowId window)
{
    x().sendToRoot(window, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0, 0, 0);
}

void Desktop::close(WindowId window)
{
    x().sendToRoot(window, "_NET_CLOSE_WINDOW", CurrentTime, 2, 0, 0, 0);
}

// --- pointer and keyboard ---------------------------------------------------

void Desktop::movePointer(int x0, int y0)
{
    const Rect s = screen();
    x0 = std::clamp(x0, 0, s.width - 1);
    y0 = std::clamp(y0, 0, s.height - 1);
    if (compositor_) {
        const Point to{x0, y0};
        if (to == pointerAt_)
            return;
        compositor_->movePointerBy(x0 - pointerAt_.x, y0 - pointerAt_.y);
        pointerAt_ = to;
        // Xwayland learns where the pointer is once the compositor has found
        // the window shown there and handed the pointer to it: until then a
        // button would go wherever the compositor thinks the pointer is. Where
        // no X window is shown it never learns; then there is nothing to
        // wait for.
        waitUntil([&] { return xPointer() == to; }, Millis(500), Millis(2));
        return;
    }
    XTestFakeMotionEvent(x().dpy, -1, x0, y0, CurrentTime);
    XSync(x().dpy, False);
}

Point Desktop::pointer()
{
    return compositor_ ? pointerAt_ : xPointer();
}

Point Desktop::xPointer()
{
    Window r, c;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    XQueryPointer(x().dpy, x().root, &r, &c, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
}

void Desktop::press(int button)
{
    if (compositor_)
        return compositor_->button(evdevButton(button), true);
    XTestFakeButtonEvent(x().dpy, unsigned(button), True, CurrentTime);
    XSync(x().dpy, False);
}

void Desktop::release(int button)
{
    if (compositor_)
        return compositor_->button(evdevButton(button), false);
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
    std::this_thread::sleep_for(Millis(80));
    click(x0, y0, button);
}

void Desktop::keyPress(const std::string& name)
{
    if (compositor_)
        return compositor_->key(unsigned(keysym(name)), true);
    XTestFakeKeyEvent(x().dpy, keycode(x().dpy, name), True, CurrentTime);
    XSync(x().dpy, False);
}

void Desktop::keyRelease(const std::string& name)
{
    if (compositor_)
        return compositor_->key(unsigned(keysym(name)), false);
    XTestFakeKeyEvent(x().dpy, keycode(x().dpy, name), False, CurrentTime);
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
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        keyRelease(*it);
}

}  // namespace rig
