// A desktop session of the rig's own: a private X server with a window
// manager, a panel with a notification area and a sound server, and where
// asked a session bus and the accessibility bus, each started from its
// recipe (recipes/) and supervised by PID. It needs nothing of the tests:
// rig_session runs programs on one for `make run` without a display, and the
// tests' Rig (testkit/rig.h) adds their eyes, hands and ears to it.
#pragma once

#include "base.h"
#include "view.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rig {

// The desktop components a session can run. The defaults are openbox and
// tint2 (an XEmbed tray); the others are what the desktops people run use
// where a program's behaviour depends on them. Mutter is GNOME's as an X11
// window manager on the rig's Xvfb, which the newest Mutter no longer is
// (mutterOffersX11()); MutterWayland is GNOME's as GNOME runs now: the
// Wayland compositor, headless on one 1280x800 monitor, whose Xwayland is
// the session's X server in Xvfb's place, with the programs on it.
enum class WindowManager { Openbox, Xfwm4, Mutter, KWin, MutterWayland };
enum class Panel { Tint2, Xfce4Panel, LxqtPanel };
// The sound server: PulseAudio, or PipeWire (with WirePlumber on a private
// session bus) and its PulseAudio-protocol server.
enum class SoundServer { PulseAudio, PipeWire };

struct RigOptions {
    bool windowManager = true;
    bool panel = true;
    bool sound = true;
    // A private D-Bus session bus for the desktop's services and the program
    // (StatusNotifierItem hosts, accessibility, the settings daemons); without
    // it the program finds none. KWin always gets one (its shortcuts need
    // it), and so does Mutter on Wayland (input reaches it there).
    bool sessionBus = false;
    // The AT-SPI accessibility bus and registry on that session bus, as a
    // desktop with a screen reader runs them (at-spi-bus-launcher,
    // at-spi2-registryd): accessible programs on the rig can be read by
    // assistive technology. Implies sessionBus.
    bool accessibility = false;
    // A screen whose size can change while programs run (setScreenSize):
    // Xephyr, shown on an Xvfb of its own, in Xvfb's place.
    bool resizableScreen = false;
    WindowManager wm = WindowManager::Openbox;
    Panel panelKind = Panel::Tint2;
    SoundServer soundServer = SoundServer::PulseAudio;
};

namespace recipes {
struct Context;
}

// Whether the installed Mutter can still be an X11 window manager (its
// --x11, which Mutter 50 dropped); asked once.
bool mutterOffersX11();

// The constructor starts everything and returns when it is ready; the
// destructor stops, by PID, all it started (an atexit handler does the same
// if the process exits without unwinding, and each child is sent SIGTERM by
// the kernel should this process die).
class Session {
public:
    // Makes the connection through which the session looks at its desktop
    // once the X server is up; by default a plain DesktopView.
    using ViewFactory = std::function<std::unique_ptr<DesktopView>(const XServer& server)>;

    explicit Session(RigOptions options = {}, const ViewFactory& makeView = {});
    virtual ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const RigOptions& options() const { return options_; }
    const std::string& display() const { return display_; }  // ":N"
    // Its cookie file, where the X server asks for one (Xwayland); else empty.
    const std::filesystem::path& xauthority() const { return xauthority_; }
    // Whether the X server is Xwayland beside a Wayland compositor.
    bool onWayland() const { return options_.wm == WindowManager::MutterWayland; }
    const std::filesystem::path& dir() const { return dir_; }  // private temp dir
    std::filesystem::path logDir() const { return dir_ / "logs"; }
    // Environment for a program on the desktop: DISPLAY, PULSE_SERVER, a
    // private HOME and XDG dirs, QT_QPA_PLATFORM=xcb, LANG=C.UTF-8, no
    // WAYLAND_DISPLAY, and the session bus if there is one (otherwise none).
    // On Wayland, what GNOME gives its programs instead: WAYLAND_DISPLAY,
    // XDG_SESSION_TYPE=wayland, XDG_CURRENT_DESKTOP=GNOME and XAUTHORITY,
    // and no QT_QPA_PLATFORM.
    Environment env() const;
    std::string pulseServer() const { return pulseServer_; }
    // The session bus's address; empty without one.
    const std::string& sessionBusAddress() const { return busAddress_; }
    // The accessibility bus's address; empty without accessibility.
    const std::string& accessibilityBusAddress() const { return a11yAddress_; }
    // Whether a StatusNotifierWatcher on the session bus has a host, so that
    // programs starting now show StatusNotifierItems.
    bool statusNotifierHostRegistered() const;
    static constexpr const char* sinkName = "grumpel_test";

