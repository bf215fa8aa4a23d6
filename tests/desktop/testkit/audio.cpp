// The sound side of the rig: a recorder that reads the test sink's monitor in
// small fragments for as long as the rig lives, and the analysis tests need
// over what it recorded.
#include "testkit/audio.h"

#include <pulse/pulseaudio.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace rig {
namespace {

// Records a sound source over PulseAudio and answers timing and content questions about what was
// heard. The mainloop thread delivers audio to Impl::read, which appends samples and one Fragment
// per read, estimates the fragment's time and wakes waiting callers. Queries turn a time into a
// sample index with indexAt, scan or copy the samples, and turn indices back into times with
// timeOf or arrivalOf. Two locks are in play: the mainloop lock guards the PulseAudio objects, and
// Impl's mutex guards samples and fragments. The constructor must reach a ready record stream
// before it returns, and shutdown ends the thread before the optional log is written.
constexpr int recordRate = 44100;
constexpr int fragmentSamples = recordRate / 100;  // 10 ms

// Fragments are contiguous: each one's first equals the previous first plus count. Both first and
// last never decrease from one to the next, which the binary searches in timeOf, arrivalOf and
// indexAt depend on.
struct Fragment {
    std::size_t first;
    std::size_t count;
    TimePoint last;     // estimated time of the fragment's last sample
    TimePoint arrived;  // when it was read
};

// Takes a double so that the count may be negative, as when timeOf is asked about an index past
// the recording's end. 441 samples at 44100 give 10 ms.
Clock::duration samplesToDuration(double n, int rate)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(n / rate));
}

// In-place iterative radix-2 transform. The length must be a power of two; findClip pads its input
// to ensure that. The inverse divides by n, so a forward and an inverse pass give back the input.
void fft(std::vector<std::complex<double>>& a, bool inverse)
{
    const std::size_t n = a.size();
    // Puts the elements in bit-reversed order, with j counting upwards from its top bit. For n =
    // 8, i = 1, 2, 3 gives j = 4, 2, 6. Swapping only when i < j keeps a pair from being swapped
    // back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Joins transforms of len / 2 into transforms of len, doubling until the whole array is one. w
    // steps round the unit circle, and the sign of the angle is all that tells forward from
    // inverse here.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = 2 * M_PI / double(len) * (inverse ? 1 : -1);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (std::size_t k = 0; k < len / 2; ++k) {
                auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
    if (inverse)
        for (auto& x : a)
            x /= double(n);
}

