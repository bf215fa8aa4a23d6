// Start-up benchmark: how long Grumpel takes from exec to its main window on
// the screen and to the first sample of its greeting at the sound server,
// beside two peers that do only that much: a bare Qt Widgets window with a
// tray icon, and paplay playing the same greeting clip.
//
// One rig (X server, window manager, panel, sound server) serves the whole
// run. The three programs take turns, one round after another, so that
// whatever else the machine is doing weighs on all of them alike. Window
// times are those of the MapNotify events as they reached the rig; sound
// times are when the first loud sample arrived at the rig's recorder, which
// is never early.
#include "rig.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using rig::Clock;
using rig::Millis;
using rig::TimePoint;

constexpr Millis kWindowTimeout{15000};
constexpr Millis kSoundTimeout{15000};
constexpr Millis kQuiet{300};           // silence that counts as "the sink is quiet again"
constexpr Millis kSilenceTimeout{20000};
constexpr Millis kRssDelay{1000};       // RSS is sampled this long after the window mapped

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Resident set size of a process in KiB, from /proc/PID/status.
std::optional<long> rssKib(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return std::nullopt;
}

// One measure over all runs; runs where it could not be taken are counted apart.
struct Series {
    const char* name;
    const char* unit;
    std::vector<double> values;
    int missing = 0;

    void add(std::optional<double> v)
    {
        if (v)
            values.push_back(*v);
        else
            ++missing;
    }
    std::optional<double> median() const
    {
        if (values.empty())
            return std::nullopt;
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double min() const { return *std::min_element(values.begin(), values.end()); }
    double max() const { return *std::max_element(values.begin(), values.end()); }
};

struct Results {
    Series grumpelMapped{"Grumpel window mapped", "ms", {}};
    Series grumpelViewable{"Grumpel window viewable", "ms", {}};
    Series grumpelSound{"Grumpel first sound", "ms", {}};
    Series bareMapped{"bare window mapped", "ms", {}};
    Series bareViewable{"bare window viewable", "ms", {}};
    Series paplaySound{"paplay first sound", "ms", {}};
    Series grumpelRss{"Grumpel RSS", "MiB", {}};
    Series bareRss{"bare window RSS", "MiB", {}};
    // Ratios taken within each round, so that a slow moment of the machine
    // falls on both sides of the ratio.
    Series ratioMapped{"", "", {}};
    Series ratioViewable{"", "", {}};
    Series ratioSound{"", "", {}};
};

struct WindowRun {
    std::optional<double> mapped, viewable, rssMib;
};

// Waits until the program's windows are gone and the panel and window
// manager have had a moment to tidy up after it.
void settle(rig::Rig& r, pid_t pid)
{
    rig::waitUntil([&] { return r.desktop().windowsOfPid(pid).empty(); }, Millis(3000), Millis(20));
    std::this_thread::sleep_for(Millis(200));
}

void waitQuiet(rig::Rig& r, TimePoint since, const char* who)
{
    if (!r.recorder().waitSilence(since, kQuiet, kSilenceTimeout))
        std::fprintf(stderr, "warning: the sink did not go quiet after %s\n", who);
}

// Starts a windowed program, measures its window and RSS, and ends it.
WindowRun runWindowed(rig::Rig& r, const std::string& exe, const char* who, std::optional<double>* firstSound)
{
    WindowRun run;
    rig::ProgramOptions options;
    options.logName = who;
    rig::Program program(r, {exe}, options);
    const TimePoint exec = program.execTime();
    auto window = r.desktop().waitMapped(program.pid(), kWindowTimeout, rig::WindowKind::Managed, exec);
    if (window) {
        if (!window->exact)
            std::fprintf(stderr, "warning: %s's window was already mapped when first seen\n", who);
        run.mapped = ms(window->mapped - exec);
        run.viewable = ms(window->viewable - exec);
    } else {
        std::fprintf(stderr, "warning: no window from %s; stderr: %s\n", who, program.stderrText().c_str());
    }
    if (firstSound) {
        auto sound = r.recorder().waitSoundAfter(exec, kSoundTimeout);
        if (sound)
            *firstSound = ms(*sound - exec);
        else
            std::fprintf(stderr, "warning: no sound from %s\n", who);
    }
    if (window) {
        std::this_thread::sleep_until(window->mapped + kRssDelay);
        if (auto kib = rssKib(program.pid()))
            run.rssMib = double(*kib) / 1024.0;
    }
    program.kill();
    const TimePoint killed = Clock::now();
    if (firstSound)
        waitQuiet(r, killed, who);
    settle(r, program.pid());
    return run;
}

// Plays the greeting clip with paplay and measures when its first sample arrived.
std::optional<double> runPaplay(rig::Rig& r)
{
    rig::ProgramOptions options;
    options.logName = "paplay";
    rig::Program program(r, {"paplay", BENCH_CLIP}, options);
    const TimePoint exec = program.execTime();
    auto sound = r.recorder().waitSoundAfter(exec, kSoundTimeout);
    if (!sound)
        std::fprintf(stderr, "warning: no sound from paplay; stderr: %s\n", program.stderrText().c_str());
    program.kill();
    waitQuiet(r, Clock::now(), "paplay");
    std::this_thread::sleep_for(Millis(200));
    if (!sound)
        return std::nullopt;
    return ms(*sound - exec);
}

std::optional<double> ratio(std::optional<double> a, std::optional<double> b)
{
    if (!a || !b || *b <= 0)
        return std::nullopt;
    return *a / *b;
}

void oneRound(rig::Rig& r, Results* results)
{
    std::optional<double> grumpelSound;
    const WindowRun grumpel = runWindowed(r, GRUMPEL_EXE, "Grumpel", &grumpelSound);
    const WindowRun bare = runWindowed(r, BENCH_BARE_WINDOW, "bare_window", nullptr);
    const std::optional<double> paplaySound = runPaplay(r);
    if (!results)
        return;
    results->grumpelMapped.add(grumpel.mapped);
    results->grumpelViewable.add(grumpel.viewable);
    results->grumpelSound.add(grumpelSound);
    results->grumpelRss.add(grumpel.rssMib);
    results->bareMapped.add(bare.mapped);
    results->bareViewable.add(bare.viewable);
    results->bareRss.add(bare.rssMib);
    results->paplaySound.add(paplaySound);
    results->ratioMapped.add(ratio(grumpel.mapped, bare.mapped));
    results->ratioViewable.add(ratio(grumpel.viewable, bare.viewable));
    results->ratioSound.add(ratio(grumpelSound, paplaySound));
}

// A round that cannot start one of its programs (an executable being rebuilt
// at that moment, say) is tried again; it adds nothing until it completes.
void tryRound(rig::Rig& r, Results* results)
{
    for (int attempt = 1;; ++attempt) {
        try {
            oneRound(r, results);
            return;
        } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "\nwarning: round failed (%s)%s\n", e.what(), attempt < 3 ? "; again in 2 s" : "");
            if (attempt == 3)
                throw;
            std::this_thread::sleep_for(Millis(2000));
        }
    }
}

