// The session's supervision: its directory and environment, the order its
// services start in (each from its recipe), and stopping them all, by PID.
#include "session.h"

#include "process.h"
#include "recipes/recipes.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace rig {

namespace fs = std::filesystem;

namespace {

// Brings up a private desktop in a temporary directory and takes it down again. The constructor
// starts the services in order of dependency, handing each recipe a PID member to fill and a
// context built at that moment, so that it carries the display and bus address known by then.
// stopAll() ends them through those PIDs, both from the destructor and when a start fails halfway.
// The sound server can also be paused, killed and started again in between, with soundStopped_ and
// soundStarts_ keeping track of it.
fs::path makeTempDir()
{
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the X's in place, so the string must be writable and holds the real path
    // afterwards.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/grumpel-rig-XXXXXX";
    if (!::mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed for " + templ);
    return templ;
}

void makeDir(const fs::path& p, mode_t mode = 0700)
{
    // The mode of a new directory depends on the umask, so chmod sets it exactly, also where the
    // directory already existed. Parents made on the way keep their default mode.
    fs::create_directories(p);
    ::chmod(p.c_str(), mode);
}

// The state letter of a process (R, S, T for stopped...), '?' if it is gone.
char processState(pid_t pid)
{
    const auto p = processInfo(pid);
    return p ? p->state : '?';
}

}  // namespace

bool mutterOffersX11()
{
    return recipes::mutterOffersX11();
}

Session::Session(RigOptions options, const ViewFactory& makeView) : options_(options)
{
    // The compositor is the X server's parent: there is no leaving it out.
    if (onWayland() && !options_.windowManager)
        throw std::invalid_argument("Mutter on Wayland is the X server too, and cannot be left out");
    // Accessibility lives on the session bus, KWin's shortcuts answer only
    // through it, and Mutter on Wayland takes input from it.
    if (options_.accessibility || (options_.windowManager && options_.wm == WindowManager::KWin) || onWayland())
        options_.sessionBus = true;
    start_ = Clock::now();
    verbose_ = std::getenv("GRUMPEL_RIG_VERBOSE") != nullptr;
    dir_ = makeTempDir();
    try {
        makeDir(dir_ / "home");
        makeDir(dir_ / "home/.config");
        makeDir(dir_ / "home/.local/share");
        makeDir(dir_ / "home/.cache");
        makeDir(dir_ / "runtime");
        makeDir(logDir(), 0755);
        pulseServer_ = "unix:" + (dir_ / "pulse.sock").string();

        // The sound server and the bus need no display: start them first so
        // they come up while the X side does.
        if (options_.sound)
            startSound();
        if (options_.sessionBus)
            busAddress_ = recipes::sessionBus(context(), bus_);
        startXServer(makeView);
        stage("X server");
        if (options_.sessionBus)
            recipes::shareDisplayWithBus(context(), display_);
        if (options_.accessibility) {
            a11yAddress_ = recipes::accessibility(context(), a11yLauncher_, a11yRegistry_);
            stage("accessibility");
        }
        if (onWayland())
            recipes::waitWindowManager(context(), view(), "mutter", wm_);
        else if (options_.windowManager)
            startWindowManager();
        stage("window manager");
        if (options_.panel)
            startPanel();
        stage("panel");
    } catch (...) {
        stopAll();
        throw;
    }
    started();
}

Session::~Session()
{
    stopAll();
}

void Session::stage(const char* what) const
{
    if (verbose_)
        std::fprintf(stderr, "[rig] %-14s ready at %6.0f ms\n", what, seconds(Clock::now() - start_) * 1000);
}

void Session::stopAll()
{
    continueSound();
    view_.reset();
    stopService(panel_);
    stopCompositor();
    stopService(wm_);
    stopService(shortcuts_);
    stopService(xserver_);
    stopService(xhost_);
    stopService(sound_);
    while (!soundHelpers_.empty()) {
        stopService(soundHelpers_.back());
        soundHelpers_.pop_back();
    }
    stopService(a11yRegistry_);
    stopService(a11yLauncher_);
    stopService(bus_);
    if (!std::getenv("GRUMPEL_RIG_KEEP")) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

Environment Session::serviceEnv() const
{
    Environment env = detail::currentEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "DESKTOP_SESSION",
                             "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "XDG_CONFIG_DIRS",
                             "XDG_DATA_DIRS", "LANGUAGE", "LC_ALL", "PULSE_SINK", "PULSE_SOURCE",
                             "PULSE_COOKIE", "PULSE_CLIENTCONFIG", "PULSE_RUNTIME_PATH",
                             "PULSE_STATE_PATH", "XMODIFIERS", "GTK_MODULES", "DBUS_SESSION_BUS_PID"})
        env.erase(name);
    for (auto it = env.begin(); it != env.end();)
        it = it->first.rfind("QT_", 0) == 0 ? env.erase(it) : std::next(it);
    env["HOME"] = (dir_ / "home").string();
    env["XDG_CONFIG_HOME"] = (dir_ / "home/.config").string();
    env["XDG_DATA_HOME"] = (dir_ / "home/.local/share").string();
    env["XDG_CACHE_HOME"] = (dir_ / "home/.cache").string();
    env["XDG_RUNTIME_DIR"] = (dir_ / "runtime").string();
    env["XDG_SESSION_TYPE"] = "x11";
    env["LANG"] = "C.UTF-8";
    // The session's own bus, or, without one, one that does not exist so
    // that nothing tries to reach the user's or autolaunch one.
    env["DBUS_SESSION_BUS_ADDRESS"] =
        busAddress_.empty() ? "unix:path=" + (dir_ / "no-session-bus").string() : busAddress_;
    // Never autospawn or find another sound server: with sound off this
    // socket simply does not exist.
    env["PULSE_SERVER"] = pulseServer_;
    if (!display_.empty())
        env["DISPLAY"] = display_;
    else
        env.erase("DISPLAY");
    if (!xauthority_.empty())
        env["XAUTHORITY"] = xauthority_.string();
    return env;
}