// Linear interpolation between neighbouring samples. From 22050 to 44100, out[3] falls at position
// 1.5, halfway between in[1] and in[2].
std::vector<float> resample(const std::vector<float>& in, int from, int to)
{
    if (from == to || in.empty())
        return in;
    const std::size_t n = std::size_t(double(in.size()) * to / from);
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        double pos = double(i) * from / to;
        std::size_t j = std::size_t(pos);
        double f = pos - double(j);
        // Both indices are clamped because the last output positions can have no right-hand
        // neighbour; the final sample is then held.
        float a = in[std::min(j, in.size() - 1)], b = in[std::min(j + 1, in.size() - 1)];
        out[i] = float(a + (b - a) * f);
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------

struct Recorder::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;

    // Taken by read while the mainloop thread already holds the mainloop lock. Code holding this
    // mutex must therefore not wait for the mainloop lock, or the two threads could block each
    // other.
    mutable std::mutex mutex;
    std::condition_variable arrived;
    // Only ever appended to, so an index stays valid after the mutex is released. A pointer or
    // iterator does not, since growth can move the storage.
    std::vector<float> data;
    std::vector<Fragment> fragments;

    // Arrival times jitter and come in bursts when the process is busy. The
    // sample clock itself is steady, so each fragment's time is taken from
    // the lower envelope of arrivals: the previous estimate plus the
    // fragment's length, unless the fragment arrived earlier than that. If
    // arrivals stay later for a whole second (samples were lost), the
    // estimate moves up to them.
    std::optional<TimePoint> estimate;
    // Smallest delay behind the prediction seen in the current window; max() means none seen yet.
    // Together with estimate and windowStart it is used only by read, on the mainloop thread, and
    // so needs no mutex.
    Clock::duration lateness = Clock::duration::max();
    TimePoint windowStart;

    static void onContextState(pa_context*, void* self)
    {
        pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0);
    }
    static void onStreamState(pa_stream*, void* self)
    {
        pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0);
    }
    static void onRead(pa_stream* s, std::size_t, void* self) { static_cast<Impl*>(self)->read(s); }

    void read(pa_stream* s)
    {
        // Taken before the samples are drained, so one arrival time stands for everything this
        // call reads.
        const TimePoint now = Clock::now();
        std::vector<float> got;
        while (pa_stream_readable_size(s) > 0) {
            const void* p = nullptr;
            std::size_t bytes = 0;
            // Zero bytes means the buffer is empty, and nothing may be dropped then. A null
            // pointer with a nonzero size is a hole, which must still be dropped like data.
            if (pa_stream_peek(s, &p, &bytes) < 0 || bytes == 0)
                break;
            const std::size_t n = bytes / sizeof(float);
            if (p)
                got.insert(got.end(), static_cast<const float*>(p), static_cast<const float*>(p) + n);
            else
                got.insert(got.end(), n, 0.0f);  // a hole in the stream
            pa_stream_drop(s);
        }
        if (got.empty())
            return;
        TimePoint last = now;
        if (estimate) {
            // With the estimate at 1000 ms and 441 new samples the prediction is 1010 ms. An
            // arrival at 1013 ms keeps 1010 and notes a lateness of 3 ms; an arrival at 1008 ms
            // pulls the estimate back to 1008.
            const TimePoint predicted = *estimate + samplesToDuration(double(got.size()), recordRate);
            if (predicted < now) {
                last = predicted;
                lateness = std::min(lateness, now - predicted);
                if (now - windowStart >= std::chrono::seconds(1)) {
                    // Differences up to 2 ms are left alone as jitter. Adding the smallest
                    // lateness of the window, not the latest one, keeps the estimate from passing
                    // this fragment's arrival.
                    if (lateness > Millis(2))
                        last += lateness;
                    lateness = Clock::duration::max();
                    windowStart = now;
                }
            }
        } else {
            windowStart = now;
        }
        estimate = last;
        std::lock_guard lock(mutex);
        // Must come before the insert below, because data.size() is still the index of the
        // fragment's first sample here.
        fragments.push_back({data.size(), got.size(), last, now});
        data.insert(data.end(), got.begin(), got.end());
        arrived.notify_all();
    }

    // A sample's time counts back from its fragment's estimated end on the
    // sample clock. Fragments do not line up with the server's mixing: it
    // hands over each period as two pieces read microseconds apart (a few
    // dozen samples, then the rest), and a burst after a stall holds sound
    // mixed over the whole stall. Either way the samples are consecutive on
    // the sample clock, so counting back through the whole fragment places
    // them where they were mixed; bounding them by an arrival time instead
    // would pile most of a period onto one instant.
    TimePoint timeOf(std::size_t index) const
    {
        // Fragment holding the index: the last whose first sample is <= index.
        auto it = std::upper_bound(fragments.begin(), fragments.end(), index,
                                   [](std::size_t i, const Fragment& f) { return i < f.first; });
        // An index before any fragment only occurs while nothing has been recorded, since the
        // first fragment starts at 0; the result is then the clock's epoch.
        if (it == fragments.begin())
            return fragments.empty() ? TimePoint{} : fragments.front().last;
        --it;
        // Computed in double because an index beyond the recording makes it negative. For a
        // 441-sample fragment starting at 882, index 882 lies 440 samples, about 9.98 ms, before
        // the fragment's last.
        const double behind = double(it->first + it->count - 1) - double(index);
        return it->last - samplesToDuration(behind, recordRate);
    }

    // First sample whose time is at or after t (data.size() if none yet).
    std::size_t indexAt(TimePoint t) const
    {
        // Picks the first fragment that ends at or after t, then walks its samples. The walk stops
        // at the last sample at the latest, whose time is the fragment's own. A t before the
        // recording gives index 0.
        auto it = std::lower_bound(fragments.begin(), fragments.end(), t,
                                   [](const Fragment& f, TimePoint t) { return f.last < t; });
        if (it == fragments.end())
            return data.size();
        std::size_t i = it->first;
        while (i < it->first + it->count - 1 && timeOf(i) < t)
            ++i;
        return i;
    }

    // GRUMPEL_RIG_AUDIO_LOG=file writes, when the rig stops, one line per
    // fragment (arrival and estimated time of its last sample in ns of
    // steady_clock, the clock every process here shares; its first sample's
    // index and its length in samples; its peak), and the whole recording
    // beside it as file.wav.
    void dumpFragments()
    {
        // Runs after the mainloop thread has ended, so it reads fragments and data without the
        // mutex. It must not hold the mutex either, because recording() locks it.
        const char* path = std::getenv("GRUMPEL_RIG_AUDIO_LOG");
        if (!path || !*path || fragments.empty())
            return;
        std::ofstream out(path);
        for (const auto& f : fragments) {
            float peak = 0;
            for (std::size_t i = f.first; i < f.first + f.count; ++i)
                peak = std::max(peak, std::fabs(data[i]));
            out << f.arrived.time_since_epoch().count() << ' ' << f.last.time_since_epoch().count() << ' '
                << f.first << ' ' << f.count << ' ' << peak << '\n';
        }
        // The destructor reaches this through shutdown, and an exception leaving a destructor
        // would end the process. A WAV that cannot be written is therefore ignored.
        try {
            recording().save(std::string(path) + ".wav");
        } catch (const std::exception&) {
        }
    }

    Clip recording() const
    {
        Clip clip;
        clip.rate = recordRate;
        std::lock_guard lock(mutex);
        clip.samples = data;
        return clip;
    }

    // Does nothing on a second call, as loop is null by then. It takes the mainloop lock itself,
    // so callers release theirs first.
    void shutdown()
    {
        if (!loop)
            return;
        pa_threaded_mainloop_lock(loop);
        if (stream) {
            // The callbacks are cleared before disconnecting so that teardown does not call back
            // into this object.
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        // Stopping waits for the mainloop thread to finish, and that thread needs the lock to do
        // so; holding it here would hang.
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
        dumpFragments();
    }

    // When the fragment holding the sample was read: a time the sound cannot
    // have come before.
    TimePoint arrivalOf(std::size_t index) const
    {
        auto it = std::upper_bound(fragments.begin(), fragments.end(), index,
                                   [](std::size_t i, const Fragment& f) { return i < f.first; });
        return it == fragments.begin() ? TimePoint{} : std::prev(it)->arrived;
    }

    // Half-open range, cut at the end of the recording. Only samples strictly above the threshold
    // count, the same test as in waitSilence and soundSpans.
    std::optional<std::size_t> firstLoud(std::size_t from, std::size_t to, float threshold) const
    {
        for (std::size_t i = from; i < to && i < data.size(); ++i)
            if (std::fabs(data[i]) > threshold)
                return i;
        return std::nullopt;
    }
};

