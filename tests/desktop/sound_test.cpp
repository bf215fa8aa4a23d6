// Grumpel while its sound server fails for real: stopped (SIGSTOP) in the
// middle of a waiting line, killed in the middle of one, and killed and
// started again on the same socket; and while its own sound service, the
// process that plays its clips, is stopped or killed in the middle of one. A waiting line holds the program, with
// the shouting face, for its clip's length and at most a quarter second
// more, whatever the server does; after the server goes on, or a new one
// answers, the next line is heard on it; stderr says once that the
// connection was lost and once that sound is back.
//
// Each scenario is a row of one table, and runs on PulseAudio and on
// PipeWire's server for the PulseAudio protocol, as desktops run it (the
// faults are made to that server; PipeWire itself goes on).
#include "grumpel/suite.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using rig::Clock;
using rig::Millis;
using rig::TimePoint;

namespace {

// What the program allows itself past a waiting clip's length for the
// server to finish it.
constexpr Millis kMargin{250};
// What it takes the program to handle a key or a click and to open its menu
// once it is free again, with room for a busy machine.
constexpr Millis kReaction{500};

double ms(Clock::duration d) { return rig::seconds(d) * 1000.0; }

Clock::duration length(const rig::Clip& clip)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(clip.seconds()));
}

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

const std::string kLost = "Grumpel: the connection to the sound server was lost (Connection terminated); sound is off\n";
const std::string kBack = "Grumpel: the sound server answered; sound is back on\n";
const std::string kServiceEnded = "Grumpel: the sound service ended (killed by SIGKILL); a new one takes its place\n";

using Path = std::vector<std::string>;

// A line of the menu and the clip it plays.
struct Line {
    Path path;
    const char* clip;
};

enum class Fault {
    Stop,               // SIGSTOP, and SIGCONT once the program has been seen through it
    Kill,               // SIGKILL, and no server after it
    KillAndStartAgain,  // SIGKILL, and a new server on the same socket
    StopService,        // the program's sound service, as Stop
    KillService,        // the program's sound service, SIGKILL: the program starts another
};

// One way the server fails, and what the program must do about it.
struct Scenario {
    const char* name;  // the test's
    Fault fault;
    // The waiting line the fault comes in the middle of, `into` it; none: it
    // comes with nothing playing, once the greeting has been heard. A right
    // click `clickAfter` the fault is answered once the line's length has
    // passed, and no sooner, and the shouting face is held until then;
    // looked for up to `within`.
    std::optional<Line> waiting;
    Millis into{0}, clickAfter{0}, within{0};
    // Chosen after the fault, while there is no server: silent.
    std::optional<Path> whileGone;
    // Chosen once the server is back, one a round: heard on it.
    std::vector<Line> next;
    int rounds = 1;
    // What the program says on seeing the fault, before it goes on; none:
    // nothing (a stopped one is not seen).
    std::optional<std::string> noticed;
    // What the program said on stderr in the end, exactly; nullopt: not looked at.
    std::optional<std::string> said;
    // The sound service's faults are the same whatever the server: PulseAudio's alone.
    bool onBothServers = true;
};

