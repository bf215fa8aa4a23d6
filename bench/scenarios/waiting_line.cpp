// A waiting line: from the clip's last sample to the program answering a
// right-click made while it waited (its menu mapped).
#include "bench.h"

#include <cstdio>
#include <thread>

namespace bench {

// One process serves all rounds; a round without a menu or a located clip still adds an empty
// sample.
void Bench::waitingLine()
{
    std::fprintf(stderr, "waiting line ");
    Running grumpel = launch({grumpel::executable()}, "Grumpel");
    quiet();
    const rig::Clip& line = clip("BUTTLICK");
    for (int round = 0; round < rounds(); ++round) {
        std::optional<double> answered;
        if (auto menu = openMenu(grumpel)) {
            const TimePoint t0 = choose(grumpel, {{"Comebacks", "Ow, That Hurts..."}});
            std::this_thread::sleep_for(Millis(300));
            grumpel::rightClick(r(), centre(grumpel));
            // Searching from after the choice keeps the first menu from being taken for the
            // answer.
            const auto again = menuOf(grumpel, t0 + Millis(300), Millis(5000));
            const auto start = placed(line, t0 - Millis(50), t0 + seconds(line.seconds()) + Millis(1500));
            // With a 2 s clip starting at t0 + 40 ms and the menu mapped at t0 + 2075 ms, this
            // gives 35 ms; a menu mapped before the clip's end gives a negative figure.
            if (again && start)
                answered = ms(again->mapped - (*start + seconds(line.seconds())));
            desk().key("Escape");
        }
        samples().add("waiting line: last sample -> menu of a click made meanwhile", "Grumpel", answered);
        quiet();
        std::fprintf(stderr, ".");
    }
    end(grumpel);
    std::fprintf(stderr, "\n");
}

}  // namespace bench
