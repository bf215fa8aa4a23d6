// Grumpel while its sound server fails for real: stopped (SIGSTOP) in the
// middle of a waiting line, killed in the middle of one, and killed and
// started again on the same socket. A waiting line holds the program, with
// the shouting face, for its clip's length and at most a quarter second
// more, whatever the server does; after a new server answers, the next line
// is heard on it; stderr says once that the connection was lost and once
// that sound is back.
#include "grumpel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <thread>

using namespace std::chrono_literals;
using rig::Clock;
using rig::Millis;
using rig::TimePoint;

namespace rig {
// How GoogleTest names a server in its reports.
void PrintTo(SoundServer server, std::ostream* out) { *out << (server == SoundServer::PipeWire ? "PipeWire" : "PulseAudio"); }
}  // namespace rig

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

constexpr const char* kLost = "Grumpel: the connection to the sound server was lost (Connection terminated); sound is off\n";
constexpr const char* kBack = "Grumpel: the sound server answered; sound is back on\n";

// Each test runs on PulseAudio and on PipeWire's server for its protocol.
class SoundFaults : public ::testing::TestWithParam<rig::SoundServer> {
protected:
    void SetUp() override
    {
        rig_ = std::make_unique<rig::Rig>(rig::RigOptions{.soundServer = GetParam()});
        resting_ = grumpel::portrait("RESTING");
        shouting_ = grumpel::portrait("SHOUTING");
        run_ = grumpel::start(*rig_);
        ASSERT_TRUE(run_.window);
        client_ = *rig_->desktop().geometry(run_.window);
        ASSERT_TRUE(grumpel::waitPortrait(*rig_, run_.window, resting_, 5s)) << "the resting portrait never showed";
    }

    void TearDown() override
    {
        run_ = {};
        rig_.reset();  // lets a stopped server go on before it ends it
    }

    rig::Rig& r() { return *rig_; }

    // The client area's bottom-right corner: a menu opened there leaves the
    // portrait in sight.
    rig::Point marginPoint() const { return {client_.x + client_.width - 3, client_.y + client_.height - 3}; }

    // Opens the menu and chooses `path`; `before` is set to a time before
    // the choice was made, the result is a time after it.
    std::optional<TimePoint> chooseLine(const std::vector<std::string>& path, TimePoint* before = nullptr)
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

    // Whether the clip was heard after `since` on the sink as recorded now.
    double heardScore(const std::string& name, TimePoint since, Millis span)
    {
        auto& rec = r().recorder();
        rig::waitUntil([&] { return rec.latest() >= since + span; }, span + 5000ms);
        const auto match = grumpel::findSettled(rec, grumpel::clip(name), since - 50ms, since + span);
        return match ? match->score : 0.0;
    }

    std::unique_ptr<rig::Rig> rig_;
    QImage resting_, shouting_;
    grumpel::Running run_;
    rig::Rect client_;
};

// The server stops answering 3 s into "Knit Me a Sweater..." (9.89 s): the
// program stays with the shouting face until the clip's length has passed,
// then rests and answers a right click made meanwhile, without waiting for
// the server. When the server goes on, the rest of the line does not come
// after all, and the next line is heard.
TEST_P(SoundFaults, StoppedServerHoldsAWaitingLineForItsLengthAndNoLonger)
{
    const rig::Clip knit = grumpel::clip("KNIT");
    ASSERT_NEAR(knit.seconds(), 9.89, 0.01);
    TimePoint before;
    const auto chosen = chooseLine({"Threats", "Knit Me a Sweater..."}, &before);
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(waitFace(shouting_, 1500ms)) << "no shouting face";

    std::this_thread::sleep_until(*chosen + 3s);
    r().stopSound();
    const auto stopped = Clock::now();
    std::this_thread::sleep_for(1s);
    const auto clicked = Clock::now();
    grumpel::rightClick(r(), marginPoint());

    const auto rested = waitFace(resting_, 20s);
    const auto menu = grumpel::waitMenu(r(), run_, clicked, 20s);
    r().continueSound();
    const auto continued = Clock::now();
    ASSERT_TRUE(rested) << "still shouting 20 s after the server stopped";
    ASSERT_TRUE(menu) << "the click made while the server was stopped was lost";
    std::cout << "[sound] server stopped " << ms(stopped - *chosen) << " ms into the line; resting face "
              << ms(*rested - *chosen) << " ms and menu " << ms(menu->mapped - *chosen)
              << " ms after the choice, for a clip of " << knit.seconds() * 1000 << " ms\n";

    // Times from the choice, in ms: the line began between `before` and `chosen`.
    const double clipMs = ms(length(knit)), early = ms(*chosen - before);
    EXPECT_GE(ms(*rested - *chosen), clipMs - early) << "the face rested before the clip's length had passed";
    EXPECT_LE(ms(*rested - *chosen), clipMs + ms(kMargin + kReaction)) << "held past the clip's length and margin";
    EXPECT_GE(ms(menu->mapped - *chosen), clipMs - early);
    EXPECT_LE(ms(menu->mapped - *chosen), clipMs + ms(kMargin + kReaction))
        << "the window did not answer within the clip's length and margin";
    r().desktop().key("Escape");
    EXPECT_TRUE(r().desktop().waitUnmapped(menu->window, 2000ms, menu->mapped)) << "Escape left the menu open";

    // What the server had of the line when it stopped may still play as it
    // goes on; the rest of the line must not.
    std::this_thread::sleep_for(1500ms);
    auto& rec = r().recorder();
    ASSERT_TRUE(rig::waitUntil([&] { return rec.latest() >= continued + 1200ms; }, 5s)) << "the recording stalls";
    double heard = 0;
    for (const auto& span : rec.soundSpans(continued, continued + 1200ms, 0.02f, Millis(20)))
        heard += span.seconds();
    std::cout << "[sound] after the server went on: " << heard * 1000 << " ms of sound\n";
    EXPECT_LT(heard, 0.2) << "the rest of the line played once the server went on";

    // The connection is still good: the next line is heard.
    const auto next = chooseLine({"KickAss", "KickAss1"});
    ASSERT_TRUE(next);
    EXPECT_GT(heardScore("KICKASS1", *next, 2500ms), 0.9) << "the next line was not heard";
    EXPECT_TRUE(run_.program->running());
}