Environment Session::env() const
{
    Environment env = serviceEnv();
    if (!onWayland()) {
        env["QT_QPA_PLATFORM"] = "xcb";
        return env;
    }
    // A GNOME session on Wayland: each program chooses between Wayland and
    // Xwayland itself. The desktop's own services (the panel) stay on X.
    env["WAYLAND_DISPLAY"] = recipes::kWaylandDisplay;
    env["XDG_SESSION_TYPE"] = "wayland";
    env["XDG_CURRENT_DESKTOP"] = "GNOME";
    return env;
}

recipes::Context Session::context() const
{
    return {dir_, logDir(), serviceEnv(), busAddress_};
}

DesktopView& Session::view()
{
    if (!view_)
        throw std::logic_error("the session's X server is gone");
    return *view_;
}

// Takes the PID by reference to reset the member: a second call then does nothing, and
// servicePids() no longer lists it.
void Session::stopService(pid_t& pid)
{
    if (pid > 0)
        detail::terminate(pid, Millis(3000));
    pid = -1;
}

std::vector<pid_t> Session::servicePids() const
{
    std::vector<pid_t> pids;
    for (pid_t p : {xserver_, xhost_, wm_, shortcuts_, panel_, sound_, bus_, a11yLauncher_, a11yRegistry_})
        if (p > 0)
            pids.push_back(p);
    pids.insert(pids.end(), soundHelpers_.begin(), soundHelpers_.end());
    return pids;
}

