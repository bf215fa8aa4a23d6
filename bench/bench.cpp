// What a user of Grumpel feels, measured on the desktop rig beside the floor
// of each figure, in one run: start-up beside a bare Qt window and paplay, a
// chosen line beside a menu-and-paplay soundboard, a waiting line's end, the
// first and later menu openings with fontconfig's cache warm and cold, idle
// cost, and memory once idle and after many choices.
//
// One rig (X server, openbox, tint2, PulseAudio with a null sink and a
// recorder on its monitor) serves the whole run. The programs compared take
// turns within each round, in an order that rotates from round to round, so
// that a slow moment of the machine falls on all of them. Clocks start at
// exec, or at the key press or button release that asks for the thing timed.
// Sound times are those at which the first loud sample reached the rig's
// recorder (never early; late by at most one 10 ms fragment plus the sink's
// latency), and the floors are timed the same way. Window times are those of
// the MapNotify events as the rig saw them; "painted" is when a grab of the
// window first showed its picture.
//
// Writes results.md (the table), samples.csv (every value) to --out, and
// prints the table.
#include "rig.h"

#include <QColor>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using rig::Clock;
using rig::Millis;
using rig::TimePoint;
namespace fs = std::filesystem;

constexpr Millis kQuiet{300};  // silence that counts as "the sink is quiet again"
const QRgb kBareColour = QColor(0x40, 0x80, 0xc0).rgb();

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
Clock::duration seconds(double s)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}
fs::path source(const std::string& relative) { return fs::path(GRUMPEL_SOURCE_DIR) / relative; }
std::string clipPath(const std::string& name) { return source("resources/clips/" + name + ".wav").string(); }

// --- what was measured ----------------------------------------------------

struct Values {
    std::vector<double> v;
    int missing = 0;
    double quantile(double q) const
    {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        const double at = q * double(s.size() - 1);
        const auto lo = std::size_t(std::floor(at)), hi = std::size_t(std::ceil(at));
        return s[lo] + (s[hi] - s[lo]) * (at - double(lo));
    }
    double median() const { return quantile(0.5); }
};

// Every value, by figure and then by who it was taken of.
std::map<std::string, std::map<std::string, Values>> g_values;

void add(const std::string& figure, const std::string& who, std::optional<double> value)
{
    auto& values = g_values[figure][who];
    if (value)
        values.v.push_back(*value);
    else
        ++values.missing;
}

void warn(const std::string& what) { std::fprintf(stderr, "\nwarning: %s\n", what.c_str()); }

// --- memory and CPU from /proc ----------------------------------------------

struct Memory {
    double rss = 0, pss = 0, uss = 0;  // MiB
};

std::optional<Memory> memoryOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    if (!in)
        return std::nullopt;
    Memory m;
    std::string key;
    long kib = 0;
    std::string unit;
    while (in >> key) {
        if (key.back() != ':') {
            in.ignore(1 << 20, '\n');
            continue;
        }
        in >> kib >> unit;
        const double mib = double(kib) / 1024.0;
        if (key == "Rss:")
            m.rss = mib;
        else if (key == "Pss:")
            m.pss = mib;
        else if (key == "Private_Clean:" || key == "Private_Dirty:")
            m.uss += mib;
    }
    return m;
}

// CPU time of the whole process (ms, threads that ended included; the
// kernel counts it in clock ticks) and context switches of its threads
// (voluntary and not): each switch away from a thread is a sleep ended by a
// wakeup, or a preemption.
struct Activity {
    double cpuMs = 0;
    long switches = 0;
};

std::optional<Activity> activityOf(pid_t pid)
{
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::ifstream statFile(proc / "stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(paren + 2));
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    if (f.size() < 13)
        return std::nullopt;
    Activity a;
    // From the state (field 3): utime is field 14, stime 15.
    a.cpuMs = double(std::stoll(f[11]) + std::stoll(f[12])) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                a.switches += std::atol(line.c_str() + line.find(':') + 1);
    }
    return a;
}

// --- the desktop, as a person works it -----------------------------------

