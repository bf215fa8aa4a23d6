// The program's clips as the rig's recorder hears them.
#pragma once

#include "testkit/rig.h"

#include <optional>
#include <string>

namespace grumpel {

// The part of a clip from `from` to `to` seconds.
rig::Clip slice(const rig::Clip& clip, double from, double to);

// The first ~10 ms of any stream reach the sink's monitor out of place: the
// sound server rewinds the sink to mix a new stream in at once, and what it
// had already handed the monitor stays there (paplay's streams show the same;
// a sound card plays them right). A clip is therefore looked for, and placed,
// by what follows its first kSettled seconds.
constexpr double kSettled = 0.1;

// Where the clip heard between t1 and t2 started, placed by its part from
// kSettled to `upTo` seconds (its end by default), and how well that matched.
std::optional<rig::ClipMatch> findSettled(const rig::Recorder& rec, const rig::Clip& c, rig::TimePoint t1,
                                          rig::TimePoint t2, double upTo = 1e9);

// Waits until `t` + `span` has been recorded, then looks for the clip there;
// its score, 0 if it is not found at all.
double clipScore(rig::Rig& r, const std::string& name, rig::TimePoint t, rig::Millis span);

}  // namespace grumpel
