// Output through the PulseAudio protocol (PulseAudio itself, or PipeWire's
// server for it), on libpulse's threaded main loop. The connection is opened
// at the first clip, so a clip started before the windows exist need not wait
// for anything else. Where no server answers, each clip is paced in real time
// so that a waiting clip still holds its caller for its length.
#include "device.h"

#include <pulse/pulseaudio.h>

#include <cstdio>
#include <thread>

namespace audio {
namespace {

using Clock = std::chrono::steady_clock;

// 40 ms of sound held ahead and, below, at least 10 ms asked for at a time. At 44100 Hz stereo,
// with 4 bytes a frame, openStream() turns these into 7056 and 1764 bytes.
constexpr auto kTargetLatency = std::chrono::milliseconds(40);
constexpr auto kRequest = std::chrono::milliseconds(10);

// Two sides meet here under the main loop's lock: play() and stop() on the caller's thread, and
// the static callbacks, which the loop runs with its lock already held. They share playing_ and
// link_; a callback that changes either signals the loop, and waitLocked() then looks again.
class PulseDevice final : public Device {
public:
    ~PulseDevice() override
    {
        if (!loop_)
            return;
        pa_threaded_mainloop_lock(loop_);
        stopLocked();
        if (context_) {
            // The callback goes first, so that disconnecting does not report a terminated context
            // to an object being destroyed.
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        // Stopping joins the loop's thread, which needs the lock to finish, so the lock must be
        // released before.
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    void play(std::shared_ptr<const Clip> clip, bool wait) override
    {
        if (!start())
            return;
        pa_threaded_mainloop_lock(loop_);
        stopLocked();
        playing_ = std::make_unique<Playback>();
        playing_->device = this;
        playing_->clip = std::move(clip);
        playing_->started = Clock::now();
        // The serial tells a waiting caller whether playing_ is still its own clip or one that has
        // replaced it.
        const std::uint64_t serial = playing_->serial = ++serial_;
        // While still connecting, the clip stays without a stream until onContextState() opens
        // one. With the link off it never gets one.
        if (link_ == Link::Ready)
            openStream();
        if (wait)
            waitLocked(serial);
        pa_threaded_mainloop_unlock(loop_);
    }

    void stop() override
    {
        if (!loop_)
            return;
        pa_threaded_mainloop_lock(loop_);
        stopLocked();
        pa_threaded_mainloop_unlock(loop_);
    }

private:
    // Off is final: start() makes no second connection once the loop exists.
    enum class Link { Connecting, Ready, Off };

    // One clip's state. Its address is the callbacks' user pointer, so it stays in place on the
    // heap and must outlive its stream.
    struct Playback {
        PulseDevice* device = nullptr;
        std::shared_ptr<const Clip> clip;
        std::uint64_t serial = 0;
        Clock::time_point started;
        pa_stream* stream = nullptr;
        pa_operation* drain = nullptr;
        std::size_t written = 0;  // bytes handed to the server
        bool done = false;
    };

    // True once there is a loop, even if the connection failed: play() then still records the
    // clip, and waitLocked() can pace it. False only when no loop could be made, and the next clip
    // tries again.
    bool start()
    {
        if (loop_)
            return true;
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) {
            soundOff("cannot start the sound thread");
            return false;
        }
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Grumpel");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "grumpel");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "grumpel");
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Grumpel", props);
        pa_proplist_free(props);
        pa_context_set_state_callback(context_, &PulseDevice::onContextState, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
            link_ = Link::Off;
            soundOff(pa_strerror(pa_context_errno(context_)));
        }
        // Until here the loop has no thread of its own, so the set-up above needs no lock.
        if (pa_threaded_mainloop_start(loop_) < 0) {
            link_ = Link::Off;
            soundOff("cannot start the sound thread");
        }
        return true;
    }

    void soundOff(const char* why)
    {
        if (saidOff_)
            return;
        saidOff_ = true;
        std::fprintf(stderr, "Grumpel: no sound server answered (%s); sound is off\n", why);
    }

    // --- with the main loop locked ---------------------------------------

    void waitLocked(std::uint64_t serial)
    {
        // The wait releases the lock, so another thread may stop or replace the clip meanwhile,
        // and a signal may concern something else. Hence all three conditions are checked after
        // each wake-up.
        while (playing_ && playing_->serial == serial && !playing_->done) {
            // Time spent connecting counts: if a 2 s clip sees the link go off after 0.5 s, the
            // caller sleeps the remaining 1.5 s.
            if (link_ == Link::Off) {
                // Pace the clip in real time: the caller is held for its length.
                const auto end = playing_->started + playing_->clip->duration();
                pa_threaded_mainloop_unlock(loop_);
                std::this_thread::sleep_until(end);
                pa_threaded_mainloop_lock(loop_);
                // The lock was free during the sleep, so playing_ may be gone or be another clip
                // by now.
                if (playing_ && playing_->serial == serial)
                    playing_->done = true;
                break;
            }
            pa_threaded_mainloop_wait(loop_);
        }
    }

    void stopLocked()
    {
        if (!playing_)
            return;
        // The stream must go before the Playback, since its callbacks point into it.
        closeStream(*playing_);
        playing_.reset();
        // Wakes a caller held in waitLocked(), which finds its clip gone and returns.
        pa_threaded_mainloop_signal(loop_, 0);
    }

    // Takes the callbacks off before disconnecting, so none runs for a clip that was ended on
    // purpose. Handles are nulled, so a second call does nothing.
    static void closeStream(Playback& p)
    {
        if (p.drain) {
            pa_operation_cancel(p.drain);
            pa_operation_unref(p.drain);
            p.drain = nullptr;
        }
        if (p.stream) {
            pa_stream_set_state_callback(p.stream, nullptr, nullptr);
            pa_stream_set_write_callback(p.stream, nullptr, nullptr);
            pa_stream_disconnect(p.stream);
            pa_stream_unref(p.stream);
            p.stream = nullptr;
        }
    }

    // Needs the lock, a ready context and a playing_ without a stream. On failure the clip is
    // marked done, so that a waiting caller is let go.
    void openStream()
    {
        Playback& p = *playing_;
        const pa_sample_spec format{PA_SAMPLE_S16NE, std::uint32_t(p.clip->rate), std::uint8_t(p.clip->channels)};
        p.stream = pa_stream_new(context_, "Grumpel", &format, nullptr);
        if (!p.stream) {
            p.done = true;
            return;
        }
        pa_buffer_attr attr;
        attr.maxlength = std::uint32_t(-1);
        attr.tlength = std::uint32_t(pa_usec_to_bytes(std::chrono::microseconds(kTargetLatency).count(), &format));
        attr.prebuf = std::uint32_t(-1);
        attr.minreq = std::uint32_t(pa_usec_to_bytes(std::chrono::microseconds(kRequest).count(), &format));
        attr.fragsize = std::uint32_t(-1);
        pa_stream_set_state_callback(p.stream, &PulseDevice::onStreamState, &p);
        pa_stream_set_write_callback(p.stream, &PulseDevice::onWritable, &p);
        // With this flag the 40 ms is meant to cover the whole way to the output, the sink's own
        // buffer included, rather than the stream's buffer alone.
        if (pa_stream_connect_playback(p.stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
            closeStream(p);
            p.done = true;
        }
    }

    static void onContextState(pa_context* c, void* user)
    {
        auto* self = static_cast<PulseDevice*>(user);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            self->link_ = Link::Ready;
            // A clip that was asked for while connecting starts now, from its
            // beginning.
            if (self->playing_ && !self->playing_->stream && !self->playing_->done)
                self->openStream();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->link_ = Link::Off;
            self->soundOff(pa_strerror(pa_context_errno(c)));
            // A clip that never got a stream is left not done, so that waitLocked() paces it
            // instead of returning at once.
            if (self->playing_ && self->playing_->stream) {
                closeStream(*self->playing_);
                self->playing_->done = true;
            }
            break;
        default:
            break;
        }
        pa_threaded_mainloop_signal(self->loop_, 0);
    }

    // Reached only when the stream ends unasked, as closeStream() removes this callback first.
    static void onStreamState(pa_stream* s, void* user)
    {
        auto* p = static_cast<Playback*>(user);
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            p->done = true;
            pa_threaded_mainloop_signal(p->device->loop_, 0);
        }
    }