class Bench {
public:
    explicit Bench(int rounds, int choices) : rounds_(rounds), choices_(choices)
    {
        resting_ = rig::loadImage(source("resources/bitmaps/RESTING.bmp"));
        for (const char* name : {"KICKASS1", "KICKASS2", "WITHDRAWL", "BUTTLICK"})
            clips_[name] = rig::Clip::load(clipPath(name));
    }

    rig::Rig& r() { return rig_; }
    rig::Desktop& desk() { return rig_.desktop(); }
    rig::Recorder& rec() { return rig_.recorder(); }

    void startUp();
    void choosing();
    void waitingLine();
    void menus();
    void idle();
    void manyChoices();

    int rounds_, choices_;

private:
    struct Running {
        std::unique_ptr<rig::Program> program;
        rig::WindowId window = 0;
        TimePoint mapped;
    };

    Running launch(const std::vector<std::string>& argv, const std::string& name, rig::Environment env = {})
    {
        Running run;
        rig::ProgramOptions options;
        options.logName = name;
        options.setEnv = std::move(env);
        run.program = std::make_unique<rig::Program>(rig_, argv, options);
        auto w = desk().waitMapped(run.program->pid(), Millis(15000), rig::WindowKind::Managed,
                                   run.program->execTime());
        if (!w)
            throw std::runtime_error("no window from " + name + "; stderr: " + run.program->stderrText());
        run.window = w->window;
        run.mapped = w->mapped;
        return run;
    }

    void end(Running& run)
    {
        const pid_t pid = run.program->pid();
        run.program->kill();
        rig::waitUntil([&] { return desk().windowsOfPid(pid).empty(); }, Millis(3000), Millis(20));
        quiet();
        std::this_thread::sleep_for(Millis(200));
    }

    void quiet()
    {
        if (!rec().waitSilence(Clock::now(), kQuiet, Millis(20000)))
            warn("the sink did not go quiet");
    }

    rig::Point centre(const Running& run)
    {
        const auto g = desk().geometry(run.window);
        return g ? g->center() : rig::Point{0, 0};
    }

    // A right-button click over the window; the time of the release.
    TimePoint rightClick(rig::Point p)
    {
        desk().movePointer(p);
        desk().press(3);
        std::this_thread::sleep_for(Millis(40));
        const TimePoint t = Clock::now();
        desk().release(3);
        return t;
    }

    // The program's popup menu, mapped after `since`: an override-redirect
    // window of its process, taller than a tray icon or a tooltip.
    std::optional<rig::MappedWindow> popup(const Running& run, TimePoint since, Millis timeout = Millis(3000))
    {
        const auto pid = run.program->pid();
        return desk().waitMapped(
            [&](rig::WindowId w) {
                if (!desk().isOverrideRedirect(w) || desk().pidOf(w) != pid)
                    return false;
                const auto g = desk().geometry(w);
                return g && g->height >= 60;
            },
            timeout, since);
    }

    std::optional<rig::MappedWindow> openMenu(const Running& run)
    {
        const TimePoint t = rightClick(centre(run));
        auto menu = popup(run, t);
        if (menu)
            std::this_thread::sleep_for(Millis(30));  // the menu has the keyboard
        return menu;
    }

    void keys(const std::string& key, int times)
    {
        for (int i = 0; i < times; ++i) {
            desk().key(key);
            std::this_thread::sleep_for(Millis(5));
        }
    }

    // Walks an open menu with the keyboard: `downs` to the item, or into the
    // submenu and `subDowns` further. Returns the time of the Return's press.
    TimePoint choose(const Running& run, int downs, std::optional<int> subDowns)
    {
        keys("Down", downs);
        if (subDowns) {
            const TimePoint t = Clock::now();
            desk().key("Right");
            // The submenu is another popup of the program.
            popup(run, t, Millis(1000));
            std::this_thread::sleep_for(Millis(20));
            keys("Down", *subDowns);
        }
        const TimePoint t = Clock::now();
        desk().keyPress("Return");
        desk().keyRelease("Return");
        return t;
    }

    std::optional<TimePoint> waitShown(const Running& run, const std::function<bool(const QImage&)>& shows)
    {
        std::optional<TimePoint> seen;
        rig::waitUntil([&] {
            const auto g = desk().geometry(run.window);
            if (!g || !shows(desk().grab(*g)))
                return false;
            seen = Clock::now();
            return true;
        }, Millis(5000), Millis(1));
        return seen;
    }

