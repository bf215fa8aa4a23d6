// What the scenarios share: the rig, starting and ending the programs
// compared, their menus, and where a sound lies in the recording.
#include "bench.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace bench {

// Drives the programs under test through the rig and turns what the screen and the recorder caught
// into points in time. A scenario launches a program, opens its menu with openMenu, picks an item
// with choose, and uses the time that returns to search the recording with placed, lastHeard or
// firstLoud. Between takes it calls quiet, so that one sound does not run into the next, and end
// closes the program. A missing window stops the run with an exception, while a menu, picture or
// sound that does not come is an empty result the caller has to handle.
double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

Clock::duration seconds(double s)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

std::string clipPath(const std::string& name)
{
    return grumpel::source("resources/clips/" + name + ".wav").string();
}

Bench::Bench(int rounds, int choices, rig::SoundServer server)
    : rig_(rig::RigOptions{.soundServer = server}), rounds_(rounds), choices_(choices)
{
    resting_ = grumpel::portrait("RESTING");
    // Loaded once here, so that no file is read inside a timed stretch. clip() looks names up with
    // at(), so a scenario that asks for a clip not in this list gets an exception.
    for (const char* name : {"KICKASS1", "KICKASS2", "WITHDRAWL", "BUTTLICK"})
        clips_[name] = grumpel::clip(name);
}

void Bench::warn(const std::string& what) const
{
    std::fprintf(stderr, "\nwarning: %s\n", what.c_str());
}

Running Bench::launch(const std::vector<std::string>& argv, const std::string& name, rig::Environment env)
{
    rig::ProgramOptions options;
    options.logName = name;
    options.setEnv = std::move(env);
    Running run;
    // menuOf and choose branch on this flag. It sits in the derived part, so the assignment to the
    // base part below leaves it as set.
    run.grumpel = argv.at(0) == grumpel::executable();
    static_cast<grumpel::Running&>(run) = grumpel::start(rig_, argv, options, Millis(15000));
    if (!run.window)
        throw std::runtime_error("no window from " + name + "; stderr: " + run.program->stderrText());
    return run;
}

void Bench::end(Running& run)
{
    // Read before the kill, because the wait for the last window to go still needs it.
    const pid_t pid = run.program->pid();
    run.program->kill();
    rig::waitUntil([&] { return desk().windowsOfPid(pid).empty(); }, Millis(3000), Millis(20));
    quiet();
    std::this_thread::sleep_for(Millis(200));
}

void Bench::quiet()
{
    if (!rec().waitSilence(Clock::now(), kQuiet, Millis(20000)))
        warn("the sink did not go quiet");
}

rig::Point Bench::centre(const Running& run)
{
    const auto g = desk().geometry(run.window);
    return g ? g->center() : rig::Point{0, 0};
}

std::optional<rig::MappedWindow> Bench::menuOf(const Running& run, TimePoint since, Millis timeout)
{
    const pid_t pid = run.program->pid();
    auto menu = run.grumpel ? desk().waitMapped([&](rig::WindowId w) { return grumpel::isQuoteMenu(rig_, pid, w); },
                                                timeout, since)
                            : grumpel::waitPopup(rig_, pid, since, timeout);
    if (menu)
        desk().waitKeyboardGrab(menu->window, Millis(2000), menu->mapped);  // the keys reach it
    return menu;
}

std::optional<rig::MappedWindow> Bench::openMenu(const Running& run)
{
    const TimePoint t = grumpel::rightClick(rig_, centre(run));
    return menuOf(run, t);
}

TimePoint Bench::choose(const Running& run, const Item& item)
{
    if (run.grumpel) {
        grumpel::walkTo(rig_, item.path);
    } else {
        // The count starts with no item selected: in a menu of three clips, 1 reaches the first
        // and 3 the last.
        for (int i = 0; i < item.downs; ++i) {
            desk().key("Down");
            std::this_thread::sleep_for(Millis(5));
        }
    }
    // Pressed and let go at once, for every program alike.
    const TimePoint t = Clock::now();
    // The clock was read just before this press, so the walk to the item is not part of the
    // figure.
    desk().keyPress("Return");
    desk().keyRelease("Return");
    return t;
}

std::optional<TimePoint> Bench::waitShown(const Running& run, const std::function<bool(const QImage&)>& shows)
{
    std::optional<TimePoint> seen;
    // The time is taken after a grab has passed the test, so it includes the cost of that grab. A
    // window without geometry counts as not shown yet; after 5 seconds the result stays empty.
    rig::waitUntil([&] {
        const auto g = desk().geometry(run.window);
        if (!g || !shows(desk().grab(*g)))
            return false;
        seen = Clock::now();
        return true;
    }, Millis(5000), Millis(1));
    return seen;
}

