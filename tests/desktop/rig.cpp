#include "rig.h"

#include "process.h"


#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#ifndef RIG_TINT2RC
#error "RIG_TINT2RC must name the panel configuration"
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

}  // namespace

// ---------------------------------------------------------------------------

Rig::Rig(RigOptions options) : options_(options)
{
    // KWin's shortcuts answer only through the session bus.
    if (options_.windowManager && options_.wm == WindowManager::KWin)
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
            save(desktop_->grab(), safeName(std::string(info->test_suite_name()) + "." + info->name()) +
                                       "-at-failure");
        }
    } catch (...) {
    }
    stopAll();
}

void Rig::stopAll()
{
    recorder_.reset();
    desktop_.reset();
    stopService(panel_);
    stopService(wm_);
    stopService(xserver_);
    stopService(sound_);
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
    for (pid_t p : {xserver_, wm_, panel_, sound_, bus_})
        if (p > 0)
            pids.push_back(p);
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
    switch (options_.wm) {
    case WindowManager::Openbox:
        name = "openbox";
        argv = {"openbox", "--sm-disable"};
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
    Environment env = serviceEnv();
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
}

void Rig::startPanel()
{
    if (panel_ > 0)
        return;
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

void Rig::stopPanel()
{
    stopService(panel_);
    // The tray selection goes with the panel's X connection; wait for the
    // server to have noticed, so a following startPanel() is a real restart.
    waitUntil([&] { return !desktop_->selectionOwner("_NET_SYSTEM_TRAY_S0").has_value(); }, Millis(5000));
}

void Rig::startSound()
{
    Environment env = serviceEnv();
    env.erase("DISPLAY");
    env.erase("PULSE_SERVER");
    const fs::path socket = dir_ / "pulse.sock";
    sound_ = spawnService(
        "pulseaudio",
        {"pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
         "--disallow-exit", "--log-level=notice",
         "--log-target=file:" + (logDir() / "pulseaudio-server.log").string(),
         "-L", "module-native-protocol-unix socket=" + socket.string() + " auth-anonymous=1",
         "-L", std::string("module-null-sink sink_name=") + sinkName + " rate=44100 channels=1"},
        env);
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
