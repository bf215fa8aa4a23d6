#include "rig.h"

#include "process.h"


#include <fcntl.h>
#include <signal.h>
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

// The X server tells which display it took through -displayfd.
std::string readDisplayNumber(int fd, pid_t server, const fs::path& log)
{
    std::string text;
    auto deadline = Clock::now() + Millis(15000);
    while (text.find('\n') == std::string::npos) {
        if (Clock::now() > deadline)
            throw std::runtime_error("Xvfb did not report its display; log:\n" + detail::tail(log));
        if (!detail::isLiveChild(server) || detail::tryReap(server))
            throw std::runtime_error("Xvfb exited at start; log:\n" + detail::tail(log));
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buf[32];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                text.append(buf, std::size_t(n));
        }
    }
    return ":" + text.substr(0, text.find('\n'));
}

}  // namespace

// ---------------------------------------------------------------------------

Rig::Rig(RigOptions options) : options_(options)
{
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

        // The sound server needs no display: start it first so it comes up
        // while the X side does.
        if (options_.sound)
            startSound();
        startX();
        desktop_ = std::make_unique<Desktop>(display_);
        stage("X server");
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
    // No session bus here: point at one that does not exist so nothing tries
    // to reach the user's or autolaunch one.
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (dir_ / "no-session-bus").string();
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
    for (pid_t p : {xserver_, wm_, panel_, sound_})
        if (p > 0)
            pids.push_back(p);
    pids.insert(pids.end(), soundHelpers_.begin(), soundHelpers_.end());
    return pids;
}

void Rig::startX()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    Environment env = serviceEnv();
    env.erase("DISPLAY");
    try {
        xserver_ = spawnService("xvfb",
                                {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten",
                                 "tcp", "-noreset"},
                                env, fds[1]);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    try {
        display_ = readDisplayNumber(fds[0], xserver_, logDir() / "xvfb.log");
    } catch (...) {
        ::close(fds[0]);
        throw;
    }
    ::close(fds[0]);
}

void Rig::startWindowManager()
{
    wm_ = spawnService("openbox", {"openbox", "--sm-disable"}, serviceEnv());
    bool ok = waitUntil([&] {
        if (detail::tryReap(wm_))
            throw std::runtime_error("openbox exited at start; log:\n" +
                                     detail::tail(logDir() / "openbox.log"));
        return desktop_->selectionOwner("WM_S0").has_value();
    }, Millis(10000));
    if (!ok)
        throw std::runtime_error("openbox did not take WM_S0; log:\n" + detail::tail(logDir() / "openbox.log"));
}

void Rig::startPanel()
{
    if (panel_ > 0)
        return;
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
