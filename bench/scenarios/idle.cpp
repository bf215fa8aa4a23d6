// Idle for 30 s once the greeting is over: CPU time and wakeups, of the
// window's process and of the sound service's; memory idle, and that of all
// the program's processes while a line plays beside the soundboard's.
#include "bench.h"
#include "proc.h"

#include <cstdio>
#include <thread>
#include <tuple>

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
    const auto service = grumpel::soundServiceOf(grumpel.program->pid(), Millis(2000));
    if (!service)
        warn("Grumpel's sound service was not found");
    const pid_t servicePid = service.value_or(-1);
    const auto g0 = activityOf(grumpel.program->pid()), b0 = activityOf(bare.program->pid());
    const auto s0 = activityOf(servicePid);
    std::this_thread::sleep_for(Millis(30000));
    const auto g1 = activityOf(grumpel.program->pid()), b1 = activityOf(bare.program->pid());
    const auto s1 = activityOf(servicePid);
    auto note = [&](const char* who, const std::string& suffix, const std::optional<Activity>& a0,
                    const std::optional<Activity>& a1) {
        const bool ok = a0 && a1 && a1->cpuMs >= a0->cpuMs && a1->switches >= a0->switches;
        if (a0 && a1 && !ok)
            warn(std::string("a thread of ") + who + " ended while it idled; its figures are left out");
        samples().add("idle 30 s: CPU time" + suffix + " (ms)", who,
                      ok ? std::optional(a1->cpuMs - a0->cpuMs) : std::nullopt);
        samples().add("idle 30 s: wakeups" + suffix, who,
                      ok ? std::optional(double(a1->switches - a0->switches)) : std::nullopt);
    };
    note("Grumpel", "", g0, g1);
    note("bare Qt window", "", b0, b1);
    note("Grumpel", ", sound service", s0, s1);
    for (auto [who, run] : {std::pair{"Grumpel", &grumpel}, std::pair{"bare Qt window", &bare}}) {
        const auto m = memoryOf(run->program->pid());
        samples().add("idle: RSS (MiB)", who, m ? std::optional(m->rss) : std::nullopt);
        samples().add("idle: PSS (MiB)", who, m ? std::optional(m->pss) : std::nullopt);
        samples().add("idle: USS (MiB)", who, m ? std::optional(m->uss) : std::nullopt);
    }
    end(bare);

    // What a user runs instead, a soundboard and its paplay, beside the
    // program: each after one menu opening, with the line chosen from it
    // playing, the processes of each together.
    Running board = launch({BENCH_SOUNDBOARD, clipPath("WITHDRAWL")}, "soundboard");
    for (auto [who, run, item] : {std::tuple{"Grumpel", &grumpel, Item{{"Misc", "Withdrawl...."}}},
                                  std::tuple{"menu + paplay", &board, Item{{}, 1}}}) {
        std::optional<Memory> all, window, sound;
        if (openMenu(*run)) {
            const TimePoint t = choose(*run, item);
            if (rec().waitSoundAfter(t, Millis(3000))) {
                std::this_thread::sleep_for(Millis(300));
                const pid_t pid = run->program->pid();
                all = memoryOfTree(pid);
                window = memoryOf(pid);
                // The rest: the sound service, or paplay.
                if (all && window)
                    sound = Memory{all->rss - window->rss, all->pss - window->pss, all->uss - window->uss};
            }
        }
        if (!all)
            warn(std::string("no line played for the memory of ") + who + "'s processes");
        samples().add("PSS of all its processes, a line playing (MiB)", who, all ? std::optional(all->pss) : std::nullopt);
        samples().add("PSS of its window's process, a line playing (MiB)", who,
                      window ? std::optional(window->pss) : std::nullopt);
        samples().add("PSS of the process that plays, a line playing (MiB)", who,
                      sound ? std::optional(sound->pss) : std::nullopt);
        quiet();
    }
    end(board);
    end(grumpel);
    std::fprintf(stderr, "\n");
}

}  // namespace bench