std::string Session::nameOf(pid_t pid) const
{
    static const char* const windowManagers[] = {"openbox", "xfwm4", "mutter", "kwin", "mutter"};
    static const char* const panels[] = {"tint2", "xfce4-panel", "lxqt-panel"};
    static const char* const helpers[] = {"dbus-session", "pipewire", "wireplumber"};
    if (pid == xserver_)
        return options_.resizableScreen ? "xephyr" : "xvfb";
    if (pid == xhost_)
        return "xvfb";
    if (pid == wm_)
        return windowManagers[int(options_.wm)];
    if (pid == shortcuts_)
        return "kglobalacceld";
    if (pid == panel_)
        return panels[int(options_.panelKind)];
    if (pid == sound_) {
        const std::string base = options_.soundServer == SoundServer::PipeWire ? "pipewire-pulse" : "pulseaudio";
        return soundStarts_ == 1 ? base : base + "-" + std::to_string(soundStarts_);
    }
    if (pid == bus_)
        return "dbus";
    if (pid == a11yLauncher_)
        return "at-spi-bus-launcher";
    if (pid == a11yRegistry_)
        return "at-spi2-registryd";
    for (std::size_t i = 0; i < soundHelpers_.size() && i < 3; ++i)
        if (pid == soundHelpers_[i])
            return helpers[i];
    return "pid " + std::to_string(pid);
}

std::string Session::servicesGone()
{
    std::string gone;
    for (pid_t pid : servicePids()) {
        // A server held by stopSound() is paused on purpose, so it is left out while that lasts.
        if (soundStopped_ && pid == sound_)
            continue;
        if (const auto status = detail::tryReap(pid)) {
            const std::string name = nameOf(pid);
            gone += name + " ended (status " + std::to_string(detail::shellStatus(*status)) + "); log:\n" +
                    detail::tail(logDir() / (name + ".log"), 1000) + "\n";
        }
    }
    return gone;
}

bool Session::statusNotifierHostRegistered() const
{
    return recipes::statusNotifierHostRegistered(context());
}

// --- the X side ---------------------------------------------------------------

void Session::startXServer(const ViewFactory& makeView)
{
    XServer server;
    if (onWayland()) {
        const auto xwayland = recipes::mutterWayland(context(), wm_);
        xwayland_ = xwayland.pid;
        if (const auto p = processInfo(xwayland_))
            xwaylandStarted_ = p->started;
        server = {xwayland.display, xwayland.authority, true};
        xauthority_ = xwayland.authority;
    } else if (options_.resizableScreen) {
        // Xephyr, shown on an Xvfb of its own, whose size can change.
        const std::string host = recipes::xvfb(context(), xhost_);
        server.display = recipes::xephyr(context(), host, xserver_);
    } else {
        server.display = recipes::xvfb(context(), xserver_);
    }
    display_ = server.display;
    view_ = makeView ? makeView(server) : std::make_unique<DesktopView>(server);
}

void Session::startWindowManager()
{
    switch (options_.wm) {
    case WindowManager::Openbox:
        return recipes::openbox(context(), view(), wm_);
    case WindowManager::Xfwm4:
        return recipes::xfwm4(context(), view(), wm_);
    case WindowManager::Mutter:
        return recipes::mutter(context(), view(), wm_);
    case WindowManager::KWin:
        return recipes::kwin(context(), view(), wm_, shortcuts_);
    case WindowManager::MutterWayland:
        break;  // started with the X server
    }
    throw std::runtime_error("this rig cannot start that window manager yet");
}

void Session::startPanel()
{
    // Starting over a running panel would overwrite its PID and leave the old process
    // unsupervised.
    if (panel_ > 0)
        return;
    switch (options_.panelKind) {
    case Panel::Tint2:
        return recipes::tint2(context(), view(), panel_);
    case Panel::Xfce4Panel:
        return recipes::xfce4Panel(context(), view(), panel_);
    case Panel::LxqtPanel:
        return recipes::lxqtPanel(context(), view(), panel_);
    }
    throw std::runtime_error("this rig cannot start that panel yet");
}

// The wait's result is not checked: after five seconds this returns even if the selection still
// has an owner. It needs the X server, since view() throws without one.
void Session::stopPanel()
{
    stopService(panel_);
    // The tray selection goes with the panel's X connection; wait for the
    // server to have noticed, so a following startPanel() is a real restart.
    waitUntil([&] { return !view().selectionOwner("_NET_SYSTEM_TRAY_S0").has_value(); }, Millis(5000));
}

