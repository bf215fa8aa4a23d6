// exec -> window mapped, portrait painted, first greeting sample; beside a
// bare window and paplay of the greeting.
#include "bench.h"

#include <QColor>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace bench {
namespace {

// The bare window counts as painted only when its pixels equal this value, so it must match the
// colour that window fills itself with.
const QRgb kBareColour = QColor(0x40, 0x80, 0xc0).rgb();

}  // namespace

// Each lambda runs one program from launch to end and adds its own samples, all timed from that
// program's exec; a wait that yields nothing is still added, as an empty value.
void Bench::startUp()
{
    std::fprintf(stderr, "start-up ");
    const auto grumpel = [&] {
        Running run = launch({grumpel::executable()}, "Grumpel");
        const TimePoint exec = run.program->execTime();
        samples().add("exec -> window mapped", "Grumpel", ms(run.mapNotify - exec));
        const auto painted =
            waitShown(run, [&](const QImage& shot) { return rig::findImage(shot, resting()).has_value(); });
        samples().add("exec -> window painted", "Grumpel", painted ? std::optional(ms(*painted - exec)) : std::nullopt);
        const auto sound = rec().waitSoundAfter(exec, Millis(10000));
        samples().add("exec -> first greeting sample", "Grumpel",
                      sound ? std::optional(ms(*sound - exec)) : std::nullopt);
        end(run);
    };
    const auto bare = [&] {
        Running run = launch({BENCH_BARE_WINDOW}, "bare_window");
        const TimePoint exec = run.program->execTime();
        samples().add("exec -> window mapped", "bare Qt window", ms(run.mapNotify - exec));
        // Painted means the whole shot has the colour: a 200 by 100 shot needs 20000 matching
        // pixels, so a half-drawn window does not pass.
        const auto painted = waitShown(run, [&](const QImage& shot) {
            return rig::countColor(shot, kBareColour) == long(shot.width()) * shot.height();
        });
        samples().add("exec -> window painted", "bare Qt window",
                      painted ? std::optional(ms(*painted - exec)) : std::nullopt);
        end(run);
    };
    const auto paplay = [&] {
        rig::ProgramOptions options;
        options.logName = "paplay";
        // Started directly instead of through launch(), since only its sound is timed and no
        // window is needed.
        rig::Program program(r(), {"paplay", clipPath("FOLLOW")}, options);
        const auto sound = rec().waitSoundAfter(program.execTime(), Millis(10000));
        samples().add("exec -> first greeting sample", "paplay",
                      sound ? std::optional(ms(*sound - program.execTime())) : std::nullopt);
        program.kill();
        // The clip's remaining sound must be over before the next program starts, or it could pass
        // for that one's greeting.
        quiet();
        std::this_thread::sleep_for(Millis(200));
    };
    const std::vector<std::function<void()>> order = {grumpel, bare, paplay};
    // Round -1 is the warm-up: the samples are copied before it and put back after.
    for (int round = -1; round < rounds(); ++round) {
        const bool counted = round >= 0;
        const auto saved = samples();
        // The starting program shifts by one each round: round 1 runs bare, paplay, grumpel. The
        // max keeps round -1 from wrapping to a huge index, so it uses round 0's order.
        for (std::size_t i = 0; i < order.size(); ++i)
            order[(std::size_t(std::max(round, 0)) + i) % order.size()]();
        if (!counted)
            samples() = saved;  // a warm-up round, for cold caches
        std::fprintf(stderr, counted ? "." : "w");
    }
    std::fprintf(stderr, "\n");
}

}  // namespace bench
