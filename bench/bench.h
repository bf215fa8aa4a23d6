// What a user of Grumpel feels, measured on the desktop rig beside the floor
// of each figure, in one run: start-up beside a bare Qt window and paplay, a
// chosen line beside a menu-and-paplay soundboard, a waiting line's end, the
// first and later menu openings with fontconfig's cache warm and cold, idle
// cost, and memory once idle and after many choices.
//
// One rig (X server, openbox, tint2, PulseAudio with a null sink and a
// recorder on its monitor, or PipeWire with its PulseAudio server in its
// place) serves the whole run. The programs compared take
// turns within each round, in an order that rotates from round to round, so
// that a slow moment of the machine falls on all of them. Clocks start at
// exec, or at the key press or button release that asks for the thing timed.
// Sound times are those at which the first loud sample reached the rig's
// recorder (never early; late by at most one 10 ms fragment plus the sink's
// latency), and the floors are timed the same way. Window times are those of
// the MapNotify events as the rig saw them; "painted" is when a grab of the
// window first showed its picture.
//
// Grumpel is started, its menu found and worked with the tests' own helpers
// (tests/desktop/grumpel/), so that the bench times the windows the tests
// check. Each scenario has a file of its own (scenarios/).
#pragma once

#include "grumpel/menu.h"
#include "grumpel/program.h"
#include "grumpel/sound.h"
#include "report.h"
#include "testkit/rig.h"

#include <QImage>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

using rig::Clock;
using rig::Millis;
using rig::TimePoint;

constexpr Millis kQuiet{300};  // silence that counts as "the sink is quiet again"

double ms(Clock::duration d);
Clock::duration seconds(double s);
std::string clipPath(const std::string& name);

// A program the bench runs: Grumpel, or one of the peers it is compared with.
struct Running : grumpel::Running {
    bool grumpel = false;
};

// An item of a program's menu: its path in Grumpel's quote menu, or in a
// peer's plain menu the number of Downs that reach it.
struct Item {
    std::vector<std::string> path;
    int downs = 0;
};

class Bench {
public:
    Bench(int rounds, int choices, rig::SoundServer server = rig::SoundServer::PulseAudio);

    rig::Rig& r() { return rig_; }
    rig::Desktop& desk() { return rig_.desktop(); }
    rig::Recorder& rec() { return rig_.recorder(); }
    Samples& samples() { return samples_; }
    int rounds() const { return rounds_; }
    int choices() const { return choices_; }
    const QImage& resting() const { return resting_; }
    const rig::Clip& clip(const std::string& name) const { return clips_.at(name); }

    // --- the scenarios, a file each (scenarios/)
    void startUp();
    void choosing();
    void waitingLine();
    void menus();
    void idle();
    void manyChoices();

    // --- what the scenarios share
    // Starts a program and waits for its window; throws if none comes.
    Running launch(const std::vector<std::string>& argv, const std::string& name, rig::Environment env = {});
    // Kills it, waits until its windows are gone and the sink is quiet.
    void end(Running& run);
    // Waits until the sink has been quiet for kQuiet.
    void quiet();
    rig::Point centre(const Running& run);
    // The program's menu mapped since `since`, ready for the keys: Grumpel's
    // quote menu as the tests know it (grumpel::isQuoteMenu), a peer's any
    // menu of its process.
    std::optional<rig::MappedWindow> menuOf(const Running& run, TimePoint since, Millis timeout = Millis(3000));
    // A right click over the window, and its menu, ready for the keys.
    std::optional<rig::MappedWindow> openMenu(const Running& run);
    // Chooses the item from the open menu; the time of the Return's press.
    TimePoint choose(const Running& run, const Item& item);
    // When a grab of the window first satisfies `shows`, looking every millisecond.
    std::optional<TimePoint> waitShown(const Running& run, const std::function<bool(const QImage&)>& shows);
    // Where `clip` was heard between t1 and t2, placed by its part from a
    // tenth of a second (grumpel::kSettled) to `upTo` seconds, or to its end.
    std::optional<TimePoint> placed(const rig::Clip& clip, TimePoint t1, TimePoint t2, double upTo = 1e9);
    // When `old`, placed at `oldStart`, was last heard once `next`, placed
    // at `nextStart`, had replaced it at `t0`, on the sample clock.
    std::optional<TimePoint> lastHeard(const rig::Clip& old, TimePoint oldStart, const rig::Clip& next,
                                       TimePoint nextStart, TimePoint t0);
    // The first loud sample between t1 and t2, on the sample clock.
    std::optional<TimePoint> firstLoud(TimePoint t1, TimePoint t2);

    void warn(const std::string& what) const;

private:
    rig::Rig rig_;
    Samples samples_;
    int rounds_, choices_;
    QImage resting_;
    std::map<std::string, rig::Clip> clips_;
};

}  // namespace bench
