// Grumpel on a broken session: a session bus that is stopped, deaf or
// missing, a standard error whose reader has gone, a sound server that
// stalls past libpulse's request timeout, a screen too small for the
// window's place, and a window system that cannot start. The program comes
// up and stays whole, leaves nothing behind, and says only its own lines.
#include "rig/process.h"
#include "grumpel/suite.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using rig::Clock;
using rig::Millis;

namespace {

// The processes, other than the rig's own services and this test, whose
// environment holds `needle` (the rig's DISPLAY=, say).
std::vector<pid_t> processesWith(const std::string& needle, const std::vector<pid_t>& except)
{
    std::vector<pid_t> found = rig::processesWithVariable(needle);
    std::erase_if(found, [&](pid_t pid) { return std::find(except.begin(), except.end(), pid) != except.end(); });
    return found;
}

// Every line of the program's standard error is one of its own.
::testing::AssertionResult onlyOwnLines(const std::string& err)
{
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Grumpel: ", 0) != 0)
            return ::testing::AssertionFailure() << "not the program's own line: " << line << "\nin: " << err;
    return ::testing::AssertionSuccess();
}

// A Unix socket that takes connections and never says a word: the kernel
// queues them, and nobody reads.
class DeafSocket {
public:
    explicit DeafSocket(const std::filesystem::path& path) : path_(path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
            throw std::runtime_error("cannot listen on " + path.string());
    }
    ~DeafSocket()
    {
        ::close(fd_);
        std::filesystem::remove(path_);
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

class BrokenSession : public grumpel::RigSuite {};

}  // namespace

// Whatever the session bus does, the window comes up within moments: no
// later than on a bus that answers, but for the half second the program
// gives a bus to answer. Where the bus is there and does not answer, the
// program says so and docks its icon in the XEmbed tray all the same; where
// there is none, nothing is started on its behalf (libdbus would start a
// bus of its own, which would outlive the program).
TEST_F(BrokenSession, TheWindowComesUpWhateverTheSessionBusDoes)
{
    const std::filesystem::path dir = r().dir();
    // The program's start on a bus that answers (a daemon of the test's
    // own), taken again before each case so that both starts meet the same
    // load: the bound is that start, the probe's half second, and a margin
    // for the difference between two starts under a parallel suite.
    constexpr double kProbe = 0.5, kMargin = 0.4;
    const auto healthySocket = dir / "healthy-bus";
    rig::Program healthy(r(), {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                               "--address=unix:path=" + healthySocket.string()});
    ASSERT_TRUE(rig::waitUntil([&] { return std::filesystem::exists(healthySocket); }, 10s)) << "no healthy bus";
    auto startOnHealthyBus = [&]() -> std::optional<double> {
        rig::ProgramOptions options;
        options.setEnv["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + healthySocket.string();
        auto run = grumpel::start(r(), options);
        if (!run.window)
            return std::nullopt;
        const double took = rig::seconds(run.mapped - run.program->execTime());
        // It said nothing of the bus, which it would have waited for.
        EXPECT_EQ(run.program->stderrText(), "") << "on a bus that answers";
        run.program->kill();
        return took;
    };
    struct Case {
        const char* name;
        std::function<std::string()> address;  // what DBUS_SESSION_BUS_ADDRESS is; empty: unset
        bool said;                              // a line says the bus does not answer
    };
    // A bus daemon of the test's own, stopped where it stands.
    std::unique_ptr<rig::Program> bus;
    std::unique_ptr<DeafSocket> deaf;
    const std::vector<Case> cases = {
        {"a stopped bus", [&] {
             const auto socket = dir / "stopped-bus";
             bus = std::make_unique<rig::Program>(
                 r(), std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                               "--address=unix:path=" + socket.string()});
             EXPECT_TRUE(rig::waitUntil([&] { return std::filesystem::exists(socket); }, 10s)) << "no bus";
             ::kill(bus->pid(), SIGSTOP);
             return "unix:path=" + socket.string();
         }, true},
        {"a socket that never answers", [&] {
             deaf = std::make_unique<DeafSocket>(dir / "deaf-bus");
             return "unix:path=" + (dir / "deaf-bus").string();
         }, true},
        {"no bus at all", [] { return std::string(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string address = c.address();
        const auto reference = startOnHealthyBus();
        ASSERT_TRUE(reference) << "no window on a bus that answers";
        rig::ProgramOptions options;
        if (address.empty())
            options.unsetEnv.push_back("DBUS_SESSION_BUS_ADDRESS");
        else
            options.setEnv["DBUS_SESSION_BUS_ADDRESS"] = address;
        auto run = grumpel::start(r(), options);
        ASSERT_TRUE(run.window);
        const double took = rig::seconds(run.mapped - run.program->execTime());
        std::cout << "[start] " << c.name << ": " << took * 1000 << " ms, on a bus that answers "
                  << *reference * 1000 << " ms\n";
        EXPECT_LT(took, *reference + kProbe + kMargin) << "the window waited for the bus";
        EXPECT_TRUE(grumpel::waitIcon(r(), run.program->pid())) << "no icon in the XEmbed tray";
        // Its menu works, and its window takes a line.
        const auto g = desk().geometry(run.window);
        ASSERT_TRUE(g);
        const auto clicked = Clock::now();
        grumpel::rightClick(r(), g->center());
        ASSERT_TRUE(grumpel::waitMenu(r(), run, clicked)) << "no menu";
        desk().key("Escape");
        const std::string err = run.program->stderrText();
        const bool said = err.find("the session bus at " + address + " does not answer") != std::string::npos;
        EXPECT_EQ(said, c.said) << err;
        EXPECT_TRUE(onlyOwnLines(err));
        run.program->kill();
        // Nothing of it stays, a bus among it: no process of this rig's
        // session (its private home, which the program's children inherit;
        // a display number comes round again for the next rig, and with it
        // what another's desktop may still be ending) but the rig's own.
        std::vector<pid_t> left;
        std::vector<pid_t> ours = r().servicePids();
        ours.push_back(healthy.pid());
        if (bus)
            ours.push_back(bus->pid());
        const std::string home = "HOME=" + (r().dir() / "home").string();
        EXPECT_TRUE(rig::waitUntil([&] { return (left = processesWith(home, ours)).empty(); }, 3s))
            << left.size() << " processes left, the first " << left.front();
    }
    if (bus) {
        ::kill(bus->pid(), SIGCONT);
        bus->kill();
    }
}

// A standard error whose reader has gone (a launcher's log that died): the
// program's lines are dropped, and the program comes up and works.
TEST_F(BrokenSession, AStandardErrorWhoseReaderHasGoneEndsNothing)
{
    // The pipe's reader ends before the program starts; no sound server
    // answers, so the first line comes at once.
    rig::ProgramOptions options;
    options.setEnv["PULSE_SERVER"] = "unix:" + (r().dir() / "no-sound-here").string();
    grumpel::Running run;
    run.program = std::make_unique<rig::Program>(
        r(), std::vector<std::string>{"bash", "-c", "exec 3> >(exit 0); sleep 0.3; exec \"$0\" 2>&3 3>&-",
                                      grumpel::executable()},
        options);
    const auto w = desk().waitMapped([&](rig::WindowId id) { return desk().title(id) == "Grumpel Says..."; }, 10s);
    ASSERT_TRUE(w) << "no window";
    run.window = w->window;
    EXPECT_TRUE(run.program->running());
    // A waiting line and the retort, each with lines that go nowhere.
    const auto g = desk().geometry(run.window);
    ASSERT_TRUE(g);
    for (const auto& path : std::vector<std::vector<std::string>>{{"Comebacks", "Ow, That Hurts..."}, {"Exit"}}) {
        const auto clicked = Clock::now();
        grumpel::rightClick(r(), g->center());
        ASSERT_TRUE(grumpel::waitMenu(r(), run, clicked, 5s)) << "no menu";
        grumpel::choose(r(), path);
        // Its length and a little more: running all the while.
        EXPECT_TRUE(rig::holdsFor([&] { return run.program->running(); }, 2500ms));
    }
    const auto clicked = Clock::now();
    grumpel::rightClick(r(), g->center());
    ASSERT_TRUE(grumpel::waitMenu(r(), run, clicked, 5s));
    grumpel::choose(r(), {"Exit"});
    EXPECT_EQ(run.program->waitExit(5s), 0) << "it did not end as the second Exit ends it";
}

// A window whose place would put it outside the work area of its screen (a
// scaled one here, 427 by 267 of Qt's pixels) is moved just enough to lie
// wholly in it.
TEST_F(BrokenSession, AScreenTooSmallForThePlaceStillShowsTheWholeWindow)
{
    rig::ProgramOptions options;
    options.setEnv["QT_SCALE_FACTOR"] = "3";
    auto run = grumpel::start(r(), options);
    ASSERT_TRUE(run.window);
    const rig::Rect area = desk().workArea();
    std::optional<rig::Rect> frame;
    ASSERT_TRUE(rig::waitUntil([&] {
        frame = grumpel::framed(r(), run.window);
        return frame && desk().isViewable(run.window);
    }, 3s));
    EXPECT_GE(frame->x, area.x);
    EXPECT_GE(frame->y, area.y);
    EXPECT_LE(frame->x + frame->width, area.x + area.width) << "the frame goes past the work area's right edge";
    EXPECT_LE(frame->y + frame->height, area.y + area.height) << "the frame goes past the work area's bottom";
    // Just enough: against the right and bottom edges, within a pixel of
    // the scaling's rounding.
    EXPECT_GE(frame->x + frame->width, area.x + area.width - 4);
    EXPECT_GE(frame->y + frame->height, area.y + area.height - 4);
    EXPECT_TRUE(onlyOwnLines(run.program->stderrText()));
}

// A sound server's cookie that is no file (a FIFO nobody writes, which
// libpulse would wait on for ever while it reads it) is as good as no sound
// server: one line says so at once, the greeting is not heard, a waiting
// line still holds the program for its length, and the program ends as
// asked.
TEST_F(BrokenSession, ACookieThatIsNoFileTurnsSoundOffAndHoldsNothingUp)
{
    const auto fifo = r().dir() / "cookie-fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    rig::ProgramOptions options;
    options.setEnv["PULSE_COOKIE"] = fifo.string();
    auto run = grumpel::start(r(), options);
    ASSERT_TRUE(run.window);
    const std::string said = "Grumpel: no sound server answered (the cookie file " + fifo.string() +
                             " that PULSE_COOKIE names is not a regular file); sound is off\n";
    EXPECT_TRUE(rig::waitUntil([&] { return run.program->stderrText() == said; }, 2s))
        << "said: " << run.program->stderrText();
    EXPECT_FALSE(r().recorder().waitSoundAfter(run.program->execTime(), 1500ms)) << "something was heard";
    // "Ow, That Hurts..." holds the program for its 1.72 s all the same.
    const auto g = desk().geometry(run.window);
    ASSERT_TRUE(g);
    const auto clicked = Clock::now();
    grumpel::rightClick(r(), g->center());
    ASSERT_TRUE(grumpel::waitMenu(r(), run, clicked));
    grumpel::choose(r(), {"Comebacks", "Ow, That Hurts..."});
    desk().sync();
    const auto chosen = Clock::now();
    ASSERT_TRUE(grumpel::waitPortrait(r(), run.window, grumpel::portrait("SHOUTING"), 1500ms)) << "no shouting face";
    const auto rested = grumpel::waitPortrait(r(), run.window, grumpel::portrait("RESTING"), 5s);
    ASSERT_TRUE(rested) << "the face did not rest";
    const double held = rig::seconds(*rested - chosen), length = grumpel::clip("BUTTLICK").seconds();
    EXPECT_GT(held, length - 0.1);
    EXPECT_LT(held, length + 0.5);
    EXPECT_EQ(run.program->kill(SIGTERM), 128 + SIGTERM);
    EXPECT_EQ(run.program->stderrText(), said);
}

// A window system that cannot start is named, in one line of the program's
// own, with its cause.
TEST_F(BrokenSession, AWindowSystemThatCannotStartIsNamedWithItsCause)
{
    struct Case {
        const char* name;
        rig::Environment set;
        std::vector<std::string> unset;
        const char* line;
    };
    const Case cases[] = {
        {"Wayland asked for, no display at all", {{"QT_QPA_PLATFORM", "wayland"}}, {"DISPLAY", "WAYLAND_DISPLAY"},
         "Grumpel: cannot open display: DISPLAY is not set\n"},
        {"Wayland asked for, a Wayland session without XWayland",
         {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-grumpel-test"}}, {"DISPLAY"},
         "Grumpel: this Wayland session offers no X display (DISPLAY is not set); Grumpel needs XWayland to place its "
         "window and read the pointer\n"},
        {"a Qt platform that does not exist", {{"QT_QPA_PLATFORM", "nowhere"}}, {},
         "Grumpel: cannot start Qt's nowhere platform (QT_QPA_PLATFORM): Could not find the Qt platform plugin "
         "\"nowhere\" in \"\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig::ProgramOptions options;
        options.setEnv = c.set;
        options.unsetEnv = c.unset;
        rig::Program run(r(), {grumpel::executable()}, options);
        EXPECT_EQ(run.waitExit(10s), 1);
        EXPECT_EQ(run.stderrText(), c.line);
    }
}

namespace {

// The program's streams on the sound server: its sink inputs, as a volume
// mixer lists them.
int streamsOnServer(rig::Rig& r)
{
    const std::string command = "pactl -s " + r.pulseServer() + " list sink-inputs 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    int n = 0;
    for (auto at = out.find("application.name = \"Grumpel\""); at != std::string::npos;
         at = out.find("application.name = \"Grumpel\"", at + 1))
        ++n;
    return n;
}

class LongStall : public ::testing::TestWithParam<rig::SoundServer> {};

}  // namespace

// A sound server that stalls longer than libpulse waits for an answer (30
// s), with lines chosen meanwhile: once it runs again, the program owns no
// stream of the lines that are over, and the next line is heard.
TEST_P(LongStall, LeavesNoStreamsOnTheServerAndTheNextLineIsHeard)
{
    rig::Rig r(rig::RigOptions{.soundServer = GetParam()});
    auto run = grumpel::start(r);
    ASSERT_TRUE(run.window);
    const auto g = r.desktop().geometry(run.window);
    ASSERT_TRUE(g);
    const rig::Point corner{g->x + g->width - 3, g->y + g->height - 3};
    auto chooseLine = [&](const std::vector<std::string>& path) {
        const auto clicked = Clock::now();
        grumpel::rightClick(r, corner);
        if (!grumpel::waitMenu(r, run, clicked, 5s))
            return false;
        grumpel::choose(r, path);
        r.desktop().sync();
        return true;
    };
    ASSERT_TRUE(r.recorder().waitSilence(run.mapped, 300ms, 15s)) << "the greeting did not end";

    r.stopSound();
    const auto stalled = Clock::now();
    // Three background lines: one at once, one halfway, and one after the
    // first one's stream has timed out.
    for (const auto at : {1s, 16s, 32s}) {
        std::this_thread::sleep_until(stalled + at);
        ASSERT_TRUE(chooseLine({"KickAss", "KickAss1"})) << "no menu " << at.count() << " s into the stall";
    }
    std::this_thread::sleep_until(stalled + 35s);
    r.continueSound();
    const auto continued = Clock::now();
    // The server takes up what it was asked meanwhile, and may make a
    // stream late: none is to stay, in the 3 s after it went on.
    const auto none = [&] { return streamsOnServer(r) == 0; };
    EXPECT_TRUE(rig::waitUntil(none, 3s) &&
                rig::holdsFor(none, std::chrono::ceil<Millis>(continued + 3s - Clock::now())))
        << "streams of lines that are over stay on the server";

    const auto chosen = Clock::now();
    ASSERT_TRUE(chooseLine({"KickAss", "KickAss4"}));
    EXPECT_GT(grumpel::clipScore(r, "KICKASS4", chosen, 3000ms), 0.9) << "the next line was not heard";
    EXPECT_LE(streamsOnServer(r), 1);
    EXPECT_TRUE(onlyOwnLines(run.program->stderrText()));
}

INSTANTIATE_TEST_SUITE_P(Servers, LongStall, ::testing::Values(rig::SoundServer::PulseAudio, rig::SoundServer::PipeWire),
                         [](const auto& info) {
                             return std::string(info.param == rig::SoundServer::PipeWire ? "PipeWire" : "PulseAudio");
                         });
