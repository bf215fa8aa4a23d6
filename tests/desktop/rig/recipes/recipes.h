// How each desktop component is started and known to be ready: one file
// per component. A recipe records the PID of what it starts before it
// waits, so that the session stops it whatever happens next; it throws with
// the component's log when the component does not come up.
#pragma once

#include "../base.h"
#include "../view.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rig::recipes {

// What a recipe starts its component with.
struct Context {
    std::filesystem::path dir;   // the session's directory: HOME, the runtime dir, sockets
    std::filesystem::path logs;  // where each service's output goes, as NAME.log
    Environment env;             // the desktop's environment, as far as it is up
    std::string busAddress;      // the session bus; empty without one
};

// --- shared by the recipes (common.cpp)
// Starts a service with both its streams in logs/NAME.log, in the session's
// directory; `passFd` becomes its fd 3.
pid_t service(const Context& c, const std::string& name, const std::vector<std::string>& argv,
              const Environment& env, int passFd = -1);
// The same for a service the rig stops (SIGSTOP) and continues: the sound
// servers. It ignores SIGHUP where it keeps no handler of its own, as the
// kernel may send one to a stopped process whose process group is left
// without a parent outside it; PipeWire's PulseAudio server, which keeps
// none, was ended so under a loaded suite, 35 s into a stall.
pid_t stoppableService(const Context& c, const std::string& name, const std::vector<std::string>& argv,
                       const Environment& env);
// The end of a service's log, for an error message.
std::string logOf(const Context& c, const std::string& name);
// Starts a service that writes its first line to fd 3 (the X server its
// display, the bus daemon its address) and returns that line.
std::string startAndReadLine(const Context& c, const std::string& name, const std::vector<std::string>& argv,
                             const Environment& env, pid_t& pid);
// Runs a short command to its end and returns what it printed; nullopt if it
// failed or took longer than `timeout`.
std::optional<std::string> commandOutput(const Context& c, const std::vector<std::string>& argv, Millis timeout);
// Calls a method on the bus at `address` with dbus-send; the reply, trimmed,
// or nullopt when the call failed.
std::optional<std::string> dbusCall(const Context& c, const std::string& address, const std::vector<std::string>& call);
// Waits until `name` has an owner on the bus at `address`, without starting
// it through the bus's activation, while `pid`, which is to take it, runs.
void waitBusName(const Context& c, const std::string& address, const std::string& name, pid_t pid,
                 const std::string& service);
void writeFile(const std::filesystem::path& path, const std::string& text);

// --- the X server (xvfb.cpp): a display of its own choosing; returns ":N".
std::string xvfb(const Context& c, pid_t& pid);
// One whose screen changes its size as xrandr asks (xephyr.cpp), shown on
// the X server at `host`; returns ":N".
std::string xephyr(const Context& c, const std::string& host, pid_t& pid);

// --- the session bus (session_bus.cpp): returns its address.
std::string sessionBus(const Context& c, pid_t& pid);
// Tells the bus, which came up before the X server, the display for the
// services it starts on demand.
void shareDisplayWithBus(const Context& c, const std::string& display);

// --- the accessibility bus and registry (accessibility.cpp): returns the
// accessibility bus's address.
std::string accessibility(const Context& c, pid_t& launcher, pid_t& registry);

// --- window managers (openbox.cpp, xfce.cpp, mutter.cpp, kwin.cpp). Each
// returns once the manager frames new windows.
void openbox(const Context& c, DesktopView& view, pid_t& pid);
void xfwm4(const Context& c, DesktopView& view, pid_t& pid);
void mutter(const Context& c, DesktopView& view, pid_t& pid);
// Whether the installed Mutter can be an X11 window manager (--x11).
bool mutterOffersX11();
// Mutter as the Wayland compositor (mutter.cpp), which is the X server too:
// returns once its Xwayland is there and the compositor takes input from
// the bus; the caller then waits for it to frame windows.
// Its socket has a name of its own: only programs told of it (the program
// under test, by WAYLAND_DISPLAY) go there, not a service left to itself,
// which would try wayland-0 and find no X display in it.
constexpr const char* kWaylandDisplay = "wayland-rig";
struct XwaylandServer {
    std::string display;              // ":N"
    std::filesystem::path authority;  // XAUTHORITY for its clients
    pid_t pid = -1;                   // Xwayland, the compositor's child
};
XwaylandServer mutterWayland(const Context& c, pid_t& pid);
// KWin also starts its shortcut daemon where the bus does not, as `shortcuts`.
void kwin(const Context& c, DesktopView& view, pid_t& pid, pid_t& shortcuts);
// What they share (common.cpp): until `pid` owns WM_S0 and manages windows.
void waitWindowManager(const Context& c, DesktopView& view, const std::string& name, pid_t pid);

// --- panels (tint2.cpp, xfce.cpp, lxqt.cpp). Each returns once its
// notification area is there for icons to dock in.
void tint2(const Context& c, DesktopView& view, pid_t& pid);
void xfce4Panel(const Context& c, DesktopView& view, pid_t& pid);
void lxqtPanel(const Context& c, DesktopView& view, pid_t& pid);
bool statusNotifierHostRegistered(const Context& c);

// --- sound servers (pulseaudio.cpp, pipewire.cpp), with the test sink
// `sink`. Both serve the PulseAudio protocol; `name` names the log of this
// start of the server.
void pulseAudio(const Context& c, const std::filesystem::path& socket, const std::string& sink,
                const std::string& name, pid_t& pid);
// PipeWire's daemon with the sink, WirePlumber and a session bus for them,
// once for the session...
void pipeWire(const Context& c, const std::string& sink, std::vector<pid_t>& helpers);
// ... and its PulseAudio-protocol server at `server`, started again after a
// kill; returns once it offers the sink's monitor.
void pipeWirePulse(const Context& c, const std::string& server, const std::string& sink, const std::string& name,
                   pid_t& pid);
// Where pipewire-pulse listens, for PULSE_SERVER.
std::string pipeWirePulseServer(const Context& c);

}  // namespace rig::recipes
