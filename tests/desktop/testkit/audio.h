// The sound side of the rig: a recorder of the test sink's monitor, clips
// decoded to compare with what it heard, and where a clip lies in it.
#pragma once

#include "rig/base.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rig {

// The recorder reads the test sink's monitor for the whole
// life of the rig, in 10 ms fragments, and keeps every sample (mono float at
// rate()) with the steady_clock time its fragment was read.
//
// Two kinds of time come out of it:
//  - firstSoundAfter()/waitSoundAfter() give the time the first loud sample
//    arrived here. Sound cannot come before its cause, so these are the ones
//    to compare with a click or a program start ("sound began after X, within
//    Y ms"); they are late by at most a fragment plus the sink's latency.
//  - spans, samples and clip matches place each sample on the sample clock
//    (counted back from its fragment's arrival, smoothed over jitter). Good
//    for lengths and for where one sound lies against another, to a fraction
//    of a millisecond; against a cause it may lie up to a fragment early (the
//    start of a span up to a fragment before the arrival time of its first
//    sample, a new stream's start a few milliseconds before it was played,
//    where the server mixed it into a period it had already handed over).
struct Span {
    TimePoint start;
    TimePoint end;
    double seconds() const { return rig::seconds(end - start); }
};

// A sound clip decoded to mono float.
struct Clip {
    std::vector<float> samples;
    int rate = 0;
    double seconds() const { return rate ? double(samples.size()) / rate : 0.0; }
    static Clip load(const std::filesystem::path& path);  // any format libsndfile reads; throws
    void save(const std::filesystem::path& path) const;   // 16-bit PCM WAVE
    static Clip tone(double hz, double seconds, int rate = 44100, float amplitude = 0.5f);
};

struct ClipMatch {
    TimePoint start;  // where the clip's first sample lies in the recording
    double score = 0; // normalised cross-correlation, 1.0 for an exact copy
};

class Recorder {
public:
    Recorder(const std::string& server, const std::string& source);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    int rate() const;
    // Latency of the sink as its server reports it, in microseconds.
    std::optional<long> sinkLatencyUsec(const std::string& sink);
    // Suspends and resumes the sink, so that it starts over at the latency
    // its readers ask for instead of draining what it had run ahead.
    bool restartSink(const std::string& sink);
    TimePoint latest() const;  // time of the last sample recorded so far

    // Arrival time of the first sample after t whose magnitude exceeds threshold.
    std::optional<TimePoint> firstSoundAfter(TimePoint t, float threshold = 0.02f) const;
    // The same, waiting for it.
    std::optional<TimePoint> waitSoundAfter(TimePoint t, Millis timeout, float threshold = 0.02f);
    // Waits until the recording has gone `quiet` without sound after t; returns
    // the end of the last sound (or t if there was none), nullopt on timeout.
    std::optional<TimePoint> waitSilence(TimePoint t, Millis quiet, Millis timeout, float threshold = 0.02f);
    // Non-silent stretches between t1 and t2; gaps shorter than minGap are bridged.
    std::vector<Span> soundSpans(TimePoint t1, TimePoint t2, float threshold = 0.02f,
                                 Millis minGap = Millis(50)) const;
    std::vector<float> samples(TimePoint t1, TimePoint t2) const;
    float peak(TimePoint t1, TimePoint t2) const;
    // Best placement of the whole clip between t1 and t2 (clip resampled to rate() if needed).
    std::optional<ClipMatch> findClip(const Clip& clip, TimePoint t1, TimePoint t2) const;
    // Everything recorded so far, as a WAVE file.
    void save(const std::filesystem::path& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace rig