    // When `old`, placed at `oldStart`, was last heard once `next`, placed
    // at `nextStart`, had replaced it at `t0`, on the sample clock. The new
    // clip is taken out of the recording at the level it is heard; what is
    // left is the old clip as long as it plays. It has stopped at the first
    // of 40 ms of 2.5 ms blocks none of which it accounts for (what is left
    // is not the old clip, or nothing where the old clip speaks).
    std::optional<TimePoint> lastHeard(const rig::Clip& old, TimePoint oldStart, const rig::Clip& next,
                                       TimePoint nextStart, TimePoint t0)
    {
        const int rate = rec().rate();
        const TimePoint from = t0 - Millis(300), to = t0 + Millis(1000);
        rig::waitUntil([&] { return rec().latest() >= to + Millis(50); }, Millis(5000));
        std::vector<float> heard = rec().samples(from, to);
        auto at = [&](const rig::Clip& c, TimePoint start, std::size_t i) -> double {
            const double t = rig::seconds(from - start) + double(i) / rate;
            const long j = std::lround(t * c.rate);
            return j >= 0 && std::size_t(j) < c.samples.size() ? c.samples[std::size_t(j)] : 0.0;
        };
        auto gainOf = [&](const rig::Clip& c, TimePoint start, std::size_t b, std::size_t e) {
            double cross = 0, self = 0;
            for (std::size_t i = b; i < std::min(e, heard.size()); ++i) {
                cross += heard[i] * at(c, start, i);
                self += at(c, start, i) * at(c, start, i);
            }
            return self > 0 ? cross / self : 0.0;
        };
        // The new clip's level from its part after its first tenth of a
        // second, and out with it.
        const auto settled = std::size_t(rig::seconds(nextStart - from) * rate + 0.1 * rate);
        const double nextGain = gainOf(next, nextStart, settled, heard.size());
        for (std::size_t i = 0; i < heard.size(); ++i)
            heard[i] -= float(nextGain * at(next, nextStart, i));
        const std::size_t before = std::size_t(rate * 0.3);
        const double gain = gainOf(old, oldStart, 0, before);
        if (gain <= 0)
            return std::nullopt;
        const std::size_t block = std::size_t(rate * 0.0025);
        const int run = 16;  // 40 ms
        int misses = 0;
        for (std::size_t b = before - std::size_t(rate * 0.02); b + block <= heard.size(); b += block) {
            double residual = 0, energy = 0, expected = 0;
            for (std::size_t i = b; i < b + block; ++i) {
                const double c = gain * at(old, oldStart, i);
                residual += (heard[i] - c) * (heard[i] - c);
                energy += double(heard[i]) * heard[i];
                expected += c * c;
            }
            const double floor = 1e-6 * double(block);
            const bool follows = residual < 0.25 * std::max({energy, expected, floor});
            misses = follows ? 0 : misses + 1;
            if (misses == run)
                return from + seconds(double(b + block - std::size_t(run) * block) / rate);
        }
        return std::nullopt;
    }

    // The first loud sample between t1 and t2, on the sample clock.
    std::optional<TimePoint> firstLoud(TimePoint t1, TimePoint t2)
    {
        const std::vector<float> heard = rec().samples(t1, t2);
        for (std::size_t i = 0; i < heard.size(); ++i)
            if (std::fabs(heard[i]) > 0.02f)
                return t1 + seconds(double(i) / rec().rate());
        return std::nullopt;
    }

    // Where `clip` was heard between t1 and t2, placed by its part from a
    // tenth of a second (the sound server rewinds the sink for a new stream,
    // and the monitor shows its first few milliseconds out of place) to
    // `upTo` seconds, or to its end.
    std::optional<TimePoint> placed(const rig::Clip& clip, TimePoint t1, TimePoint t2, double upTo = 1e9)
    {
        rig::waitUntil([&] { return rec().latest() >= t2; }, Millis(15000));
        rig::Clip part;
        part.rate = clip.rate;
        const auto end = std::min(clip.samples.size(), std::size_t(upTo * clip.rate));
        part.samples.assign(clip.samples.begin() + long(clip.rate / 10), clip.samples.begin() + long(end));
        const auto m = rec().findClip(part, t1, t2);
        if (!m || m->score < 0.8)
            return std::nullopt;
        return m->start - Millis(100);
    }