Recorder::Recorder(const std::string& server, const std::string& source) : d(std::make_unique<Impl>())
{
    d->loop = pa_threaded_mainloop_new();
    if (!d->loop || pa_threaded_mainloop_start(d->loop) < 0)
        throw std::runtime_error("cannot start a pulse mainloop");

    // The server may still be creating its socket: try for a while.
    const auto deadline = Clock::now() + Millis(10000);
    // Held for all context and stream calls from here on. pa_threaded_mainloop_wait releases it
    // while waiting, which lets the callbacks run and signal.
    pa_threaded_mainloop_lock(d->loop);
    for (;;) {
        // A context that has failed cannot be connected again, so each attempt makes a new one.
        d->context = pa_context_new(pa_threaded_mainloop_get_api(d->loop), "grumpel test recorder");
        pa_context_set_state_callback(d->context, &Impl::onContextState, d.get());
        pa_context_state_t state = PA_CONTEXT_FAILED;
        if (pa_context_connect(d->context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            for (;;) {
                // The state is read before waiting, under the lock, so a change that has already
                // happened is not waited for.
                state = pa_context_get_state(d->context);
                if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state))
                    break;
                pa_threaded_mainloop_wait(d->loop);
            }
        }
        if (state == PA_CONTEXT_READY)
            break;
        pa_context_disconnect(d->context);
        pa_context_unref(d->context);
        d->context = nullptr;
        if (Clock::now() > deadline) {
            pa_threaded_mainloop_unlock(d->loop);
            // Called explicitly because the destructor does not run for an object whose
            // constructor throws.
            d->shutdown();
            throw std::runtime_error("cannot reach the sound server at " + server);
        }
        // Released during the pause so the mainloop thread can go on.
        pa_threaded_mainloop_unlock(d->loop);
        std::this_thread::sleep_for(Millis(20));
        pa_threaded_mainloop_lock(d->loop);
    }

    // One channel of native-endian floats, so a sample is one float and read can turn bytes into a
    // count by a single division.
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, recordRate, 1};
    d->stream = pa_stream_new(d->context, "monitor", &format, nullptr);
    pa_stream_set_state_callback(d->stream, &Impl::onStreamState, d.get());
    pa_stream_set_read_callback(d->stream, &Impl::onRead, d.get());
    pa_buffer_attr attr;
    // The value -1 leaves a setting to the server. Only fragsize is chosen here: 441 samples of 4
    // bytes, 1764 bytes, ask for a delivery about every 10 ms.
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = fragmentSamples * sizeof(float);
    bool ok = pa_stream_connect_record(d->stream, source.c_str(), &attr,
                                       pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) >= 0;
    while (ok) {
        auto state = pa_stream_get_state(d->stream);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state))
            ok = false;
        else
            pa_threaded_mainloop_wait(d->loop);
    }
    if (!ok) {
        // Fetched before shutdown, which releases the context the error is read from.
        std::string error = pa_strerror(pa_context_errno(d->context));
        pa_threaded_mainloop_unlock(d->loop);
        d->shutdown();
        throw std::runtime_error("cannot record " + source + ": " + error);
    }
    pa_threaded_mainloop_unlock(d->loop);
}