void Session::setScreenSize(int width, int height)
{
    if (!options_.resizableScreen)
        throw std::logic_error("setScreenSize: this session's screen has one size (resizableScreen)");
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (!recipes::commandOutput(context(), {"xrandr", "-s", size}, Millis(5000)))
        throw std::runtime_error("xrandr could not make the screen " + size);
    if (!waitUntil([&] { return view().screen() == Rect{0, 0, width, height}; }, Millis(5000)))
        throw std::runtime_error("the screen did not become " + size);
}

void Session::killXServer()
{
    // From here on view() throws. wm_ and panel_ keep their PIDs, so that stopAll() still deals
    // with those processes.
    view_.reset();
    if (xserver_ > 0)
        detail::terminate(xserver_, Millis(3000), SIGKILL);
    xserver_ = -1;
}

void Session::stopCompositor()
{
    if (xwayland_ <= 0)
        return;
    // Mutter ends its Xwayland as it ends, and Xwayland ends with the
    // compositor's connection besides; it is the compositor's child, so
    // whatever is left of it is seen in /proc, known by its start as well as
    // its PID, which another process may have once it is gone.
    stopService(wm_);
    const auto gone = [&] {
        const auto p = processInfo(xwayland_);
        return !p || p->started != xwaylandStarted_ || p->state == 'Z';
    };
    if (!waitUntil(gone, Millis(3000), Millis(5)))
        ::kill(xwayland_, SIGKILL);
    xwayland_ = -1;
}

// --- the sound server -----------------------------------------------------------

void Session::startSound()
{
    const std::string base =
        options_.soundServer == SoundServer::PipeWire ? "pipewire-pulse" : "pulseaudio";
    // Counted before the name is chosen: the first start has the plain name, later ones "-2", "-3"
    // and so on.
    const std::string name = ++soundStarts_ == 1 ? base : base + "-" + std::to_string(soundStarts_);
    if (options_.soundServer == SoundServer::PipeWire) {
        pulseServer_ = recipes::pipeWirePulseServer(context());
        // The helpers survive killSound(), so a restart finds them in place and replaces only the
        // protocol server.
        if (soundHelpers_.empty())
            recipes::pipeWire(context(), sinkName, soundHelpers_);
        recipes::pipeWirePulse(context(), pulseServer_, sinkName, name, sound_);
        return;
    }
    recipes::pulseAudio(context(), dir_ / "pulse.sock", sinkName, name, sound_);
}

void Session::stopSound()
{
    if (sound_ <= 0)
        throw std::logic_error("stopSound: no sound server runs");
    ::kill(sound_, SIGSTOP);
    // Set before the wait, so that continueSound() still resumes the process if the wait times out
    // and throws.
    soundStopped_ = true;
    // The signal is delivered asynchronously; polling the state letter makes sure the server has
    // really stopped before the caller goes on.
    if (!waitUntil([&] { return processState(sound_) == 'T'; }, Millis(3000), Millis(1)))
        throw std::runtime_error("the sound server did not stop");
}

void Session::continueSound()
{
    if (sound_ <= 0 || !soundStopped_)
        return;
    ::kill(sound_, SIGCONT);
    soundStopped_ = false;
    // A process that is gone reads as '?', which ends the wait as well.
    waitUntil([&] { return processState(sound_) != 'T'; }, Millis(3000), Millis(1));
}

void Session::killSound()
{
    // SIGKILL also works on a stopped process, so no SIGCONT is needed. The flag is cleared below
    // so that the next server is not taken for a paused one.
    if (sound_ > 0)
        detail::terminate(sound_, Millis(3000), SIGKILL);
    sound_ = -1;
    soundStopped_ = false;
}

void Session::startSoundAgain()
{
    // Call killSound() first; a paused server still counts as running.
    if (sound_ > 0)
        throw std::logic_error("startSoundAgain: a sound server still runs");
    startSound();
}

}  // namespace rig