    rig::Rig rig_;
    QImage resting_;
    std::map<std::string, rig::Clip> clips_;
};

// exec -> window mapped, portrait painted, first greeting sample; beside a
// bare window and paplay of the greeting.
void Bench::startUp()
{
    std::fprintf(stderr, "start-up ");
    const auto grumpel = [&] {
        Running run = launch({GRUMPEL_EXE}, "Grumpel");
        const TimePoint exec = run.program->execTime();
        add("exec -> window mapped", "Grumpel", ms(run.mapped - exec));
        const auto painted = waitShown(run, [&](const QImage& shot) { return rig::findImage(shot, resting_).has_value(); });
        add("exec -> window painted", "Grumpel", painted ? std::optional(ms(*painted - exec)) : std::nullopt);
        const auto sound = rec().waitSoundAfter(exec, Millis(10000));
        add("exec -> first greeting sample", "Grumpel", sound ? std::optional(ms(*sound - exec)) : std::nullopt);
        end(run);
    };
    const auto bare = [&] {
        Running run = launch({BENCH_BARE_WINDOW}, "bare_window");
        const TimePoint exec = run.program->execTime();
        add("exec -> window mapped", "bare Qt window", ms(run.mapped - exec));
        const auto painted = waitShown(run, [&](const QImage& shot) {
            return rig::countColor(shot, kBareColour) == long(shot.width()) * shot.height();
        });
        add("exec -> window painted", "bare Qt window", painted ? std::optional(ms(*painted - exec)) : std::nullopt);
        end(run);
    };
    const auto paplay = [&] {
        rig::ProgramOptions options;
        options.logName = "paplay";
        rig::Program program(rig_, {"paplay", clipPath("FOLLOW")}, options);
        const auto sound = rec().waitSoundAfter(program.execTime(), Millis(10000));
        add("exec -> first greeting sample", "paplay", sound ? std::optional(ms(*sound - program.execTime())) : std::nullopt);
        program.kill();
        quiet();
        std::this_thread::sleep_for(Millis(200));
    };
    const std::vector<std::function<void()>> order = {grumpel, bare, paplay};
    for (int round = -1; round < rounds_; ++round) {
        const bool counted = round >= 0;
        const auto saved = g_values;
        for (std::size_t i = 0; i < order.size(); ++i)
            order[(std::size_t(std::max(round, 0)) + i) % order.size()]();
        if (!counted)
            g_values = saved;  // a warm-up round, for cold caches
        std::fprintf(stderr, counted ? "." : "w");
    }
    std::fprintf(stderr, "\n");
}