Recorder::~Recorder()
{
    if (d)
        d->shutdown();
}

int Recorder::rate() const
{
    return recordRate;
}

// Gives nullopt when the server knows no such sink or the request cannot be made. It blocks on the
// mainloop, so it must not be called from one of its callbacks.
std::optional<long> Recorder::sinkLatencyUsec(const std::string& sink)
{
    struct Query {
        pa_threaded_mainloop* loop;
        std::optional<long> latency;
        bool done = false;
    } q{d->loop, std::nullopt};
    auto cb = [](pa_context*, const pa_sink_info* info, int eol, void* u) {
        auto* q = static_cast<Query*>(u);
        if (info)
            q->latency = long(info->latency);
        // Nonzero both at the end of the list and on an error, so the wait below ends either way.
        if (eol) {
            q->done = true;
            pa_threaded_mainloop_signal(q->loop, 0);
        }
    };
    pa_threaded_mainloop_lock(d->loop);
    pa_operation* op = pa_context_get_sink_info_by_name(d->context, sink.c_str(), cb, &q);
    if (op) {
        // The operation's state is checked too, since a lost connection cancels it without the
        // callback setting done.
        while (!q.done && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(d->loop);
        pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(d->loop);
    return q.latency;
}

// Suspends the sink and resumes it, waiting for the server's answer to each. True only if both
// succeeded.
bool Recorder::restartSink(const std::string& sink)
{
    struct Op {
        pa_threaded_mainloop* loop;
        bool done = false;
        bool ok = false;
    };
    auto run = [&](int suspend) {
        Op op{d->loop};
        auto cb = [](pa_context*, int success, void* u) {
            auto* op = static_cast<Op*>(u);
            op->ok = success;
            op->done = true;
            pa_threaded_mainloop_signal(op->loop, 0);
        };
        pa_threaded_mainloop_lock(d->loop);
        pa_operation* o = pa_context_suspend_sink_by_name(d->context, sink.c_str(), suspend, cb, &op);
        if (o) {
            while (!op.done && pa_operation_get_state(o) == PA_OPERATION_RUNNING)
                pa_threaded_mainloop_wait(d->loop);
            pa_operation_unref(o);
        }
        pa_threaded_mainloop_unlock(d->loop);
        return op.ok;
    };
    const bool suspended = run(1);
    // The resume stands first in the expression so that it runs even when the suspend failed; the
    // other way round, && would skip it.
    return run(0) && suspended;
}

// Time of the newest sample on the estimated clock, or the epoch before anything has been
// recorded.
TimePoint Recorder::latest() const
{
    std::lock_guard lock(d->mutex);
    return d->fragments.empty() ? TimePoint{} : d->fragments.back().last;
}

// Looks only at what is already recorded and does not wait. The search starts by estimated time,
// but the result is the arrival of the fragment, which can be later than the start soundSpans
// gives for the same sound.
std::optional<TimePoint> Recorder::firstSoundAfter(TimePoint t, float threshold) const
{
    std::lock_guard lock(d->mutex);
    auto i = d->firstLoud(d->indexAt(t), d->data.size(), threshold);
    if (!i)
        return std::nullopt;
    return d->arrivalOf(*i);
}

std::optional<TimePoint> Recorder::waitSoundAfter(TimePoint t, Millis timeout, float threshold)
{
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(d->mutex);
    std::optional<std::size_t> scanned;  // set once the recording has reached t
    for (;;) {
        // Until the recording reaches t, indexAt returns data.size(). Fixing an index then could
        // let in samples from before t.
        if (!scanned && d->indexAt(t) < d->data.size())
            scanned = d->indexAt(t);
        if (scanned) {
            if (auto i = d->firstLoud(*scanned, d->data.size(), threshold))
                return d->arrivalOf(*i);
            // Everything up to here was quiet, so the next round looks at new samples only.
            scanned = d->data.size();
        }
        // Tested after the scan, so even a zero timeout examines what is already there.
        if (Clock::now() >= deadline)
            return std::nullopt;
        // Releases the mutex so read can append. The 20 ms limit lets the deadline be noticed even
        // if no more fragments come.
        d->arrived.wait_for(lock, Millis(20));
    }
}

std::optional<TimePoint> Recorder::waitSilence(TimePoint t, Millis quiet, Millis timeout, float threshold)
{
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(d->mutex);
    std::optional<std::size_t> scanned;  // set once the recording has reached t
    std::optional<std::size_t> lastLoud;
    for (;;) {
        if (!scanned && d->indexAt(t) < d->data.size())
            scanned = d->indexAt(t);
        if (scanned) {
            for (; *scanned < d->data.size(); ++*scanned)
                if (std::fabs(d->data[*scanned]) > threshold)
                    lastLoud = *scanned;
            // With nothing loud since t, the quiet is counted from t, and t itself is returned.
            const TimePoint soundEnd = lastLoud ? d->timeOf(*lastLoud) : t;
            // Quiet is measured in recorded time, not by the wall clock, so a stalled recording
            // does not pass for silence. If sound ends at 7.2 s and quiet is 500 ms, this returns
            // 7.2 s once the recording reaches 7.7 s.
            if (d->fragments.back().last - soundEnd >= quiet)
                return soundEnd;
        }
        if (Clock::now() >= deadline)
            return std::nullopt;
        d->arrived.wait_for(lock, Millis(20));
    }
}

std::vector<Span> Recorder::soundSpans(TimePoint t1, TimePoint t2, float threshold, Millis minGap) const
{
    std::lock_guard lock(d->mutex);
    std::vector<Span> spans;
    const std::size_t from = d->indexAt(t1), to = d->indexAt(t2);
    // The gap is compared in samples: 100 ms becomes 4410. Shorter dips, including the zero
    // crossings of a wave, stay inside one span.
    const std::size_t gap = std::size_t(std::chrono::duration<double>(minGap).count() * recordRate);
    std::optional<std::size_t> start, end;
    for (std::size_t i = from; i < to; ++i) {
        if (std::fabs(d->data[i]) <= threshold)
            continue;
        // A span is closed only when the next loud sample turns up, so its end is the last loud
        // sample and not the end of the gap.
        if (start && i - *end > gap) {
            spans.push_back({d->timeOf(*start), d->timeOf(*end)});
            start.reset();
        }
        if (!start)
            start = i;
        end = i;
    }
    // The last span has no later sound to close it.
    if (start)
        spans.push_back({d->timeOf(*start), d->timeOf(*end)});
    return spans;
}

std::vector<float> Recorder::samples(TimePoint t1, TimePoint t2) const
{
    std::lock_guard lock(d->mutex);
    const std::size_t from = d->indexAt(t1), to = d->indexAt(t2);
    if (to <= from)
        return {};
    return std::vector<float>(d->data.begin() + long(from), d->data.begin() + long(to));
}

float Recorder::peak(TimePoint t1, TimePoint t2) const
{
    // Largest absolute value in the range, 0 if the range is empty. samples() takes the mutex, so
    // it must not be held here.
    float p = 0;
    for (float s : samples(t1, t2))
        p = std::max(p, std::fabs(s));
    return p;
}

// Slides the clip over the recording between t1 and t2 and returns the place with the highest
// normalised correlation. It applies no minimum score, so the caller must judge the match. Gives
// nullopt if the range is shorter than the clip or either is silent.
std::optional<ClipMatch> Recorder::findClip(const Clip& clip, TimePoint t1, TimePoint t2) const
{
    const std::vector<float> c = resample(clip.samples, clip.rate, recordRate);
    std::size_t from;
    std::vector<float> x;
    {
        // The samples are copied so that the long transforms run without the mutex and read is not
        // held up.
        std::lock_guard lock(d->mutex);
        from = d->indexAt(t1);
        const std::size_t to = d->indexAt(t2);
        if (to > from)
            x.assign(d->data.begin() + long(from), d->data.begin() + long(to));
    }
    if (c.empty() || x.size() < c.size())
        return std::nullopt;

    // Padding to at least both lengths together keeps the circular correlation from wrapping
    // round. A 1 s clip in a 10 s range needs 485100 points and gets 524288.
    std::size_t n = 1;
    while (n < x.size() + c.size())
        n <<= 1;
    std::vector<std::complex<double>> X(n), C(n);
    for (std::size_t i = 0; i < x.size(); ++i)
        X[i] = x[i];
    for (std::size_t i = 0; i < c.size(); ++i)
        C[i] = c[i];
    fft(X, false);
    fft(C, false);
    for (std::size_t i = 0; i < n; ++i)
        X[i] *= std::conj(C[i]);
    fft(X, true);  // X[k] = sum_i x[i + k] * c[i]

    double clipEnergy = 0;
    for (float v : c)
        clipEnergy += double(v) * v;
    // Running sum of squares, so the energy under the clip at any offset is one subtraction
    // instead of a sum over the clip's length.
    std::vector<double> prefix(x.size() + 1, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i)
        prefix[i + 1] = prefix[i] + double(x[i]) * x[i];
    if (clipEnergy <= 0)
        return std::nullopt;

    double best = -2;
    std::size_t bestK = 0;
    for (std::size_t k = 0; k + c.size() <= x.size(); ++k) {
        const double e = prefix[k + c.size()] - prefix[k];
        // Nearly silent stretches are skipped: dividing by an energy close to zero would turn
        // rounding noise into a high score.
        if (e <= 1e-9 * double(c.size()))
            continue;
        // Dividing by both energies makes the score independent of volume: the clip played at a
        // quarter of its level still scores 1.
        const double score = X[k].real() / std::sqrt(clipEnergy * e);
        if (score > best) {
            best = score;
            bestK = k;
        }
    }
    // The starting value -2 lies below any real score, so it survives only if every offset was
    // skipped as silent.
    if (best < -1)
        return std::nullopt;
    std::lock_guard lock(d->mutex);
    return ClipMatch{d->timeOf(from + bestK), best};
}

void Recorder::save(const std::filesystem::path& path) const
{
    d->recording().save(path);
}

// ---------------------------------------------------------------------------

Clip Clip::load(const std::filesystem::path& path)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        throw std::runtime_error("cannot read " + path.string() + ": " + sf_strerror(nullptr));
    // Samples are interleaved by channel, so the buffer holds frames times channels.
    std::vector<float> frames(std::size_t(info.frames) * std::size_t(info.channels));
    const sf_count_t got = sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    Clip clip;
    clip.rate = info.samplerate;
    // Sized by the frames actually read, which can be fewer than the header announced.
    clip.samples.resize(std::size_t(got));
    for (std::size_t i = 0; i < clip.samples.size(); ++i) {
        float sum = 0;
        for (int ch = 0; ch < info.channels; ++ch)
            sum += frames[i * std::size_t(info.channels) + std::size_t(ch)];
        // Channels are averaged into one: a stereo frame of 0.5 and 0.1 becomes 0.3.
        clip.samples[i] = sum / float(info.channels);
    }
    return clip;
}

// Writes mono 16-bit PCM, so loading the file again gives the samples rounded to that depth.
// Throws if the file cannot be opened or not all samples are written.
void Clip::save(const std::filesystem::path& path) const
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
    const sf_count_t n = sf_writef_float(f, samples.data(), sf_count_t(samples.size()));
    // Closed before the count is checked, so the handle is released even when the check throws.
    sf_close(f);
    if (n != sf_count_t(samples.size()))
        throw std::runtime_error("short write to " + path.string());
}

Clip Clip::tone(double hz, double seconds, int rate, float amplitude)
{
    Clip clip;
    clip.rate = rate;
    // The fraction of a sample is cut off; 0.5 s at 44100 gives 22050 samples. The wave starts at
    // phase zero.
    clip.samples.resize(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < clip.samples.size(); ++i)
        clip.samples[i] = amplitude * float(std::sin(2 * M_PI * hz * double(i) / rate));
    return clip;
}

}  // namespace rig