    static void onWritable(pa_stream* s, std::size_t nbytes, void* user)
    {
        auto* p = static_cast<Playback*>(user);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(p->clip->samples.data());
        const std::size_t total = p->clip->samples.size() * sizeof(std::int16_t);
        // Never more than is left: with 10000 bytes in all, 7056 written and 7056 asked for, n is
        // 2944, and the drain below follows in the same call. An empty clip goes straight to the
        // drain.
        const std::size_t n = std::min(nbytes, total - p->written);
        if (n > 0) {
            // With no free callback given, libpulse copies the bytes.
            pa_stream_write(s, bytes + p->written, n, nullptr, 0, PA_SEEK_RELATIVE);
            p->written += n;
        }
        // All bytes handed over is not yet all bytes heard; the drain reports when the server has
        // played them.
        if (p->written == total && !p->drain) {
            pa_stream_set_write_callback(s, nullptr, nullptr);
            p->drain = pa_stream_drain(s, &PulseDevice::onDrained, p);
        }
    }

    static void onDrained(pa_stream*, int, void* user)
    {
        auto* p = static_cast<Playback*>(user);
        // The operation has completed, so it is released here and nulled, which keeps
        // closeStream() from cancelling it.
        if (p->drain) {
            pa_operation_unref(p->drain);
            p->drain = nullptr;
        }
        // Only the stream is closed. The Playback stays, so that waitLocked() can read done, until
        // the next stopLocked().
        closeStream(*p);
        p->done = true;
        pa_threaded_mainloop_signal(p->device->loop_, 0);
    }

    // Null until the first clip, which is how stop() and the destructor know there is nothing to
    // end.
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    Link link_ = Link::Connecting;
    bool saidOff_ = false;
    std::unique_ptr<Playback> playing_;
    std::uint64_t serial_ = 0;
};

}  // namespace

std::unique_ptr<Device> makePulseDevice() { return std::make_unique<PulseDevice>(); }

}  // namespace audio
