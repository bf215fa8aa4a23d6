// A person's keyboard and mouse as Mutter takes them in on Wayland: a
// session of its remote-desktop service (org.gnome.Mutter.RemoteDesktop),
// whose events go through the compositor's own input, to its key bindings,
// its window frames and the surface under the pointer, Xwayland's included.
// The session lasts as long as this object's bus connection.
#pragma once

#include <memory>
#include <string>

namespace rig {

class CompositorInput {
public:
    // Creates and starts a session; throws with the bus's error.
    explicit CompositorInput(const std::string& busAddress);
    ~CompositorInput();
    CompositorInput(const CompositorInput&) = delete;
    CompositorInput& operator=(const CompositorInput&) = delete;

    // Moves the pointer by (dx, dy) pixels, unaccelerated, kept to the
    // screen by the compositor.
    void movePointerBy(double dx, double dy);
    // A button by its evdev code (BTN_LEFT 272, BTN_RIGHT 273, BTN_MIDDLE 274).
    void button(int code, bool pressed);
    // A key by its keysym, which the compositor finds on its keyboard.
    void key(unsigned keysym, bool pressed);

private:
    struct Bus;
    std::unique_ptr<Bus> bus_;
};

}  // namespace rig
