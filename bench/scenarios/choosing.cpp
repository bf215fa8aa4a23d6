// Key press -> first sample of a background line chosen from the menu, and
// key press -> the line before it silent when one replaces another; beside
// a soundboard that runs paplay on the item chosen.
#include "bench.h"

#include <cstdio>
#include <thread>

namespace bench {

void Bench::choosing()
{
    std::fprintf(stderr, "choosing ");
    Running grumpel = launch({grumpel::executable()}, "Grumpel");
    Running board = launch({BENCH_SOUNDBOARD, clipPath("KICKASS1"), clipPath("KICKASS2"), clipPath("WITHDRAWL")},
                           "soundboard");
    quiet();
    // Grumpel: KickAss > KickAss1 and KickAss2, Misc > Withdrawl. The
    // soundboard lists KICKASS1, KICKASS2, WITHDRAWL.
    struct Way {
        const char* who;
        Running* run;
        Item first, second, longLine;
    };
    const Way ways[] = {{"Grumpel", &grumpel, {{"KickAss", "KickAss1"}}, {{"KickAss", "KickAss2"}},
                         {{"Misc", "Withdrawl...."}}},
                        {"menu + paplay", &board, {{}, 1}, {{}, 2}, {{}, 3}}};
    for (int round = 0; round < rounds(); ++round) {
        for (int k = 0; k < 2; ++k) {
            const Way& w = ways[(round + k) % 2];
            // From silence.
            if (auto menu = openMenu(*w.run)) {
                const TimePoint t0 = choose(*w.run, w.first);
                const auto sound = rec().waitSoundAfter(t0, Millis(3000));
                samples().add("key -> first sample of a background line", w.who,
                              sound ? std::optional(ms(*sound - t0)) : std::nullopt);
                quiet();
            } else {
                samples().add("key -> first sample of a background line", w.who, std::nullopt);
            }
            // One line replacing another: the long one, then the short one
            // a second into it.
            auto menu = openMenu(*w.run);
            if (!menu) {
                samples().add("key -> the line before silent (replace)", w.who, std::nullopt);
                continue;
            }
            const TimePoint tLong = choose(*w.run, w.longLine);
            const auto heard = rec().waitSoundAfter(tLong, Millis(3000));
            std::this_thread::sleep_for(Millis(1000));
            menu = openMenu(*w.run);
            std::optional<double> silent;
            if (menu && heard) {
                const TimePoint t0 = choose(*w.run, w.second);
                const auto start = placed(clip("WITHDRAWL"), tLong - Millis(50), t0, 0.8);
                if (!start)
                    warn(std::string("the long line was not found before the short one, ") + w.who);
                // Where it was last heard lies on the sample clock, which
                // runs up to a fragment ahead of the arrival times the other
                // sound figures use; the long line's first loud sample, seen
                // on both clocks, gives the difference.
                const auto next = placed(clip("KICKASS2"), t0 - Millis(50), t0 + Millis(1500));
                const auto stopped =
                    start && next ? lastHeard(clip("WITHDRAWL"), *start, clip("KICKASS2"), *next, t0) : std::nullopt;
                const auto onSampleClock = firstLoud(tLong - Millis(50), *heard + Millis(50));
                if (stopped && onSampleClock)
                    silent = ms(*stopped + (*heard - *onSampleClock) - t0);
            }
            samples().add("key -> the line before silent (replace)", w.who, silent);
            quiet();
        }
        std::fprintf(stderr, ".");
    }
    end(board);
    end(grumpel);
    std::fprintf(stderr, "\n");
}

}  // namespace bench