const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> table = {
        // The server stops 3 s into "Knit Me a Sweater..." (9.89 s): the
        // program stays with the shouting face until the clip's length has
        // passed, then rests and answers a click made meanwhile, without
        // waiting for the server. When the server goes on, the rest of the
        // line does not come after all, and the next line is heard.
        {.name = "StoppedServerHoldsAWaitingLineForItsLengthAndNoLonger",
         .fault = Fault::Stop,
         .waiting = Line{{"Threats", "Knit Me a Sweater..."}, "KNIT"},
         .into = 3s,
         .clickAfter = 1s,
         .within = 20s,
         .whileGone = std::nullopt,
         .next = {{{"KickAss", "KickAss1"}, "KICKASS1"}},
         .rounds = 1,
         .noticed = std::nullopt,
         .said = std::nullopt},
        // The server is killed 0.6 s into "Ow, That Hurts..." (1.72 s): the
        // face stays for the clip's length all the same, and stderr says
        // once that the connection was lost.
        {.name = "KilledServerLeavesTheFaceForTheClipsLength",
         .fault = Fault::Kill,
         .waiting = Line{{"Comebacks", "Ow, That Hurts..."}, "BUTTLICK"},
         .into = 600ms,
         .clickAfter = 200ms,
         .within = 5s,
         .whileGone = std::nullopt,
         .next = {},
         .rounds = 1,
         .noticed = kLost,
         .said = kLost},
        // The server is killed and a new one started on the same socket,
        // twice: each time the first line chosen after it answers is heard
        // on its sink, and the program is one of its clients.
        {.name = "NextLineAfterANewServerAnswersIsHeardOnIt",
         .fault = Fault::KillAndStartAgain,
         .waiting = std::nullopt,
         .into = 0ms,
         .clickAfter = 0ms,
         .within = 0ms,
         .whileGone = Path{"KickAss", "KickAss3"},
         .next = {{{"KickAss", "KickAss1"}, "KICKASS1"}, {{"KickAss", "KickAss2"}, "KICKASS2"}},
         .rounds = 2,
         .noticed = kLost,
         .said = repeated(kLost + kBack, 2)},
        // The sound service stops 3 s into "Knit Me a Sweater...": a service
        // that stopped answering is a stalled server to the program, which
        // holds the line for its length and no longer, and says nothing.
        // When the service goes on, the rest of the line does not come, and
        // the next line is heard.
        {.name = "StoppedServiceHoldsAWaitingLineForItsLengthAndNoLonger",
         .fault = Fault::StopService,
         .waiting = Line{{"Threats", "Knit Me a Sweater..."}, "KNIT"},
         .into = 3s,
         .clickAfter = 1s,
         .within = 20s,
         .whileGone = std::nullopt,
         .next = {{{"KickAss", "KickAss1"}, "KICKASS1"}},
         .rounds = 1,
         .noticed = std::nullopt,
         .said = "",
         .onBothServers = false},
        // The sound service is killed 0.6 s into "Ow, That Hurts...": the
        // face stays for the clip's length all the same, the program says
        // once that the service ended, and the next line is heard on the
        // one that takes its place.
        {.name = "KilledServiceLeavesTheFaceForTheClipsLengthAndANewOnePlaysTheNextLine",
         .fault = Fault::KillService,
         .waiting = Line{{"Comebacks", "Ow, That Hurts..."}, "BUTTLICK"},
         .into = 600ms,
         .clickAfter = 200ms,
         .within = 5s,
         .whileGone = std::nullopt,
         .next = {{{"KickAss", "KickAss2"}, "KICKASS2"}},
         .rounds = 1,
         .noticed = kServiceEnded,
         .said = kServiceEnded,
         .onBothServers = false},
    };
    return table;
}

const char* nameOf(rig::SoundServer server)
{
    return server == rig::SoundServer::PipeWire ? "PipeWire" : "PulseAudio";
}

class SoundFaults : public ::testing::Test {
public:
    SoundFaults(const Scenario& scenario, rig::SoundServer server) : scenario_(scenario), server_(server) {}

protected:
    void SetUp() override
    {
        rig_ = std::make_unique<rig::Rig>(rig::RigOptions{.soundServer = server_});
        resting_ = grumpel::portrait("RESTING");
        shouting_ = grumpel::portrait("SHOUTING");
        run_ = grumpel::start(*rig_);
        ASSERT_TRUE(run_.window);
        client_ = *rig_->desktop().geometry(run_.window);
        ASSERT_TRUE(grumpel::waitPortrait(*rig_, run_.window, resting_, 5s)) << "the resting portrait never showed";
    }

    void TearDown() override
    {
        goOn();
        run_ = {};
        rig_.reset();  // lets a stopped server go on before it ends it
    }

