// Idle for 30 s once the greeting is over: CPU time and wakeups; memory.
#include "bench.h"
#include "proc.h"

#include <cstdio>
#include <thread>

namespace bench {

void Bench::idle()
{
    std::fprintf(stderr, "idle (30 s) ");
    Running grumpel = launch({grumpel::executable()}, "Grumpel");
    Running bare = launch({BENCH_BARE_WINDOW}, "bare_window");
    quiet();
    // Past the start-up's passing threads too: Qt's thread pool lets an idle
    // thread go after 30 s, and a thread that ends takes its counts with it.
    std::this_thread::sleep_until(grumpel.mapNotify + Millis(35000));
    const auto g0 = activityOf(grumpel.program->pid()), b0 = activityOf(bare.program->pid());
    std::this_thread::sleep_for(Millis(30000));
    const auto g1 = activityOf(grumpel.program->pid()), b1 = activityOf(bare.program->pid());
    auto note = [&](const char* who, const std::optional<Activity>& a0, const std::optional<Activity>& a1) {
        const bool ok = a0 && a1 && a1->cpuMs >= a0->cpuMs && a1->switches >= a0->switches;
        if (a0 && a1 && !ok)
            warn(std::string("a thread of ") + who + " ended while it idled; its figures are left out");
        samples().add("idle 30 s: CPU time (ms)", who, ok ? std::optional(a1->cpuMs - a0->cpuMs) : std::nullopt);
        samples().add("idle 30 s: wakeups", who, ok ? std::optional(double(a1->switches - a0->switches)) : std::nullopt);
    };
    note("Grumpel", g0, g1);
    note("bare Qt window", b0, b1);
    for (auto [who, run] : {std::pair{"Grumpel", &grumpel}, std::pair{"bare Qt window", &bare}}) {
        const auto m = memoryOf(run->program->pid());
        samples().add("idle: RSS (MiB)", who, m ? std::optional(m->rss) : std::nullopt);
        samples().add("idle: PSS (MiB)", who, m ? std::optional(m->pss) : std::nullopt);
        samples().add("idle: USS (MiB)", who, m ? std::optional(m->uss) : std::nullopt);
    }
    end(bare);
    end(grumpel);
    std::fprintf(stderr, "\n");
}

}  // namespace bench