std::optional<TimePoint> Bench::placed(const rig::Clip& clip, TimePoint t1, TimePoint t2, double upTo)
{
    // t2 may still lie ahead, as when a caller passes 1.5 seconds after the key press, so the
    // recording has to catch up before it is searched.
    rig::waitUntil([&] { return rec().latest() >= t2; }, Millis(15000));
    const auto m = grumpel::findSettled(rec(), clip, t1, t2, upTo);
    if (!m || m->score < 0.8)
        return std::nullopt;
    return m->start;
}

// The new clip is taken out of the recording at the level it is heard; what
// is left is the old clip as long as it plays. It has stopped at the first
// of 40 ms of 2.5 ms blocks none of which it accounts for (what is left is
// not the old clip, or nothing where the old clip speaks).
std::optional<TimePoint> Bench::lastHeard(const rig::Clip& old, TimePoint oldStart, const rig::Clip& next,
                                          TimePoint nextStart, TimePoint t0)
{
    const int rate = rec().rate();
    // The 300 ms before t0 hold the old clip without the new one, which gives its level; the
    // second after t0 is where its end is looked for.
    const TimePoint from = t0 - Millis(300), to = t0 + Millis(1000);
    rig::waitUntil([&] { return rec().latest() >= to + Millis(50); }, Millis(5000));
    std::vector<float> heard = rec().samples(from, to);
    // The clip's value at recorder sample i, converted to the clip's own rate and rounded to its
    // nearest sample. For a clip of 22050 Hz that began 0.1 s before `from`, i = 0 reads sample
    // 2205. Before its start and past its end the clip counts as silence.
    auto at = [&](const rig::Clip& c, TimePoint start, std::size_t i) -> double {
        const double t = rig::seconds(from - start) + double(i) / rate;
        const long j = std::lround(t * c.rate);
        return j >= 0 && std::size_t(j) < c.samples.size() ? c.samples[std::size_t(j)] : 0.0;
    };
    // Least-squares level of the clip in samples b to e: a recording that holds it at half volume
    // gives 0.5. A stretch where the clip itself is silent gives 0 instead of a division by zero.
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
    const auto settled = std::size_t(rig::seconds(nextStart - from) * rate + grumpel::kSettled * rate);
    const double nextGain = gainOf(next, nextStart, settled, heard.size());
    for (std::size_t i = 0; i < heard.size(); ++i)
        heard[i] -= float(nextGain * at(next, nextStart, i));
    const std::size_t before = std::size_t(rate * 0.3);
    const double gain = gainOf(old, oldStart, 0, before);
    // Without a positive level the old clip was not heard before t0, so there is no end to find.
    if (gain <= 0)
        return std::nullopt;
    const std::size_t block = std::size_t(rate * 0.0025);
    const int run = 16;  // 40 ms
    int misses = 0;
    // Starts 20 ms before t0 and steps block by block; at 48000 Hz a block is 120 samples.
    for (std::size_t b = before - std::size_t(rate * 0.02); b + block <= heard.size(); b += block) {
        double residual = 0, energy = 0, expected = 0;
        for (std::size_t i = b; i < b + block; ++i) {
            const double c = gain * at(old, oldStart, i);
            residual += (heard[i] - c) * (heard[i] - c);
            energy += double(heard[i]) * heard[i];
            expected += c * c;
        }
        // The floor keeps a pause in the old clip from counting as its end: with next to nothing
        // expected and next to nothing heard, the residual stays under a quarter of the floor and
        // the block still follows.
        const double floor = 1e-6 * double(block);
        const bool follows = residual < 0.25 * std::max({energy, expected, floor});
        misses = follows ? 0 : misses + 1;
        // One block that follows resets the count, so only an unbroken run ends the search. The
        // result is the start of the run's first block, 15 blocks before b, not the moment the run
        // was long enough.
        if (misses == run)
            return from + seconds(double(b + block - std::size_t(run) * block) / rate);
    }
    return std::nullopt;
}

std::optional<TimePoint> Bench::firstLoud(TimePoint t1, TimePoint t2)
{
    const std::vector<float> heard = rec().samples(t1, t2);
    for (std::size_t i = 0; i < heard.size(); ++i)
        if (std::fabs(heard[i]) > 0.02f)
            return t1 + seconds(double(i) / rec().rate());
    return std::nullopt;
}

}  // namespace bench