// Key press -> first sample of a background line chosen from the menu, and
// key press -> the line before it silent when one replaces another; beside
// a soundboard that runs paplay on the item chosen.
void Bench::choosing()
{
    std::fprintf(stderr, "choosing ");
    Running grumpel = launch({GRUMPEL_EXE}, "Grumpel");
    Running board = launch({BENCH_SOUNDBOARD, clipPath("KICKASS1"), clipPath("KICKASS2"), clipPath("WITHDRAWL")},
                           "soundboard");
    quiet();
    // Grumpel: KickAss > KickAss1 and KickAss2, Misc > Withdrawl. The
    // soundboard lists KICKASS1, KICKASS2, WITHDRAWL.
    struct Way {
        const char* who;
        Running* run;
        int firstDowns;
        std::optional<int> firstSub;
        int secondDowns;
        std::optional<int> secondSub;
        int longDowns;
        std::optional<int> longSub;
    };
    const Way ways[] = {{"Grumpel", &grumpel, 3, 0, 3, 1, 6, 0}, {"menu + paplay", &board, 1, {}, 2, {}, 3, {}}};
    for (int round = 0; round < rounds_; ++round) {
        for (int k = 0; k < 2; ++k) {
            const Way& w = ways[(round + k) % 2];
            // From silence.
            if (auto menu = openMenu(*w.run)) {
                const TimePoint t0 = choose(*w.run, w.firstDowns, w.firstSub);
                const auto sound = rec().waitSoundAfter(t0, Millis(3000));
                add("key -> first sample of a background line", w.who,
                    sound ? std::optional(ms(*sound - t0)) : std::nullopt);
                quiet();
            } else {
                add("key -> first sample of a background line", w.who, std::nullopt);
            }
            // One line replacing another: the long one, then the short one
            // a second into it.
            auto menu = openMenu(*w.run);
            if (!menu) {
                add("key -> the line before silent (replace)", w.who, std::nullopt);
                continue;
            }
            const TimePoint tLong = choose(*w.run, w.longDowns, w.longSub);
            const auto heard = rec().waitSoundAfter(tLong, Millis(3000));
            std::this_thread::sleep_for(Millis(1000));
            menu = openMenu(*w.run);
            std::optional<double> silent;
            if (menu && heard) {
                const TimePoint t0 = choose(*w.run, w.secondDowns, w.secondSub);
                const auto start = placed(clips_["WITHDRAWL"], tLong - Millis(50), t0, 0.8);
                if (!start)
                    warn(std::string("the long line was not found before the short one, ") + w.who);
                // Where it was last heard lies on the sample
                // clock, which runs up to a fragment ahead of the arrival
                // times the other sound figures use; the long line's first
                // loud sample, seen on both clocks, gives the difference.
                const auto next = placed(clips_["KICKASS2"], t0 - Millis(50), t0 + Millis(1500));
                const auto stopped = start && next ? lastHeard(clips_["WITHDRAWL"], *start, clips_["KICKASS2"], *next, t0)
                                                   : std::nullopt;
                const auto onSampleClock = firstLoud(tLong - Millis(50), *heard + Millis(50));
                if (stopped && onSampleClock)
                    silent = ms(*stopped + (*heard - *onSampleClock) - t0);
            }
            add("key -> the line before silent (replace)", w.who, silent);
            quiet();
        }
        std::fprintf(stderr, ".");
    }
    end(board);
    end(grumpel);
    std::fprintf(stderr, "\n");
}

// A waiting line: from the clip's last sample to the program answering a
// right-click made while it waited (its menu mapped).
void Bench::waitingLine()
{
    std::fprintf(stderr, "waiting line ");
    Running grumpel = launch({GRUMPEL_EXE}, "Grumpel");
    quiet();
    const rig::Clip& clip = clips_["BUTTLICK"];
    for (int round = 0; round < rounds_; ++round) {
        std::optional<double> answered;
        if (auto menu = openMenu(grumpel)) {
            const TimePoint t0 = choose(grumpel, 5, 2);  // Comebacks > Ow, That Hurts...
            std::this_thread::sleep_for(Millis(300));
            rightClick(centre(grumpel));
            const auto again = popup(grumpel, t0 + Millis(300), Millis(5000));
            const auto start = placed(clip, t0 - Millis(50), t0 + seconds(clip.seconds()) + Millis(1500));
            if (again && start)
                answered = ms(again->mapped - (*start + seconds(clip.seconds())));
            desk().key("Escape");
        }
        add("waiting line: last sample -> menu of a click made meanwhile", "Grumpel", answered);
        quiet();
        std::fprintf(stderr, ".");
    }
    end(grumpel);
    std::fprintf(stderr, "\n");
}

// Right-button release -> the menu mapped, at the first opening and at a
// later one, with fontconfig's cache as the machine has it and with none.
void Bench::menus()
{
    std::fprintf(stderr, "menus ");
    const fs::path cold = rig_.dir() / "fontconfig-cold";
    for (int round = 0; round < rounds_; ++round) {
        for (int k = 0; k < 2; ++k) {
            const bool isCold = (round + k) % 2 == 1;
            rig::Environment env;
            if (isCold) {
                // The system's fonts and rules, and a cache directory of
                // this round's own, empty.
                const fs::path dir = cold / std::to_string(round);
                fs::create_directories(dir / "cache");
                std::ofstream conf(dir / "fonts.conf");
                conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                        "<fontconfig>\n  <dir>/usr/share/fonts</dir>\n  <dir>/usr/local/share/fonts</dir>\n"
                        "  <cachedir>" << (dir / "cache").string() << "</cachedir>\n"
                        "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n</fontconfig>\n";
                env["FONTCONFIG_FILE"] = (dir / "fonts.conf").string();
            }
            const std::string suffix = isCold ? ", fontconfig cold" : ", fontconfig warm";
            Running run = launch({GRUMPEL_EXE}, "Grumpel", env);
            // As a person would: a moment after the window came up.
            std::this_thread::sleep_for(Millis(1000));
            for (const char* which : {"first menu opening", "later menu opening"}) {
                const TimePoint t = rightClick(centre(run));
                const auto menu = popup(run, t);
                add(std::string("release -> ") + which + suffix, "Grumpel",
                    menu ? std::optional(ms(menu->mapped - t)) : std::nullopt);
                desk().key("Escape");
                if (menu)
                    desk().waitUnmapped(menu->window, Millis(2000), menu->mapped);
                std::this_thread::sleep_for(Millis(300));
            }
            end(run);
        }
        std::fprintf(stderr, ".");
    }
    fs::remove_all(cold);
    std::fprintf(stderr, "\n");
}

