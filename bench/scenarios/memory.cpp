// Memory after many background lines chosen from the menu, one replacing
// the other: at the 100th choice and at the last, of the window's process
// and of the sound service's. Each is chosen the way a
// person does: the pointer comes onto the window from beside it, the right
// button opens the menu, and the keys walk to the line, into a submenu for
// all but one of the seven, Return choosing it.
#include "bench.h"
#include "proc.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace bench {

void Bench::manyChoices()
{
    std::fprintf(stderr, "%d choices ", choices());
    Running grumpel = launch({grumpel::executable()}, "Grumpel");
    // The background lines, in turn.
    const std::vector<Item> lines = {
        {{"Follow Your Dreams..."}}, {{"KickAss", "KickAss1"}}, {{"KickAss", "KickAss2"}},
        {{"KickAss", "KickAss3"}},   {{"KickAss", "KickAss4"}}, {{"Comebacks", "Sonnofa..."}},
        {{"Misc", "Withdrawl...."}},
    };
    const auto window = desk().geometry(grumpel.window);
    std::optional<Memory> at100, serviceAt100;
    pid_t service = -1;
    for (int i = 1; i <= choices(); ++i) {
        if (window)
            desk().movePointer({window->x - 20, window->y + window->height / 2});
        if (auto menu = openMenu(grumpel)) {
            choose(grumpel, lines[std::size_t(i) % lines.size()]);
            if (!desk().waitUnmapped(menu->window, Millis(2000), menu->mapped))
                warn("the menu stayed open at choice " + std::to_string(i));
        } else {
            warn("no menu at choice " + std::to_string(i));
            desk().key("Escape");
        }
        if (i == std::min(100, choices())) {
            at100 = memoryOf(grumpel.program->pid());
            service = grumpel::soundServiceOf(grumpel.program->pid(), Millis(2000)).value_or(-1);
            serviceAt100 = memoryOf(service);
        }
        if (i % 100 == 0)
            std::fprintf(stderr, ".");
    }
    std::this_thread::sleep_for(Millis(1000));
    const auto last = memoryOf(grumpel.program->pid());
    const auto serviceLast = memoryOf(service);
    if (!serviceAt100 || !serviceLast)
        warn("the sound service's memory could not be read at both choices");
    const std::string n = std::to_string(choices());
    samples().add("RSS at the 100th choice (MiB)", "Grumpel", at100 ? std::optional(at100->rss) : std::nullopt);
    samples().add("RSS at the " + n + "th choice (MiB)", "Grumpel", last ? std::optional(last->rss) : std::nullopt);
    samples().add("PSS at the " + n + "th choice (MiB)", "Grumpel", last ? std::optional(last->pss) : std::nullopt);
    samples().add("USS at the " + n + "th choice (MiB)", "Grumpel", last ? std::optional(last->uss) : std::nullopt);
    samples().add("RSS growth, 100th -> " + n + "th choice (KiB)", "Grumpel",
                  at100 && last ? std::optional((last->rss - at100->rss) * 1024.0) : std::nullopt);
    samples().add("RSS growth of the sound service, 100th -> " + n + "th choice (KiB)", "Grumpel",
                  serviceAt100 && serviceLast ? std::optional((serviceLast->rss - serviceAt100->rss) * 1024.0)
                                              : std::nullopt);
    end(grumpel);
    std::fprintf(stderr, "\n");
}

}  // namespace bench