    void TestBody() override
    {
        const Scenario& s = scenario_;
        if (!s.waiting) {
            ASSERT_TRUE(r().recorder().waitSoundAfter(run_.program->execTime(), 5s)) << "no greeting to begin with";
        }
        for (int round = 0; round < s.rounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round + 1));
            std::optional<TimePoint> continued;
            if (s.waiting) {
                ASSERT_NO_FATAL_FAILURE(faultInWaitingLine(*s.waiting, continued));
            } else {
                fault();
            }
            if (s.whileGone) {
                ASSERT_TRUE(chooseLine(*s.whileGone));
            }
            // The program notices the fault.
            if (s.noticed) {
                ASSERT_TRUE(waitSaid(*s.noticed, round + 1)) << run_.program->stderrText();
            }
            if (s.fault == Fault::KillAndStartAgain)
                r().startSoundAgain();
            if (continued) {
                ASSERT_NO_FATAL_FAILURE(expectNoRestOfTheLine(*continued));
            }
            if (std::size_t(round) < s.next.size()) {
                ASSERT_NO_FATAL_FAILURE(expectHeardOnTheServer(s.next[std::size_t(round)], round));
            }
        }
        if (s.said) {
            const std::string err = run_.program->stderrText();
            std::cout << "[sound] stderr: " << err;
            EXPECT_EQ(err, *s.said);
        }
        EXPECT_TRUE(run_.program->running());
    }

    rig::Rig& r() { return *rig_; }

    // The client area's bottom-right corner: a menu opened there leaves the
    // portrait in sight.
    rig::Point marginPoint() const { return {client_.x + client_.width - 3, client_.y + client_.height - 3}; }

    // Opens the menu and chooses `path`; `before` is set to a time before
    // the choice was made, the result is a time after it.
    std::optional<TimePoint> chooseLine(const Path& path, TimePoint* before = nullptr)
    {
        const auto clicked = Clock::now();
        grumpel::rightClick(r(), marginPoint());
        const auto menu = grumpel::waitMenu(r(), run_, clicked);
        EXPECT_TRUE(menu) << "no menu";
        if (!menu)
            return std::nullopt;
        if (before)
            *before = Clock::now();
        grumpel::choose(r(), path);
        r().desktop().sync();
        return Clock::now();
    }

    std::optional<TimePoint> waitFace(const QImage& face, Millis timeout)
    {
        return grumpel::waitPortrait(r(), run_.window, face, timeout);
    }

    // Waits until the program's stderr holds `what` `times` times.
    bool waitSaid(const std::string& what, int times, Millis timeout = 5000ms)
    {
        return rig::waitUntil([&] { return count(run_.program->stderrText(), what) >= times; }, timeout);
    }

    void fault()
    {
        switch (scenario_.fault) {
        case Fault::Stop:
            return r().stopSound();
        case Fault::Kill:
        case Fault::KillAndStartAgain:
            return r().killSound();
        case Fault::StopService:
        case Fault::KillService:
            if (const auto service = grumpel::soundServiceOf(run_.program->pid())) {
                service_ = *service;
                ::kill(*service, scenario_.fault == Fault::StopService ? SIGSTOP : SIGKILL);
            } else {
                ADD_FAILURE() << "no sound service to fail";
            }
            return;
        }
    }

    // A stopped server, or service, goes on.
    void goOn()
    {
        if (scenario_.fault == Fault::Stop)
            r().continueSound();
        else if (scenario_.fault == Fault::StopService && service_ > 0)
            ::kill(service_, SIGCONT);
    }

    // Chooses the waiting line, makes the fault in its middle and clicks a
    // little later: the face stays and the click waits until the line's
    // length has passed, and no longer than the margin past it. A stopped
    // server goes on once the program has been seen through it
    // (`continued`).
    void faultInWaitingLine(const Line& line, std::optional<TimePoint>& continued)
    {
        const Scenario& s = scenario_;
        const rig::Clip clip = grumpel::clip(line.clip);
        TimePoint before;
        const auto chosen = chooseLine(line.path, &before);
        ASSERT_TRUE(chosen);
        ASSERT_TRUE(waitFace(shouting_, 1500ms)) << "no shouting face";
        std::this_thread::sleep_until(*chosen + s.into);
        fault();
        const auto faulted = Clock::now();
        std::this_thread::sleep_for(s.clickAfter);
        const auto clicked = Clock::now();
        grumpel::rightClick(r(), marginPoint());

        const auto rested = waitFace(resting_, s.within);
        const auto menu = grumpel::waitMenu(r(), run_, clicked, s.within);
        if (s.fault == Fault::Stop || s.fault == Fault::StopService) {
            goOn();
            continued = Clock::now();
        }
        ASSERT_TRUE(rested) << "still shouting " << ms(s.within) / 1000 << " s after the fault";
        ASSERT_TRUE(menu) << "the click made after the fault was lost";
        std::cout << "[sound] fault made " << ms(faulted - *chosen) << " ms into the line; resting face "
                  << ms(*rested - *chosen) << " ms and menu " << ms(menu->mapped - *chosen)
                  << " ms after the choice, for a clip of " << clip.seconds() * 1000 << " ms\n";

        // Times from the choice, in ms: the line began between `before` and `chosen`.
        const double clipMs = ms(length(clip)), early = ms(*chosen - before);
        EXPECT_GE(ms(*rested - *chosen), clipMs - early) << "the face rested before the clip's length had passed";
        EXPECT_LE(ms(*rested - *chosen), clipMs + ms(kMargin + kReaction)) << "held past the clip's length and margin";
        EXPECT_GE(ms(menu->mapped - *chosen), clipMs - early) << "the menu opened before the line's length had passed";
        EXPECT_LE(ms(menu->mapped - *chosen), clipMs + ms(kMargin + kReaction))
            << "the window did not answer within the clip's length and margin";
        r().desktop().key("Escape");
        EXPECT_TRUE(r().desktop().waitUnmapped(menu->window, 2000ms, menu->mapped)) << "Escape left the menu open";
    }

    // What the server had of the line when it stopped may still play as it
    // goes on; the rest of the line must not.
    void expectNoRestOfTheLine(TimePoint continued)
    {
        auto& rec = r().recorder();
        ASSERT_TRUE(rig::waitUntil([&] { return rec.latest() >= continued + 1200ms; }, 5s)) << "the recording stalls";
        double heard = 0;
        for (const auto& span : rec.soundSpans(continued, continued + 1200ms, 0.02f, Millis(20)))
            heard += span.seconds();
        std::cout << "[sound] after the server went on: " << heard * 1000 << " ms of sound\n";
        EXPECT_LT(heard, 0.2) << "the rest of the line played once the server went on";
    }

    // The connection is good again: the line is heard on the server, and
    // with a new server the program says sound is back and is its client.
    void expectHeardOnTheServer(const Line& line, int round)
    {
        const auto chosen = chooseLine(line.path);
        ASSERT_TRUE(chosen);
        EXPECT_GT(heardScore(line.clip, *chosen, 2500ms), 0.9) << "the next line was not heard";
        if (scenario_.fault != Fault::KillAndStartAgain)
            return;
        EXPECT_TRUE(waitSaid(kBack, round + 1)) << run_.program->stderrText();
        const std::string command = "pactl -s " + r().pulseServer() + " list clients 2>&1";
        std::string clients;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe))
                clients += buffer;
            ::pclose(pipe);
        }
        EXPECT_NE(clients.find("application.name = \"Grumpel\""), std::string::npos) << clients;
    }

    // Whether the clip was heard after `since` on the sink as recorded now.
    double heardScore(const std::string& name, TimePoint since, Millis span)
    {
        auto& rec = r().recorder();
        rig::waitUntil([&] { return rec.latest() >= since + span; }, span + 5000ms);
        const auto match = grumpel::findSettled(rec, grumpel::clip(name), since - 50ms, since + span);
        return match ? match->score : 0.0;
    }

    const Scenario& scenario_;
    const rig::SoundServer server_;
    pid_t service_ = -1;  // the sound service the fault was made to
    std::unique_ptr<rig::Rig> rig_;
    QImage resting_, shouting_;
    grumpel::Running run_;
    rig::Rect client_;
};

// Each row on each server, as Servers/SoundFaults.NAME/SERVER.
const bool registered = [] {
    for (const Scenario& s : scenarios())
        for (const auto server : {rig::SoundServer::PulseAudio, rig::SoundServer::PipeWire})
            if (s.onBothServers || server == rig::SoundServer::PulseAudio)
                ::testing::RegisterTest("Servers/SoundFaults", (std::string(s.name) + "/" + nameOf(server)).c_str(),
                                        nullptr, nameOf(server), __FILE__, __LINE__,
                                        [&s, server]() -> ::testing::Test* { return new SoundFaults(s, server); });
    return true;
}();

}  // namespace