// Idle for 30 s once the greeting is over: CPU time and wakeups; memory.
void Bench::idle()
{
    std::fprintf(stderr, "idle (30 s) ");
    Running grumpel = launch({GRUMPEL_EXE}, "Grumpel");
    Running bare = launch({BENCH_BARE_WINDOW}, "bare_window");
    quiet();
    // Past the start-up's passing threads too: Qt's thread pool lets an idle
    // thread go after 30 s, and a thread that ends takes its counts with it.
    std::this_thread::sleep_until(grumpel.mapped + Millis(35000));
    const auto g0 = activityOf(grumpel.program->pid()), b0 = activityOf(bare.program->pid());
    std::this_thread::sleep_for(Millis(30000));
    const auto g1 = activityOf(grumpel.program->pid()), b1 = activityOf(bare.program->pid());
    auto note = [](const char* who, const std::optional<Activity>& a0, const std::optional<Activity>& a1) {
        const bool ok = a0 && a1 && a1->cpuMs >= a0->cpuMs && a1->switches >= a0->switches;
        if (a0 && a1 && !ok)
            warn(std::string("a thread of ") + who + " ended while it idled; its figures are left out");
        add("idle 30 s: CPU time (ms)", who, ok ? std::optional(a1->cpuMs - a0->cpuMs) : std::nullopt);
        add("idle 30 s: wakeups", who, ok ? std::optional(double(a1->switches - a0->switches)) : std::nullopt);
    };
    note("Grumpel", g0, g1);
    note("bare Qt window", b0, b1);
    for (auto [who, run] : {std::pair{"Grumpel", &grumpel}, std::pair{"bare Qt window", &bare}}) {
        const auto m = memoryOf(run->program->pid());
        add("idle: RSS (MiB)", who, m ? std::optional(m->rss) : std::nullopt);
        add("idle: PSS (MiB)", who, m ? std::optional(m->pss) : std::nullopt);
        add("idle: USS (MiB)", who, m ? std::optional(m->uss) : std::nullopt);
    }
    end(bare);
    end(grumpel);
    std::fprintf(stderr, "\n");
}

// Memory after many background lines chosen from the menu, one replacing
// the other: at the 100th choice and at the last.
void Bench::manyChoices()
{
    std::fprintf(stderr, "%d choices ", choices_);
    Running grumpel = launch({GRUMPEL_EXE}, "Grumpel");
    std::optional<Memory> at100;
    for (int i = 1; i <= choices_; ++i) {
        if (auto menu = openMenu(grumpel)) {
            // Follow Your Dreams..., and KickAss > KickAss1..4 in turn.
            if (i % 2)
                choose(grumpel, 2, std::nullopt);
            else
                choose(grumpel, 3, (i / 2) % 4);
            if (!desk().waitUnmapped(menu->window, Millis(2000), menu->mapped))
                warn("the menu stayed open at choice " + std::to_string(i));
        } else {
            warn("no menu at choice " + std::to_string(i));
            desk().key("Escape");
        }
        if (i == std::min(100, choices_))
            at100 = memoryOf(grumpel.program->pid());
        if (i % 100 == 0)
            std::fprintf(stderr, ".");
    }
    std::this_thread::sleep_for(Millis(1000));
    const auto last = memoryOf(grumpel.program->pid());
    const std::string n = std::to_string(choices_);
    add("RSS at the 100th choice (MiB)", "Grumpel", at100 ? std::optional(at100->rss) : std::nullopt);
    add("RSS at the " + n + "th choice (MiB)", "Grumpel", last ? std::optional(last->rss) : std::nullopt);
    add("PSS at the " + n + "th choice (MiB)", "Grumpel", last ? std::optional(last->pss) : std::nullopt);
    add("USS at the " + n + "th choice (MiB)", "Grumpel", last ? std::optional(last->uss) : std::nullopt);
    add("RSS growth, 100th -> " + n + "th choice (KiB)", "Grumpel",
        at100 && last ? std::optional((last->rss - at100->rss) * 1024.0) : std::nullopt);
    end(grumpel);
    std::fprintf(stderr, "\n");
}