    // The desktop as the session sees it; throws once the X server is gone.
    DesktopView& view();

    void stopPanel();
    void startPanel();
    // Changes the screen's size as a person choosing another resolution
    // does (`xrandr -s`), and returns once the X server has; with
    // resizableScreen only, and to one of the sizes its RandR offers
    // (640x480, 800x600, 1024x768, 1280x1024 ...).
    void setScreenSize(int width, int height);
    // Ends the X server as a crash would (SIGKILL); the window manager and
    // the panel go with it. The session's own connections are closed first,
    // and nothing of the desktop can be used afterwards.
    void killXServer();

    // PIDs of the services running now (X server, WM and KWin's shortcut
    // daemon, panel, sound server, session bus, accessibility bus launcher
    // and registry). On Wayland the X server is not among them: it is the
    // compositor's own child.
    std::vector<pid_t> servicePids() const;
    // The services that have ended by themselves since the last look, each
    // with its status and the end of its log; empty when all run. For the
    // report of a failed test: a window manager that crashed explains a
    // window that never came.
    std::string servicesGone();

    // Faults of the sound server, made for real. stopSound() stops it where
    // it stands (SIGSTOP): it holds its clients' connections and answers
    // nothing until continueSound() (SIGCONT). killSound() kills it
    // (SIGKILL). startSoundAgain() starts a new one on the same socket with
    // the same sink and waits until it answers. With PipeWire these act on
    // its PulseAudio-protocol server, the process behind the socket;
    // PipeWire itself, with the sink, stays.
    pid_t soundPid() const { return sound_; }
    void stopSound();
    void continueSound();  // nothing unless stopped
    void killSound();
    void startSoundAgain();
    Clock::duration startupTime() const { return startupTime_; }

protected:
    // With GRUMPEL_RIG_VERBOSE=1, says on stderr how long after the start
    // of the session `what` was ready.
    void stage(const char* what) const;
    // Marks the end of the start-up, for startupTime().
    void started() { startupTime_ = Clock::now() - start_; }

private:
    recipes::Context context() const;
    std::string nameOf(pid_t pid) const;
    Environment serviceEnv() const;
    void stopService(pid_t& pid);
    void stopAll();  // everything the session runs, and its directory unless kept
    void startXServer(const ViewFactory& makeView);
    void startWindowManager();
    void stopCompositor();
    void startSound();

    RigOptions options_;
    TimePoint start_;
    bool verbose_ = false;
    std::filesystem::path dir_;
    std::string display_;
    std::filesystem::path xauthority_;
    pid_t xwayland_ = -1;  // the compositor's child, not the session's
    unsigned long long xwaylandStarted_ = 0;
    std::string pulseServer_;
    std::string busAddress_;
    pid_t bus_ = -1;
    std::string a11yAddress_;
    pid_t a11yLauncher_ = -1;
    pid_t a11yRegistry_ = -1;
    pid_t xserver_ = -1;
    pid_t xhost_ = -1;  // with resizableScreen: the Xvfb that shows Xephyr's screen
    pid_t wm_ = -1;
    pid_t shortcuts_ = -1;  // KWin's shortcut daemon, where the session starts it
    pid_t panel_ = -1;
    pid_t sound_ = -1;
    int soundStarts_ = 0;
    bool soundStopped_ = false;
    std::vector<pid_t> soundHelpers_;  // with PipeWire: the session bus, PipeWire, WirePlumber
    std::unique_ptr<DesktopView> view_;
    Clock::duration startupTime_{};
};

}  // namespace rig