void printRow(const Series& s)
{
    const std::string label = std::string(s.name) + " (" + s.unit + ")";
    if (s.values.empty()) {
        std::printf("  %-30s %9s %9s %9s   no values (%d missing)\n", label.c_str(), "-", "-", "-", s.missing);
        return;
    }
    std::printf("  %-30s %9.1f %9.1f %9.1f", label.c_str(), *s.median(), s.min(), s.max());
    if (s.missing)
        std::printf("   (%d runs missing)", s.missing);
    std::printf("\n");
}

void printRatio(const char* name, const Series& a, const Series& b, const Series& paired)
{
    auto ma = a.median(), mb = b.median(), mp = paired.median();
    std::printf("  %-44s", name);
    if (ma && mb && *mb > 0)
        std::printf(" %10.2f", *ma / *mb);
    else
        std::printf(" %10s", "-");
    if (mp)
        std::printf(" %10.2f %10.2f %10.2f", *mp, paired.min(), paired.max());
    std::printf("\n");
}

int usage(const char* argv0)
{
    std::fprintf(stderr,
                 "usage: %s [--runs N] [--warmup N]\n"
                 "  --runs N     measured rounds (default 15)\n"
                 "  --warmup N   rounds run first and not counted (default 1)\n",
                 argv0);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 15;
    int warmup = 1;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--runs") && hasValue)
            runs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--warmup") && hasValue)
            warmup = std::atoi(argv[++i]);
        else
            return usage(argv[0]);
    }
    if (runs < 1 || warmup < 0)
        return usage(argv[0]);

    try {
        rig::Rig r;
        std::fprintf(stderr, "rig ready on %s in %.0f ms; %d warm-up + %d measured rounds\n",
                     r.display().c_str(), ms(r.startupTime()), warmup, runs);

        Results results;
        for (int i = 0; i < warmup; ++i) {
            tryRound(r, nullptr);
            std::fprintf(stderr, "w");
        }
        for (int i = 0; i < runs; ++i) {
            tryRound(r, &results);
            std::fprintf(stderr, ".");
        }
        std::fprintf(stderr, "\n");
        const auto latency = r.recorder().sinkLatencyUsec(rig::Rig::sinkName);

        std::printf("Start-up, %d rounds (exec to event; %d warm-up round(s) not counted)\n", runs, warmup);
        std::printf("  %-30s %9s %9s %9s\n", "", "median", "min", "max");
        printRow(results.grumpelMapped);
        printRow(results.grumpelViewable);
        printRow(results.bareMapped);
        printRow(results.bareViewable);
        printRow(results.grumpelSound);
        printRow(results.paplaySound);
        printRow(results.grumpelRss);
        printRow(results.bareRss);
        std::printf("\n  %-44s %10s %10s %10s %10s\n", "Ratios", "of medians", "per round", "round min", "round max");
        printRatio("Grumpel / bare window, mapped", results.grumpelMapped, results.bareMapped,
                   results.ratioMapped);
        printRatio("Grumpel / bare window, viewable", results.grumpelViewable, results.bareViewable,
                   results.ratioViewable);
        printRatio("Grumpel first sound / paplay first sound", results.grumpelSound, results.paplaySound,
                   results.ratioSound);
        std::printf("\nRSS sampled %lld ms after the window mapped. Sound times include up to one\n"
                    "10 ms recorder fragment plus the sink's latency (now %.1f ms).\n",
                    static_cast<long long>(kRssDelay.count()), latency ? double(*latency) / 1000.0 : -1.0);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup_bench: %s\n", e.what());
        return 1;
    }
}