// --- the report -------------------------------------------------------------

struct Row {
    std::string figure;
    std::string who;
    std::string floorWho;         // empty: no floor beside it
    std::string floorFigure;      // the floor's figure, if not the same
    std::string target;
};

std::string fmt(double v, int decimals = 1)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string cell(const Values& v)
{
    if (v.v.empty())
        return v.missing ? "- (" + std::to_string(v.missing) + " missing)" : "-";
    std::string s = fmt(v.median());
    if (v.v.size() > 1)
        s += " (" + fmt(v.quantile(0.25)) + "-" + fmt(v.quantile(0.75)) + "; " + fmt(v.quantile(0)) + "-" +
             fmt(v.quantile(1)) + ")";
    if (v.missing)
        s += ", " + std::to_string(v.missing) + " missing";
    return s;
}

const Values* find(const std::string& figure, const std::string& who)
{
    const auto f = g_values.find(figure);
    if (f == g_values.end())
        return nullptr;
    const auto w = f->second.find(who);
    return w == f->second.end() ? nullptr : &w->second;
}

std::string report(const Bench& bench, std::optional<long> latencyUs)
{
    const std::string n = std::to_string(bench.choices_);
    const std::vector<Row> rows = {
        {"exec -> window mapped", "Grumpel", "bare Qt window", "", "<= 1.05x"},
        {"exec -> window painted", "Grumpel", "bare Qt window", "", "<= 1.0x"},
        {"exec -> first greeting sample", "Grumpel", "paplay", "", "<= 1.15x"},
        {"key -> first sample of a background line", "Grumpel", "menu + paplay", "",
         "sink latency + 5 ms, well ahead of the peer"},
        {"key -> the line before silent (replace)", "Grumpel", "menu + paplay", "", ""},
        {"waiting line: last sample -> menu of a click made meanwhile", "Grumpel", "Grumpel",
         "release -> later menu opening, fontconfig warm", ""},
        {"release -> first menu opening, fontconfig warm", "Grumpel", "Grumpel",
         "release -> later menu opening, fontconfig warm", "<= 1.2x"},
        {"release -> first menu opening, fontconfig cold", "Grumpel", "Grumpel",
         "release -> later menu opening, fontconfig cold", "<= 1.2x"},
        {"release -> later menu opening, fontconfig warm", "Grumpel", "", "", ""},
        {"release -> later menu opening, fontconfig cold", "Grumpel", "", "", ""},
        {"idle 30 s: CPU time (ms)", "Grumpel", "bare Qt window", "", "as the bare window"},
        {"idle 30 s: wakeups", "Grumpel", "bare Qt window", "", "as the bare window"},
        {"idle: RSS (MiB)", "Grumpel", "bare Qt window", "", "<= 1.10x"},
        {"idle: PSS (MiB)", "Grumpel", "bare Qt window", "", ""},
        {"idle: USS (MiB)", "Grumpel", "bare Qt window", "", ""},
        {"RSS at the 100th choice (MiB)", "Grumpel", "", "", ""},
        {"RSS at the " + n + "th choice (MiB)", "Grumpel", "bare Qt window", "idle: RSS (MiB)", "<= 1.10x"},
        {"PSS at the " + n + "th choice (MiB)", "Grumpel", "", "", ""},
        {"USS at the " + n + "th choice (MiB)", "Grumpel", "", "", ""},
        {"RSS growth, 100th -> " + n + "th choice (KiB)", "Grumpel", "", "", "< 1024"},
    };
    std::ostringstream out;
    out << "| figure | Grumpel: median (quartiles; min-max) | floor | floor: median (quartiles; min-max) | ratio of "
           "medians | ratio within rounds | target |\n|---|---|---|---|---|---|---|\n";
    for (const Row& row : rows) {
        const Values* v = find(row.figure, row.who);
        if (!v)
            continue;
        out << "| " << row.figure << " | " << cell(*v) << " | ";
        const Values* f = row.floorWho.empty() ? nullptr
                                               : find(row.floorFigure.empty() ? row.figure : row.floorFigure, row.floorWho);
        if (f) {
            const std::string floorName = row.floorFigure.empty() ? row.floorWho : row.floorFigure;
            out << floorName << " | " << cell(*f) << " | ";
            if (!v->v.empty() && !f->v.empty() && f->median() > 0)
                out << fmt(v->median() / f->median(), 2) << "x";
            else
                out << "-";
            // Taken side by side in each round, the figure over its floor:
            // a slow moment of the machine falls on both.
            out << " | ";
            if (v->v.size() > 1 && v->v.size() == f->v.size() && !v->missing && !f->missing) {
                Values ratios;
                for (std::size_t i = 0; i < v->v.size(); ++i)
                    if (f->v[i] > 0)
                        ratios.v.push_back(v->v[i] / f->v[i]);
                if (!ratios.v.empty())
                    out << fmt(ratios.median(), 2) << "x";
            }
        } else {
            out << " | | | ";
        }
        out << " | " << row.target << " |\n";
    }
    out << "\n" << bench.rounds_ << " rounds of each timed figure (idle and memory once, the choices " << n
        << " in a row). Times in ms. Sound times are first loud samples at the recorder: each includes up to one "
           "10 ms recorder fragment plus the sink's latency (" << (latencyUs ? fmt(double(*latencyUs) / 1000.0) : "-")
        << " ms), and so does its floor.\n";
    return out.str();
}

