// The sound service, the process of the program's own that plays its clips,
// from outside: what ps says it is, what each of the two processes has
// loaded, that a service which dies is followed by another with the next
// line heard, and that it ends with the program by any road, leaving nothing.
#include "grumpel/suite.h"

#include <gtest/gtest.h>

#include <QImage>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using rig::Clock;

namespace {

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What `ps -o FIELD=` says of a process.
std::string ps(pid_t pid, const char* field)
{
    const std::string command = "ps -o " + std::string(field) + "= -p " + std::to_string(pid) + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

bool maps(pid_t pid, const std::string& library)
{
    return readFile("/proc/" + std::to_string(pid) + "/maps").find(library) != std::string::npos;
}

bool exists(pid_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

class SoundServiceProcess : public grumpel::RigSuite {};

}  // namespace

// ps and top show the service for what it is, and each process has loaded
// its own part: the program Qt and no sound library, the service libpulse
// and libsndfile and nothing of Qt. That the service carries no Qt also
// says that it was started before Qt was loaded, so that the greeting,
// which it plays, is under way while the window system comes up.
TEST_F(SoundServiceProcess, IsNamedForWhatItIsAndAloneCarriesTheSoundLibraries)
{
    auto run = grumpel::start(r());
    ASSERT_TRUE(run.window);
    const auto service = grumpel::soundServiceOf(run.program->pid());
    ASSERT_TRUE(service) << "no sound service beside the program";
    EXPECT_EQ(ps(*service, "comm"), "grumpel-sound");
    EXPECT_EQ(ps(*service, "args"), "grumpel-sound");
    ASSERT_TRUE(r().recorder().waitSoundAfter(run.program->execTime(), 5s)) << "no greeting";
    const pid_t program = run.program->pid();
    EXPECT_TRUE(maps(program, "libQt6Widgets"));
    EXPECT_FALSE(maps(program, "libpulse")) << "the program loaded a sound library";
    EXPECT_FALSE(maps(program, "libsndfile")) << "the program loaded a sound library";
    EXPECT_TRUE(maps(*service, "libpulse"));
    EXPECT_TRUE(maps(*service, "libsndfile"));
    EXPECT_FALSE(maps(*service, "libQt6")) << "the service was started after Qt was loaded";
}

// Killed while nothing plays, the service is reaped at once (no zombie
// stays), the program says so once, and the next line is heard on a new
// one, which is just as it was.
TEST_F(SoundServiceProcess, OneThatDiesIsFollowedByAnotherAndTheNextLineIsHeard)
{
    auto run = grumpel::start(r());
    ASSERT_TRUE(run.window);
    ASSERT_TRUE(r().recorder().waitSilence(run.mapped, 300ms, 15s)) << "the greeting did not end";
    const auto first = grumpel::soundServiceOf(run.program->pid());
    ASSERT_TRUE(first);
    ::kill(*first, SIGKILL);
    const std::string said = "Grumpel: the sound service ended (killed by SIGKILL); a new one takes its place\n";
    EXPECT_TRUE(rig::waitUntil([&] { return run.program->stderrText() == said; }, 3s)) << run.program->stderrText();
    EXPECT_TRUE(rig::waitUntil([&] { return !exists(*first); }, 3s)) << "the dead service was not reaped";

    const auto g = desk().geometry(run.window);
    ASSERT_TRUE(g);
    for (const char* line : {"KickAss1", "KickAss2"}) {
        SCOPED_TRACE(line);
        const auto clicked = Clock::now();
        grumpel::rightClick(r(), {g->x + g->width - 3, g->y + g->height - 3});
        ASSERT_TRUE(grumpel::waitMenu(r(), run, clicked));
        const auto chosen = Clock::now();
        grumpel::choose(r(), {"KickAss", line});
        std::string upper = line;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        EXPECT_GT(grumpel::clipScore(r(), upper, chosen, 2500ms), 0.9) << "not heard";
    }
    const auto second = grumpel::soundServiceOf(run.program->pid());
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    EXPECT_EQ(ps(*second, "comm"), "grumpel-sound");
    EXPECT_EQ(ps(*second, "args"), "grumpel-sound");
    EXPECT_FALSE(maps(*second, "libQt6")) << "the new service carries the program's Qt";
    EXPECT_EQ(run.program->stderrText(), said) << "said more than once, or more";
}

// The service ends at once with the program, whichever way the program
// ends: killed outright, or by its second Exit. Orphans come to this test
// (a subreaper, as a session manager is), so a service left behind, or left
// unreaped, would show here.
TEST_F(SoundServiceProcess, EndsWithTheProgramByAnyRoad)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Road {
        const char* name;
        std::function<void(grumpel::Running&)> end;
        bool orphaned;  // the service outlives its parent, if only for a moment
    };
    const std::vector<Road> roads = {
        {"SIGKILL", [](grumpel::Running& run) { run.program->kill(SIGKILL); }, true},
        {"the second Exit", [&](grumpel::Running& run) {
             const auto g = desk().geometry(run.window);
             ASSERT_TRUE(g);
             // The second asked for while the first's retort holds the
             // program: its menu opens once the retort has played.
             for (int exit = 0; exit < 2; ++exit) {
                 const auto clicked = Clock::now();
                 grumpel::rightClick(r(), g->center());
                 ASSERT_TRUE(grumpel::waitMenu(r(), run, clicked, 5s));
                 grumpel::choose(r(), {"Exit"});
             }
             EXPECT_EQ(run.program->waitExit(5s), 0);
         }, false},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        auto run = grumpel::start(r());
        ASSERT_TRUE(run.window);
        const auto service = grumpel::soundServiceOf(run.program->pid());
        ASSERT_TRUE(service);
        road.end(run);
        // An orphan is this test's child now: it must end at once and be
        // reaped here; the program's own end reaps its service itself.
        int status = 0;
        const bool ended = rig::waitUntil([&] { return ::waitpid(*service, &status, WNOHANG) == *service || !exists(*service); }, 2s);
        EXPECT_TRUE(ended) << "the service is still there";
        EXPECT_FALSE(exists(*service)) << "the service is left as a zombie";
        if (!road.orphaned) {
            EXPECT_EQ(::waitpid(*service, &status, WNOHANG), -1) << "the program left its service for another to reap";
        }
    }
}

// Lines chosen while the service was held up (stopped here, as a loaded
// machine or a debugger may) are not all played once it goes on: a new line
// replaces the one playing, so only the last one chosen may be heard, and a
// waiting line whose time has passed is not played after the face has
// rested. Each waiting line holds the program for its length meanwhile.
// Ending on a background line, that line is heard alone; ending on a waiting
// line, nothing is.
TEST_F(SoundServiceProcess, LinesChosenWhileItIsHeldUpAreNotPlayedLaterButTheLastOne)
{
    auto run = grumpel::start(r());
    ASSERT_TRUE(run.window);
    ASSERT_TRUE(r().recorder().waitSilence(run.mapped, 300ms, 15s)) << "the greeting did not end";
    const auto service = grumpel::soundServiceOf(run.program->pid());
    ASSERT_TRUE(service);
    const auto g = desk().geometry(run.window);
    ASSERT_TRUE(g);
    const QImage resting = grumpel::portrait("RESTING");
    auto& rec = r().recorder();
    struct Chosen {
        std::vector<std::string> path;
        const char* clip;
    };
    struct Row {
        const char* name;
        std::vector<Chosen> chosen;
        bool lastHeard;  // the last line chosen is a background one
    };
    const Row rows[] = {
        {"ending on a background line",
         {{{"Comebacks", "Ow, That Hurts..."}, "BUTTLICK"},
          {{"Comebacks", "Sonnofa..."}, "SOB1"},
          {{"Comebacks", "I'm not Fat..."}, "BIGBONE"},
          {{"KickAss", "KickAss1"}, "KICKASS1"}},
         true},
        {"ending on a waiting line",
         {{{"KickAss", "KickAss1"}, "KICKASS1"}, {{"Comebacks", "Ow, That Hurts..."}, "BUTTLICK"}},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(::kill(*service, SIGSTOP), 0);
        for (const Chosen& line : row.chosen) {
            SCOPED_TRACE(line.clip);
            // A waiting line holds the program meanwhile: the menu opens
            // again once its length has passed.
            const auto clicked = Clock::now();
            grumpel::rightClick(r(), {g->x + g->width - 3, g->y + g->height - 3});
            ASSERT_TRUE(grumpel::waitMenu(r(), run, clicked, 5s)) << "no menu";
            grumpel::choose(r(), line.path);
            desk().sync();
        }
        ASSERT_TRUE(grumpel::waitPortrait(r(), run.window, resting, 5s)) << "the face did not rest";
        const auto resumed = Clock::now();
        ASSERT_EQ(::kill(*service, SIGCONT), 0);
        const Chosen& last = row.chosen.back();
        if (row.lastHeard) {
            EXPECT_GT(grumpel::clipScore(r(), last.clip, resumed, 2500ms), 0.9) << "the last line was not heard";
        }
        // Nothing else in the seconds after it went on (the stale lines
        // together would have taken up to 5.5 s).
        ASSERT_TRUE(rig::waitUntil([&] { return rec.latest() >= resumed + 6s; }, 10s)) << "the recording stalls";
        double heard = 0;
        for (const auto& span : rec.soundSpans(resumed, resumed + 6s, 0.02f, 20ms))
            heard += span.seconds();
        const double allowed = row.lastHeard ? grumpel::clip(last.clip).seconds() : 0.0;
        std::cout << "[service] " << row.name << ": " << heard * 1000 << " ms of sound after it went on, "
                  << allowed * 1000 << " ms allowed\n";
        EXPECT_LT(heard, allowed + 0.3) << "more was played than the last background line";
        for (std::size_t i = 0; i + (row.lastHeard ? 1 : 0) < row.chosen.size(); ++i) {
            EXPECT_LT(grumpel::clipScore(r(), row.chosen[i].clip, resumed, 6s), 0.5)
                << row.chosen[i].clip << " was played after all";
        }
    }
    EXPECT_EQ(run.program->stderrText(), "");
}

// Qt is loaded late so that the greeting is under way before it: the program
// hands the greeting to its service before it opens its Qt part. strace
// shows the order of the two in the program's main thread, which asks for
// both: the first request on the service's socket, then the library. (With
// -D strace traces from beside the program, which keeps its own PID, as the
// rig finds its windows by.)
TEST_F(SoundServiceProcess, TheGreetingIsAskedForBeforeQtIsLoaded)
{
    const auto log = r().dir() / "program.strace";
    auto run = grumpel::start(r(), {"strace", "-D", "-o", log.string(), "-e", "trace=openat,sendto", grumpel::executable()});
    ASSERT_TRUE(run.window);
    ASSERT_TRUE(r().recorder().waitSoundAfter(run.program->execTime(), 5s)) << "no greeting";
    // strace may hold its lines a moment before they reach the file.
    int request = 0, qt = 0;
    rig::waitUntil([&] {
        std::istringstream in(readFile(log));
        std::string line;
        request = qt = 0;
        for (int n = 1; std::getline(in, line); ++n) {
            if (!request && line.starts_with("sendto(") && line.find("MSG_DONTWAIT|MSG_NOSIGNAL") != std::string::npos)
                request = n;
            if (!qt && line.starts_with("openat(") && line.find("/libgrumpel-qt.so\"") != std::string::npos)
                qt = n;
        }
        return request > 0 && qt > 0;
    }, 3s);
    ASSERT_GT(qt, 0) << "the program's Qt part was not seen opened\n" << readFile(log);
    ASSERT_GT(request, 0) << "no request reached the sound service\n" << readFile(log);
    EXPECT_LT(request, qt) << "the greeting was asked for only after Qt was loaded\n" << readFile(log);
}