// The server is killed 0.6 s into "Ow, That Hurts..." (1.72 s): the face
// stays for the clip's length all the same, and stderr says once that the
// connection was lost.
TEST_P(SoundFaults, KilledServerLeavesTheFaceForTheClipsLength)
{
    const rig::Clip buttlick = grumpel::clip("BUTTLICK");
    ASSERT_NEAR(buttlick.seconds(), 1.72, 0.01);
    TimePoint before;
    const auto chosen = chooseLine({"Comebacks", "Ow, That Hurts..."}, &before);
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(waitFace(shouting_, 1500ms)) << "no shouting face";
    std::this_thread::sleep_until(*chosen + 600ms);
    r().killSound();
    const auto killed = Clock::now();
    std::this_thread::sleep_for(200ms);
    const auto clicked = Clock::now();
    grumpel::rightClick(r(), marginPoint());

    const auto rested = waitFace(resting_, 5s);
    ASSERT_TRUE(rested) << "still shouting";
    const auto menu = grumpel::waitMenu(r(), run_, clicked, 5s);
    ASSERT_TRUE(menu) << "the click made during the line was lost";
    std::cout << "[sound] server killed " << ms(killed - *chosen) << " ms into the line; resting face "
              << ms(*rested - *chosen) << " ms after the choice, for a clip of " << buttlick.seconds() * 1000
              << " ms\n";
    const double clipMs = ms(length(buttlick)), early = ms(*chosen - before);
    EXPECT_GE(ms(*rested - *chosen), clipMs - early) << "the face rested as soon as the server went away";
    EXPECT_LE(ms(*rested - *chosen), clipMs + ms(kMargin + kReaction));
    EXPECT_GE(ms(menu->mapped - *chosen), clipMs - early) << "the menu opened before the line's length had passed";

    EXPECT_TRUE(waitSaid(kLost, 1));
    const std::string err = run_.program->stderrText();
    std::cout << "[sound] stderr: " << err;
    EXPECT_EQ(err, kLost);
    EXPECT_TRUE(run_.program->running());
}

// The server is killed and a new one started on the same socket, twice:
// each time the first line chosen after it answers is heard on its sink,
// and the program is one of its clients.
TEST_P(SoundFaults, NextLineAfterANewServerAnswersIsHeardOnIt)
{
    ASSERT_TRUE(r().recorder().waitSoundAfter(run_.program->execTime(), 5s)) << "no greeting to begin with";
    const std::vector<std::vector<std::string>> lines = {{"KickAss", "KickAss1"}, {"KickAss", "KickAss2"}};
    const char* clips[] = {"KICKASS1", "KICKASS2"};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        r().killSound();
        // A line chosen with no server at all is silent, and the program
        // notices that the connection is gone.
        const auto silent = chooseLine({"KickAss", "KickAss3"});
        ASSERT_TRUE(silent);
        ASSERT_TRUE(waitSaid(kLost, round + 1)) << run_.program->stderrText();
        r().startSoundAgain();
        const auto chosen = chooseLine(lines[std::size_t(round)]);
        ASSERT_TRUE(chosen);
        EXPECT_GT(heardScore(clips[round], *chosen, 2500ms), 0.9) << "the first line after the new server answered";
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
    const std::string err = run_.program->stderrText();
    std::cout << "[sound] stderr: " << err;
    EXPECT_EQ(err, std::string(kLost) + kBack + kLost + kBack);
}

// With PipeWire the faults are made to its server for the PulseAudio
// protocol, as desktops run it; PipeWire itself goes on.
INSTANTIATE_TEST_SUITE_P(Servers, SoundFaults,
                         ::testing::Values(rig::SoundServer::PulseAudio, rig::SoundServer::PipeWire),
                         [](const ::testing::TestParamInfo<rig::SoundServer>& info) {
                             return info.param == rig::SoundServer::PipeWire ? "PipeWire" : "PulseAudio";
                         });

}  // namespace