void writeSamples(const fs::path& file)
{
    std::ofstream out(file);
    out << "figure,who,value\n";
    for (const auto& [figure, byWho] : g_values)
        for (const auto& [who, values] : byWho)
            for (double v : values.v)
                out << '"' << figure << "\",\"" << who << "\"," << v << "\n";
}

int usage(const char* argv0)
{
    std::fprintf(stderr,
                 "usage: %s [--rounds N] [--choices N] [--out DIR] [--only PARTS]\n"
                 "  --rounds N   rounds of each timed figure (default 30)\n"
                 "  --choices N  choices before memory is read again (default 2000)\n"
                 "  --out DIR    where results.md and samples.csv go (default build/bench)\n"
                 "  --only PARTS comma-separated: startup,choosing,waiting,menus,idle,memory\n",
                 argv0);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 30, choices = 2000;
    fs::path out = "build/bench";
    std::string only = "startup,choosing,waiting,menus,idle,memory";
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--rounds") && hasValue)
            rounds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--choices") && hasValue)
            choices = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--out") && hasValue)
            out = argv[++i];
        else if (!std::strcmp(argv[i], "--only") && hasValue)
            only = argv[++i];
        else
            return usage(argv[0]);
    }
    if (rounds < 1 || choices < 100)
        return usage(argv[0]);
    auto wanted = [&](const std::string& part) { return ("," + only + ",").find("," + part + ",") != std::string::npos; };

    try {
        Bench bench(rounds, choices);
        std::fprintf(stderr, "rig ready on %s; %d rounds\n", bench.r().display().c_str(), rounds);
        if (wanted("startup"))
            bench.startUp();
        if (wanted("choosing"))
            bench.choosing();
        if (wanted("waiting"))
            bench.waitingLine();
        if (wanted("menus"))
            bench.menus();
        if (wanted("idle"))
            bench.idle();
        if (wanted("memory"))
            bench.manyChoices();
        const auto latency = bench.rec().sinkLatencyUsec(rig::Rig::sinkName);
        const std::string table = report(bench, latency);
        fs::create_directories(out);
        std::ofstream(out / "results.md") << table;
        writeSamples(out / "samples.csv");
        std::printf("%s", table.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
        return 1;
    }
}
