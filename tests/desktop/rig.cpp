#include "rig.h"

#include "process.h"


#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#ifndef RIG_TINT2RC
#error "RIG_TINT2RC must name the panel configuration"
#endif
#ifndef RIG_XFCE_CONFIG
#error "RIG_XFCE_CONFIG must name the folder of the xfconf channels"
#endif

namespace rig {

namespace fs = std::filesystem;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

bool waitUntil(const std::function<bool()>& cond, Millis timeout, Millis step)
{
    auto deadline = Clock::now() + timeout;
    for (;;) {
        if (cond())
            return true;
        if (Clock::now() >= deadline)
            return cond();
        std::this_thread::sleep_for(step);
    }
}

namespace {

fs::path makeTempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/grumpel-rig-XXXXXX";
    if (!::mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed for " + templ);
    return templ;
}

void makeDir(const fs::path& p, mode_t mode = 0700)
{
    fs::create_directories(p);
    ::chmod(p.c_str(), mode);
}

std::string safeName(std::string s)
{
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            c = '_';
    return s;
}

// The first line a service writes to the pipe it was given: the X server
// tells which display it took (-displayfd), the bus daemon its address.
std::string readReadyLine(int fd, pid_t server, const char* name, const fs::path& log)
{
    std::string text;
    auto deadline = Clock::now() + Millis(15000);
    while (text.find('\n') == std::string::npos) {
        if (Clock::now() > deadline)
            throw std::runtime_error(std::string(name) + " did not say it was ready; log:\n" + detail::tail(log));
        if (!detail::isLiveChild(server) || detail::tryReap(server))
            throw std::runtime_error(std::string(name) + " exited at start; log:\n" + detail::tail(log));
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buf[32];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                text.append(buf, std::size_t(n));
        }
    }
    return text.substr(0, text.find('\n'));
}

// Runs `argv` as a service that writes its first line to fd 3, and returns
// that line.
std::string spawnAndRead(const std::function<pid_t(int)>& spawn, pid_t& pid, const char* name, const fs::path& log)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    try {
        pid = spawn(fds[1]);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    try {
        std::string line = readReadyLine(fds[0], pid, name, log);
        ::close(fds[0]);
        return line;
    } catch (...) {
        ::close(fds[0]);
        throw;
    }
}

// Calls a method on a D-Bus bus with dbus-send; what it printed, or nullopt
// when the call failed. `out` receives the reply.
std::optional<std::string> dbusCall(const std::string& address, const std::vector<std::string>& call,
                                    const Environment& env, const fs::path& out)
{
    detail::SpawnRequest req;
    req.argv = {"dbus-send", "--bus=" + address, "--print-reply=literal"};
    req.argv.insert(req.argv.end(), call.begin(), call.end());
    req.env = env;
    req.stdoutPath = out;
    const pid_t pid = detail::spawn(req);
    auto status = detail::waitReap(pid, Millis(5000));
    if (!status) {
        detail::terminate(pid, Millis(1000));
        return std::nullopt;
    }
    if (detail::shellStatus(*status) != 0)
        return std::nullopt;
    std::string text = detail::readFile(out);
    const auto first = text.find_first_not_of(" \t\n");
    const auto last = text.find_last_not_of(" \t\n");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Waits until `name` has an owner on the bus at `address`, without starting
// it through the bus's activation, while `service`, which is to take it, runs.
void waitBusName(const std::string& address, const std::string& name, pid_t service, const char* what,
                 const Environment& env, const fs::path& log, const fs::path& out)
{
    const bool owned = waitUntil([&] {
        if (!detail::isLiveChild(service) || detail::tryReap(service))
            throw std::runtime_error(std::string(what) + " exited at start; log:\n" + detail::tail(log));
        return dbusCall(address,
                        {"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus.NameHasOwner", "string:" + name},
                        env, out) == "boolean true";
    }, Millis(10000), Millis(20));
    if (!owned)
        throw std::runtime_error(std::string(what) + " did not take " + name + "; log:\n" + detail::tail(log));
}

// Runs a short command to its end and returns what it printed; nullopt if it
// failed or took longer than `timeout`.
std::optional<std::string> commandOutput(const std::vector<std::string>& argv, const Environment& env,
                                         const fs::path& logDir, Millis timeout)
{
    static std::atomic<int> counter{0};
    detail::SpawnRequest req;
    req.argv = argv;
    req.env = env;
    req.stdoutPath = logDir / ("command-" + std::to_string(++counter) + ".out");
    const pid_t pid = detail::spawn(req);
    auto status = detail::waitReap(pid, timeout);
    if (!status)
        detail::terminate(pid, Millis(1000));
    std::string text = detail::readFile(req.stdoutPath);
    std::error_code ec;
    fs::remove(req.stdoutPath, ec);
    if (!status || detail::shellStatus(*status) != 0)
        return std::nullopt;
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------

Rig::Rig(RigOptions options) : options_(options)
{
    // Accessibility lives on the session bus, and KWin's shortcuts answer
    // only through it.
    if (options_.accessibility || (options_.windowManager && options_.wm == WindowManager::KWin))
        options_.sessionBus = true;
    const auto start = Clock::now();
    // GRUMPEL_RIG_VERBOSE=1 tells how long each part took to come up.
    const bool verbose = std::getenv("GRUMPEL_RIG_VERBOSE") != nullptr;
    auto stage = [&](const char* what) {
        if (verbose)
            std::fprintf(stderr, "[rig] %-14s ready at %6.0f ms\n", what, seconds(Clock::now() - start) * 1000);
    };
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
            startSessionBus();
        startX();
        desktop_ = std::make_unique<Desktop>(display_);
        stage("X server");
        if (options_.sessionBus)
            shareDisplayWithBus();
        if (options_.accessibility) {
            startAccessibility();
            stage("accessibility");
        }
        if (options_.windowManager)
            startWindowManager();
        stage("window manager");
        if (options_.panel)
            startPanel();
        stage("panel");
        if (options_.sound) {
            recorder_ = std::make_unique<Recorder>(pulseServer_, std::string(sinkName) + ".monitor");
            stage("recorder");
            recorder_->restartSink(sinkName);
            // A null sink with nobody reading its monitor runs up to 2 s ahead
            // of real time, and would take as long to come back to the pace
            // our recorder's small fragments ask for; restarting it makes it
            // start over at that pace.
            long last = -1;
            bool low = waitUntil([&] {
                auto l = recorder_->sinkLatencyUsec(sinkName);
                last = l ? *l : -1;
                return l && *l < 30000;
            }, Millis(10000), Millis(20));
            if (!low)
                throw std::runtime_error("sink latency stays at " + std::to_string(last) + " us");
            stage("sink latency");
        }
    } catch (...) {
        stopAll();
        throw;
    }
    startupTime_ = Clock::now() - start;
}

Rig::~Rig()
{
    // A failing test leaves a picture of the screen behind.
    try {
        if (desktop_ && ::testing::UnitTest::GetInstance()->current_test_info() &&
            ::testing::Test::HasFailure()) {
            auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            const std::string name = safeName(std::string(info->test_suite_name()) + "." + info->name()) +
                                     "-at-failure";
            const fs::path shot = save(desktop_->grab(), name);
            // And what the sink played, to tell a fault of the program from one of the sound.
            if (recorder_)
                recorder_->save(shot.parent_path() / (name + ".wav"));
        }
    } catch (...) {
    }
    stopAll();
}

void Rig::stopAll()
{
    if (soundStopped_)
        continueSound();
    recorder_.reset();
    desktop_.reset();
    stopService(panel_);
    stopService(wm_);
    stopService(xserver_);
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

Environment Rig::serviceEnv() const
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
    // The rig's own session bus, or, without one, one that does not exist so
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
    return env;
}

Environment Rig::env() const
{
    Environment env = serviceEnv();
    env["QT_QPA_PLATFORM"] = "xcb";
    return env;
}

Recorder& Rig::recorder()
{
    if (!recorder_)
        throw std::logic_error("this rig was started without sound");
    return *recorder_;
}

pid_t Rig::spawnService(const std::string& name, const std::vector<std::string>& argv,
                        const Environment& env, int passFd)
{
    detail::SpawnRequest req;
    req.argv = argv;
    req.env = env;
    req.stdoutPath = logDir() / (name + ".log");
    req.stderrPath = logDir() / (name + ".log");
    req.workingDirectory = dir_;
    req.passFd = passFd;
    return detail::spawn(req);
}

void Rig::stopService(pid_t& pid)
{
    if (pid > 0)
        detail::terminate(pid, Millis(3000));
    pid = -1;
}

std::vector<pid_t> Rig::servicePids() const
{
    std::vector<pid_t> pids;
    for (pid_t p : {xserver_, wm_, panel_, sound_, bus_, a11yLauncher_, a11yRegistry_})
        if (p > 0)
            pids.push_back(p);
    pids.insert(pids.end(), soundHelpers_.begin(), soundHelpers_.end());
    return pids;
}

void Rig::startX()
{
    Environment env = serviceEnv();
    env.erase("DISPLAY");
    display_ = ":" + spawnAndRead(
                         [&](int fd) {
                             return spawnService("xvfb",
                                                 {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24",
                                                  "-nolisten", "tcp", "-noreset"},
                                                 env, fd);
                         },
                         xserver_, "Xvfb", logDir() / "xvfb.log");
}

void Rig::startSessionBus()
{
    Environment env = serviceEnv();
    env.erase("DISPLAY");
    busAddress_ = spawnAndRead(
        [&](int fd) {
            return spawnService("dbus", {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                         "--address=unix:path=" + (dir_ / "bus").string(), "--print-address=3"},
                                env, fd);
        },
        bus_, "dbus-daemon", logDir() / "dbus.log");
}

void Rig::startAccessibility()
{
    // The launcher runs the accessibility bus (a dbus-daemon of its own, which
    // it stops when it ends) and names it to the session bus as org.a11y.Bus,
    // and on the X root window; the registry is started here rather than
    // through the accessibility bus's activation, so that it is one of the
    // rig's services and stops with it.
    const Environment env = serviceEnv();
    const fs::path reply = logDir() / "dbus-send.out";
    a11yLauncher_ = spawnService("at-spi-bus-launcher", {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
                                 env);
    waitBusName(busAddress_, "org.a11y.Bus", a11yLauncher_, "at-spi-bus-launcher", env,
                logDir() / "at-spi-bus-launcher.log", reply);
    const auto address = dbusCall(busAddress_, {"--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"},
                                  env, reply);
    if (!address || address->empty())
        throw std::runtime_error("at-spi-bus-launcher gave no bus address; log:\n" +
                                 detail::tail(logDir() / "at-spi-bus-launcher.log"));
    a11yAddress_ = *address;
    Environment registryEnv = env;
    registryEnv["AT_SPI_BUS_ADDRESS"] = a11yAddress_;
    a11yRegistry_ = spawnService("at-spi2-registryd", {"/usr/libexec/at-spi2-registryd"}, registryEnv);
    waitBusName(a11yAddress_, "org.a11y.atspi.Registry", a11yRegistry_, "at-spi2-registryd", env,
                logDir() / "at-spi2-registryd.log", reply);
}

void Rig::shareDisplayWithBus()
{
    // The bus came up before the X server; the services it starts on demand
    // (KWin's shortcut daemon, say) need to know the display.
    detail::SpawnRequest req;
    req.argv = {"dbus-update-activation-environment", "DISPLAY=" + display_};
    req.env = serviceEnv();
    req.stdoutPath = req.stderrPath = logDir() / "dbus-update-activation-environment.log";
    const pid_t pid = detail::spawn(req);
    const auto status = detail::waitReap(pid, Millis(5000));
    if (!status) {
        detail::terminate(pid, Millis(1000));
        throw std::runtime_error("dbus-update-activation-environment did not finish");
    }
    if (detail::shellStatus(*status) != 0)
        throw std::runtime_error("dbus-update-activation-environment failed; log:\n" +
                                 detail::tail(req.stdoutPath));
}

void Rig::startWindowManager()
{
    std::string name;
    std::vector<std::string> argv;
    Environment env = serviceEnv();
    switch (options_.wm) {
    case WindowManager::Openbox:
        name = "openbox";
        argv = {"openbox", "--sm-disable"};
        break;
    case WindowManager::Xfwm4:
        // Its settings come through xfconfd on the session bus; the
        // compositor stays off, as on a plain X server.
        env = xfceEnv("xfwm4");
        name = "xfwm4";
        argv = {"xfwm4", "--compositor=off", "--sm-client-disable"};
        break;
    case WindowManager::Mutter:
        // GNOME's window manager on its own, as an X11 window manager: its
        // settings are the schemas' defaults (Alt+F4 closes), read without a
        // settings daemon.
        name = "mutter";
        argv = {"mutter", "--x11", "--replace", "--sm-disable"};
        break;
    case WindowManager::KWin:
        // KDE's window manager with its Breeze frame. Its shortcuts (Alt+F4)
        // live in kglobalaccel, which the session bus starts on demand.
        name = "kwin";
        argv = {"kwin_x11", "--replace"};
        break;
    default:
        throw std::runtime_error("this rig cannot start that window manager yet");
    }
    if (options_.wm == WindowManager::KWin)
        env["KWIN_COMPOSE"] = "N";  // no compositing: nothing here looks at it, and on Xvfb it is all CPU
    wm_ = spawnService(name, argv, env);
    bool ok = waitUntil([&] {
        if (detail::tryReap(wm_))
            throw std::runtime_error(name + " exited at start; log:\n" + detail::tail(logDir() / (name + ".log")));
        return desktop_->selectionOwner("WM_S0").has_value();
    }, Millis(10000));
    if (!ok)
        throw std::runtime_error(name + " did not take WM_S0; log:\n" + detail::tail(logDir() / (name + ".log")));
    // Taking WM_S0 comes early in openbox's start-up: a window mapped while
    // it still starts can stay unmanaged for good (under load, every time).
    if (!desktop_->waitManaging(Millis(10000)))
        throw std::runtime_error(name + " does not manage windows; log:\n" +
                                 detail::tail(logDir() / (name + ".log")));
    // The first key the rig sends through XTest makes the server tell its
    // clients that the keyboard changed, and a window manager then grabs its
    // key bindings afresh: an Alt+F4 sent with it can reach the window as a
    // plain F4 (Mutter, 4 runs in 30). One Shift now, and a moment for that.
    desktop_->key("shift");
    std::this_thread::sleep_for(Millis(300));
}

void Rig::startPanel()
{
    if (panel_ > 0)
        return;
    if (options_.panelKind == Panel::Xfce4Panel)
        return startXfce4Panel();
    if (options_.panelKind != Panel::Tint2)
        throw std::runtime_error("this rig cannot start that panel yet");
    const char* rc = std::getenv("GRUMPEL_TINT2RC");
    panel_ = spawnService("tint2", {"tint2", "-c", rc && *rc ? rc : RIG_TINT2RC}, serviceEnv());
    bool ok = waitUntil([&] {
        if (detail::tryReap(panel_)) {
            panel_ = -1;
            throw std::runtime_error("tint2 exited at start; log:\n" + detail::tail(logDir() / "tint2.log"));
        }
        auto panel = desktop_->panelWindow();
        return panel && desktop_->isViewable(*panel) &&
               desktop_->selectionOwner("_NET_SYSTEM_TRAY_S0").has_value();
    }, Millis(10000));
    if (!ok)
        throw std::runtime_error("tint2 did not come up; log:\n" + detail::tail(logDir() / "tint2.log"));
}

void Rig::killXServer()
{
    desktop_.reset();
    if (xserver_ > 0)
        detail::terminate(xserver_, Millis(3000), SIGKILL);
    xserver_ = -1;
}

Environment Rig::xfceEnv(const std::string& component) const
{
    if (busAddress_.empty())
        throw std::runtime_error(component + " needs the rig's session bus (RigOptions::sessionBus)");
    // The channels the components read, copied where xfconfd looks, which
    // writes back to them.
    const fs::path channels = dir_ / "home/.config/xfce4/xfconf/xfce-perchannel-xml";
    if (!fs::exists(channels)) {
        fs::create_directories(channels);
        for (const auto& file : fs::directory_iterator(RIG_XFCE_CONFIG))
            if (file.path().extension() == ".xml")
                fs::copy_file(file.path(), channels / file.path().filename());
    }
    Environment env = serviceEnv();
    // The desktop's own services stay off the accessibility bus, which the
    // rig would have to start and stop for them.
    env["NO_AT_BRIDGE"] = "1";
    return env;
}

bool Rig::statusNotifierHostRegistered() const
{
    if (busAddress_.empty())
        return false;
    const auto out = commandOutput({"dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                                    "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                                    "string:org.kde.StatusNotifierWatcher", "string:IsStatusNotifierHostRegistered"},
                                   serviceEnv(), logDir(), Millis(3000));
    return out && out->find("boolean true") != std::string::npos;
}

void Rig::startXfce4Panel()
{
    // A tasklist and the status tray, which is the panel's
    // org.kde.StatusNotifierWatcher and StatusNotifierItem host and docks
    // XEmbed icons as well. Programs decide at their start which kind of
    // icon to show, so the panel is ready once the watcher has its host.
    panel_ = spawnService("xfce4-panel", {"xfce4-panel", "--sm-client-disable"}, xfceEnv("xfce4-panel"));
    bool ok = waitUntil([&] {
        if (detail::tryReap(panel_)) {
            panel_ = -1;
            throw std::runtime_error("xfce4-panel exited at start; log:\n" + detail::tail(logDir() / "xfce4-panel.log"));
        }
        // Laid out: the status tray lies inside the panel.
        const auto panel = desktop_->panelWindow();
        const auto tray = desktop_->statusTray();
        const auto panelArea = panel ? desktop_->geometry(*panel) : std::nullopt;
        const auto trayArea = tray ? desktop_->geometry(*tray) : std::nullopt;
        if (!panelArea || !trayArea || !desktop_->isViewable(*panel) || !panelArea->contains({trayArea->x, trayArea->y}) ||
            !panelArea->contains({trayArea->x + trayArea->width - 1, trayArea->y + trayArea->height - 1}))
            return false;
        return desktop_->selectionOwner("_NET_SYSTEM_TRAY_S0").has_value() && statusNotifierHostRegistered();
    }, Millis(15000), Millis(100));
    if (!ok)
        throw std::runtime_error("xfce4-panel did not come up; log:\n" + detail::tail(logDir() / "xfce4-panel.log"));
}

void Rig::stopPanel()
{
    stopService(panel_);
    // The tray selection goes with the panel's X connection; wait for the
    // server to have noticed, so a following startPanel() is a real restart.
    waitUntil([&] { return !desktop_->selectionOwner("_NET_SYSTEM_TRAY_S0").has_value(); }, Millis(5000));
}

void Rig::startSound()
{
    if (options_.soundServer == SoundServer::PipeWire) {
        startPipeWire();
        return;
    }
    Environment env = serviceEnv();
    env.erase("DISPLAY");
    env.erase("PULSE_SERVER");
    const fs::path socket = dir_ / "pulse.sock";
    const std::string name = ++soundStarts_ == 1 ? "pulseaudio" : "pulseaudio-" + std::to_string(soundStarts_);
    sound_ = spawnService(
        name,
        {"pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
         "--disallow-exit", "--log-level=notice",
         "--log-target=file:" + (logDir() / (name + "-server.log")).string(),
         "-L", "module-native-protocol-unix socket=" + socket.string() + " auth-anonymous=1",
         "-L", std::string("module-null-sink sink_name=") + sinkName + " rate=44100 channels=1"},
        env);
}

namespace {

// The state letter of a process (R, S, T for stopped...), '?' if it is gone.
char processState(pid_t pid)
{
    const std::string stat = detail::readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

}  // namespace

void Rig::stopSound()
{
    if (sound_ <= 0)
        throw std::logic_error("stopSound: no sound server runs");
    ::kill(sound_, SIGSTOP);
    soundStopped_ = true;
    if (!waitUntil([&] { return processState(sound_) == 'T'; }, Millis(3000), Millis(1)))
        throw std::runtime_error("the sound server did not stop");
}

void Rig::continueSound()
{
    if (sound_ <= 0)
        return;
    ::kill(sound_, SIGCONT);
    soundStopped_ = false;
    waitUntil([&] { return processState(sound_) != 'T'; }, Millis(3000), Millis(1));
}

void Rig::killSound()
{
    if (sound_ > 0)
        detail::terminate(sound_, Millis(3000), SIGKILL);
    sound_ = -1;
    soundStopped_ = false;
}

namespace {

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f || std::fputs(text.c_str(), f) < 0 || std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + path.string());
}

// What `command` prints, run by the shell.
std::string output(const std::string& command)
{
    std::string text;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        ::pclose(pipe);
    }
    return text;
}

}  // namespace

// PipeWire as a desktop session runs it: the daemon with the test sink among
// its own objects, WirePlumber to link streams to it, both on a session bus
// of their own, and the PulseAudio-protocol server, which alone is started
// again after a kill.
void Rig::startPipeWire()
{
    const fs::path home = dir_ / "home";
    const fs::path bus = dir_ / "session-bus";
    pulseServer_ = "unix:" + (dir_ / "runtime/pulse/native").string();
    Environment env = serviceEnv();
    env.erase("DISPLAY");
    env.erase("PULSE_SERVER");
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus.string();
    if (soundHelpers_.empty()) {
        writeFile(home / ".config/pipewire/pipewire.conf.d/grumpel-test-sink.conf",
                  std::string("context.objects = [\n"
                              "    { factory = adapter\n"
                              "      args = {\n"
                              "          factory.name = support.null-audio-sink\n"
                              "          node.name = ") + sinkName + "\n"
                              "          node.description = \"Grumpel test sink\"\n"
                              "          media.class = Audio/Sink\n"
                              "          audio.rate = 44100\n"
                              "          audio.channels = 1\n"
                              "          audio.position = [ MONO ]\n"
                              "      }\n"
                              "    }\n"
                              "]\n");
        // No Bluetooth, cameras or sound cards here, and nothing that waits
        // on a system bus: only what links streams to the sink.
        writeFile(home / ".config/wireplumber/bluetooth.lua.d/90-enable-all.lua", "-- no Bluetooth here\n");
        writeFile(home / ".config/wireplumber/main.lua.d/90-enable-all.lua",
                  "load_module(\"metadata\")\n"
                  "default_access.enable()\n"
                  "device_defaults.enable()\n"
                  "stream_defaults.enable()\n"
                  "load_script(\"intended-roles.lua\")\n");
        soundHelpers_.push_back(spawnService(
            "dbus-session", {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus.string()},
            env));
        if (!waitUntil([&] { return fs::exists(bus); }, Millis(10000), Millis(5)))
            throw std::runtime_error("the session bus did not come up; log:\n" + detail::tail(logDir() / "dbus-session.log"));
        soundHelpers_.push_back(spawnService("pipewire", {"pipewire"}, env));
        soundHelpers_.push_back(spawnService("wireplumber", {"wireplumber"}, env));
    }
    const std::string name = ++soundStarts_ == 1 ? "pipewire-pulse" : "pipewire-pulse-" + std::to_string(soundStarts_);
    sound_ = spawnService(name, {"pipewire-pulse"}, env);
    // Up once its socket answers and it offers the sink's monitor.
    const std::string sources = "pactl -s " + pulseServer_ + " list short sources 2>/dev/null";
    if (!waitUntil([&] { return output(sources).find(std::string(sinkName) + ".monitor") != std::string::npos; },
                   Millis(10000), Millis(20)))
        throw std::runtime_error("PipeWire offers no " + std::string(sinkName) + " sink; pactl says:\n" +
                                 output(sources) + "logs:\n" + detail::tail(logDir() / "pipewire.log") + "\n" +
                                 detail::tail(logDir() / "wireplumber.log") + "\n" +
                                 detail::tail(logDir() / (name + ".log")));
}

void Rig::startSoundAgain()
{
    if (sound_ > 0)
        throw std::logic_error("startSoundAgain: a sound server still runs");
    recorder_.reset();
    startSound();
    startRecorder();
}

// Records the sink, and has it run at the pace the recorder asks for.
void Rig::startRecorder()
{
    recorder_ = std::make_unique<Recorder>(pulseServer_, std::string(sinkName) + ".monitor");
    recorder_->restartSink(sinkName);
    long last = -1;
    const bool low = waitUntil([&] {
        auto l = recorder_->sinkLatencyUsec(sinkName);
        last = l ? *l : -1;
        return l && *l < 30000;
    }, Millis(10000), Millis(20));
    if (!low)
        throw std::runtime_error("sink latency stays at " + std::to_string(last) + " us");
}

// ---------------------------------------------------------------------------

Program::Program(const Rig& rig, std::vector<std::string> argv, ProgramOptions options)
{
    if (argv.empty())
        throw std::invalid_argument("Program: empty argv");
    static std::atomic<int> counter{0};
    std::string base = options.logName.empty() ? fs::path(argv[0]).filename().string() : options.logName;
    base = safeName(base) + "-" + std::to_string(++counter);
    detail::SpawnRequest req;
    req.argv = std::move(argv);
    req.env = rig.env();
    for (auto& [k, v] : options.setEnv)
        req.env[k] = v;
    for (auto& k : options.unsetEnv)
        req.env.erase(k);
    req.stdoutPath = rig.logDir() / (base + ".stdout");
    req.stderrPath = rig.logDir() / (base + ".stderr");
    req.workingDirectory = options.workingDirectory.empty() ? rig.dir() : options.workingDirectory;
    req.coreDumps = options.coreDumps;
    stdoutPath_ = req.stdoutPath;
    stderrPath_ = req.stderrPath;
    pid_ = detail::spawn(req, &execTime_);
}

Program::~Program()
{
    if (!status_)
        kill();
}

bool Program::running()
{
    if (status_)
        return false;
    if (auto s = detail::tryReap(pid_))
        status_ = detail::shellStatus(*s);
    return !status_;
}

std::optional<int> Program::waitExit(Millis timeout)
{
    if (!status_) {
        if (auto s = detail::waitReap(pid_, timeout))
            status_ = detail::shellStatus(*s);
    }
    return status_;
}

std::optional<int> Program::kill(int signal)
{
    if (!status_)
        status_ = detail::shellStatus(detail::terminate(pid_, Millis(3000), signal));
    return status_;
}

std::string Program::stdoutText() const
{
    return detail::readFile(stdoutPath_);
}

std::string Program::stderrText() const
{
    return detail::readFile(stderrPath_);
}

}  // namespace rig
