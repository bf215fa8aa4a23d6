/*
 * Looks for a clip in the rig's recording by the part after its opening, then moves the match back
 * to where the whole clip began.
 */
#include "grumpel/sound.h"

#include "grumpel/program.h"

#include <algorithm>
#include <chrono>

namespace grumpel {

rig::Clip slice(const rig::Clip& clip, double from, double to)
{
    rig::Clip part;
    part.rate = clip.rate;
    // Clamping keeps both indices inside the samples; `from` must not exceed `to`.
    const auto a = std::size_t(std::clamp(from, 0.0, clip.seconds()) * clip.rate);
    const auto b = std::size_t(std::clamp(to, 0.0, clip.seconds()) * clip.rate);
    part.samples.assign(clip.samples.begin() + long(a), clip.samples.begin() + long(b));
    return part;
}

std::optional<rig::ClipMatch> findSettled(const rig::Recorder& rec, const rig::Clip& c, rig::TimePoint t1,
                                          rig::TimePoint t2, double upTo)
{
    auto m = rec.findClip(slice(c, kSettled, std::min(upTo, c.seconds())), t1, t2);
    // The match is that of the cut part: found at 5.3 s, the clip itself started at 5.2 s.
    if (m)
        m->start -= std::chrono::duration_cast<rig::Clock::duration>(std::chrono::duration<double>(kSettled));
    return m;
}

double clipScore(rig::Rig& r, const std::string& name, rig::TimePoint t, rig::Millis span)
{
    auto& rec = r.recorder();
    // The span must be recorded before it is searched.
    rig::waitUntil([&] { return rec.latest() >= t + span; }, span + rig::Millis(5000));
    auto match = findSettled(rec, clip(name), t, t + span);
    return match ? match->score : 0.0;
}

}  // namespace grumpel
