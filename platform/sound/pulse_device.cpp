// Output through the PulseAudio protocol (PulseAudio itself, or PipeWire's
// server for it), on libpulse's threaded main loop.
//
// The connection is opened at the first clip, so a clip started before the
// windows exist need not wait for anything else, and opened again at the
// first clip after it was lost, so that sound comes back once a server
// answers again. A clip whose sound cannot be made (no server answers, the
// server goes away, its stream fails) is silent; one that has not begun to
// play by the time it would have ended is not played at all.
//
// A waiting clip holds its caller for the clip's length whatever becomes of
// its sound, until the server says that the last sample has played, and in
// no case more than kWaitMargin past its length: a server that stops
// answering holds the caller no longer than that. A clip the server has
// wholly taken by then plays out there; one it has not is ended, so that
// its rest does not come long after. Nothing here waits on the
// server: each libpulse call only queues a request or reads local state, the
// caller waits on a condition variable with a deadline, and the main loop
// lock is never held while waiting.
//
// A stream is ours until we let it go (Stream, below), and letting it go
// ends it on the server, also one the server has not made yet. A server that
// stalls past libpulse's request timeout (30 s) would still make the streams
// whose creation timed out once it runs again, and they would stay there for
// as long as the connection does: the first such timeout ends the connection,
// and the server drops what it makes for one that has gone.
#include "device.h"

#include "base/diagnostics.h"
#include "base/limits.h"

#include <pulse/pulseaudio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace audio {
namespace {

using Clock = std::chrono::steady_clock;

// How much of a clip the server holds ahead of what it plays: a quarter of a
// second, so that a busy machine that keeps the sound service from running
// for a moment leaves no gap in a line (with 40 ms and the latency adjusted
// to it the server held some 20 ms, and a loaded machine put silence into
// one line in twenty). It costs no time at either end: a new stream is
// mixed in at once, and one ended takes what it still held with it, on
// PulseAudio and PipeWire alike.
constexpr auto kTargetLatency = std::chrono::milliseconds(250);
// How much the server asks for at a time. PipeWire runs its whole graph in
// steps of about this size: at 10 ms a loaded machine missed steps, heard as
// gaps in a line (and most after the server had been stopped a while); at
// 50 ms none, and a line starts as soon.
constexpr auto kRequest = std::chrono::milliseconds(50);

// The main loop's lock as a standard lockable, to wait on a condition
// variable with a deadline.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) {}
    void lock() { pa_threaded_mainloop_lock(loop_); }
    void unlock() { pa_threaded_mainloop_unlock(loop_); }

private:
    pa_threaded_mainloop* loop_;
};

// libpulse's objects that are ours to free, owned as the streams are.
struct FreeLoop {
    void operator()(pa_threaded_mainloop* loop) const
    {
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }
};
using Loop = std::unique_ptr<pa_threaded_mainloop, FreeLoop>;
struct FreeProplist {
    void operator()(pa_proplist* props) const { pa_proplist_free(props); }
};
using Proplist = std::unique_ptr<pa_proplist, FreeProplist>;

// A connection to the server; letting go of it disconnects it, and nothing
// it says as it goes reaches us any more.
struct DropContext {
    void operator()(pa_context* c) const
    {
        pa_context_set_state_callback(c, nullptr, nullptr);
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};
using Context = std::unique_ptr<pa_context, DropContext>;

class PulseDevice;

// A playback stream of ours and the drain asked of it. Letting go of it
// (reset, or the end of its owner) ends it on the server; one the server has
// not made yet is ended once it is made, or fails with the connection.
class Stream {
public:
    Stream() = default;
    Stream(pa_stream* stream, PulseDevice* device) : stream_(stream), device_(device) {}
    ~Stream() { reset(); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    Stream& operator=(Stream&& other) noexcept
    {
        if (this != &other) {
            reset();
            stream_ = std::exchange(other.stream_, nullptr);
            drain_ = std::exchange(other.drain_, nullptr);
            device_ = other.device_;
        }
        return *this;
    }

    pa_stream* get() const { return stream_; }
    explicit operator bool() const { return stream_ != nullptr; }
    bool draining() const { return drain_ != nullptr; }

    // Asks the server to say when the last sample has played; false if it
    // cannot be asked.
    bool drain(pa_stream_success_cb_t done, void* user)
    {
        drain_ = pa_stream_drain(stream_, done, user);
        return drain_ != nullptr;
    }

    void reset()
    {
        if (drain_) {
            pa_operation_cancel(drain_);
            pa_operation_unref(drain_);
            drain_ = nullptr;
        }
        if (stream_)
            retire(std::exchange(stream_, nullptr));
    }

private:
    void retire(pa_stream* s)
    {
        pa_stream_set_write_callback(s, nullptr, nullptr);
        switch (pa_stream_get_state(s)) {
        case PA_STREAM_CREATING:
            // It cannot be ended before the server has made it, and would
            // otherwise stay there, silent, for as long as we are connected:
            // end it once it is made. The reference is kept until then.
            pa_stream_set_state_callback(s, &Stream::onRetiredState, device_);
            return;
        case PA_STREAM_READY:
            pa_stream_disconnect(s);
            break;
        default:
            break;
        }
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_unref(s);
    }

    static void onRetiredState(pa_stream* s, void* device);

    pa_stream* stream_ = nullptr;
    pa_operation* drain_ = nullptr;
    PulseDevice* device_ = nullptr;
};

// Whether the stream failed because the server did not answer its creation
// in time: the server may yet make it.
bool timedOut(pa_stream* s)
{
    return pa_stream_get_state(s) == PA_STREAM_FAILED && pa_context_errno(pa_stream_get_context(s)) == PA_ERR_TIMEOUT;
}

class PulseDevice final : public Device {
public:
    ~PulseDevice() override
    {
        if (!loop_)
            return;
        pa_threaded_mainloop_lock(loop_.get());
        stopLocked();
        context_.reset();
        link_ = Link::Off;
        pa_threaded_mainloop_unlock(loop_.get());
    }

    void play(std::shared_ptr<const Clip> clip, bool wait) override
    {
        const Clock::time_point started = Clock::now();
        if (!startLoop()) {
            if (wait)
                std::this_thread::sleep_until(started + clip->duration());
            return;
        }
        LoopLock loopLock(loop_.get());
        std::unique_lock lock(loopLock);
        stopLocked();
        playing_ = std::make_unique<Playback>();
        Playback& p = *playing_;
        p.device = this;
        p.clip = std::move(clip);
        p.started = started;
        p.serial = ++serial_;
        if (link_ == Link::Off)
            connect();
        if (link_ == Link::Ready)
            openStream(p);
        else if (link_ == Link::Off)
            p.failed = true;
        if (wait)
            waitFor(lock, p.serial);
    }

    void stop() override
    {
        if (!loop_)
            return;
        LoopLock loopLock(loop_.get());
        std::lock_guard lock(loopLock);
        stopLocked();
    }

    // A stream's creation timed out on connection `c`: the server stalls. The
    // connection ends, from the main loop once the callback that saw it has
    // returned, and with it on the server every stream made for it.
    void creationTimedOut(pa_context* c)
    {
        if (!context_ || c != context_.get() || ending_)
            return;
        ending_ = connection_;
        pa_mainloop_api_once(pa_threaded_mainloop_get_api(loop_.get()), &PulseDevice::onEndConnection, this);
    }

private:
    enum class Link { Off, Connecting, Ready };

    static void onEndConnection(pa_mainloop_api*, void* user)
    {
        auto* self = static_cast<PulseDevice*>(user);
        if (!self->context_ || std::exchange(self->ending_, 0) != self->connection_)
            return;  // gone already
        self->soundOff(true, pa_strerror(PA_ERR_TIMEOUT));
        if (self->playing_) {
            self->playing_->stream.reset();
            self->playing_->failed = true;
        }
        self->dropContext();
        self->changed_.notify_all();
    }

    struct Playback {
        PulseDevice* device = nullptr;
        std::shared_ptr<const Clip> clip;
        std::uint64_t serial = 0;
        Clock::time_point started;
        Stream stream;
        std::size_t written = 0;  // bytes handed to the server
        bool drained = false;     // the server has played the last sample
        bool failed = false;      // no more of it will be heard

        Clock::time_point end() const { return started + clip->duration(); }
        std::size_t bytes() const { return clip->samples.size() * sizeof(std::int16_t); }
    };

    bool startLoop()
    {
        if (loop_)
            return true;
        if (noLoop_)
            return false;
        Loop loop(pa_threaded_mainloop_new());
        // A loop that cannot be made wants descriptors for its wakeups; one
        // whose thread cannot start, room (EAGAIN: the user's processes, or
        // address space for its stack).
        const int error = loop ? EAGAIN : errno;
        if (loop && pa_threaded_mainloop_start(loop.get()) == 0) {
            loop_ = std::move(loop);
            return true;
        }
        noLoop_ = true;
        outage_ = true;
        diagnostics::say("cannot start the sound service's thread (%s); sound is off",
                         limits::whyNoTask(error).c_str());
        return false;
    }

    // Once per stretch without sound: that it is off, and why.
    void soundOff(bool lost, const char* why)
    {
        if (outage_)
            return;
        outage_ = true;
        if (lost)
            diagnostics::say("the connection to the sound server was lost (%s); sound is off", why);
        else
            diagnostics::say("no sound server answered (%s); sound is off", why);
    }

    // --- with the main loop locked ---------------------------------------

    Playback* current(std::uint64_t serial) const
    {
        return playing_ && playing_->serial == serial ? playing_.get() : nullptr;
    }

    // Holds the caller while clip `serial` plays; see the top of the file.
    template <typename Lock>
    void waitFor(Lock& lock, std::uint64_t serial)
    {
        const Clock::time_point end = playing_->end();
        const Clock::time_point limit = end + kWaitMargin;
        for (;;) {
            Playback* p = current(serial);
            if (!p)
                return;  // stopped from elsewhere
            if (p->drained || p->failed)
                break;
            const Clock::time_point now = Clock::now();
            const bool begun = p->written > 0;
            if (now >= limit && p->written == p->bytes())
                break;  // all of it is with the server, to play out there
            if (now >= limit || (now >= end && !begun)) {
                // The server has not taken the clip in its time: it stalls,
                // or never got to start it. End it here, so that the rest
                // does not play long after the caller has moved on.
                p->stream.reset();
                p->failed = true;
                break;
            }
            changed_.wait_until(lock, begun ? limit : end);
        }
        // Held for the clip's whole length, also where it could not be heard.
        changed_.wait_until(lock, end, [&] { return !current(serial); });
    }

    void stopLocked()
    {
        if (!playing_)
            return;
        playing_.reset();
        changed_.notify_all();
    }

    // A new connection attempt; the clip waiting for it starts when it is up.
    void connect()
    {
        dropContext();
        // libpulse reads the cookie PULSE_COOKIE names as it connects, with
        // the main loop locked: one that is no file (a FIFO nobody writes)
        // would hold the service there for ever.
        if (const char* cookie = std::getenv("PULSE_COOKIE"); cookie && *cookie) {
            struct stat st {};
            if (::stat(cookie, &st) == 0 && !S_ISREG(st.st_mode)) {
                const std::string why =
                    std::string("the cookie file ") + cookie + " that PULSE_COOKIE names is not a regular file";
                soundOff(false, why.c_str());
                return;
            }
        }
        const Proplist props(pa_proplist_new());
        pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, "Grumpel");
        pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ID, "grumpel");
        pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ICON_NAME, "grumpel");
        // Shared memory with the server would take some 250 MiB of address
        // space (its pools and ours, mapped here), which a limited address
        // space has no room for, where copying a line's samples costs
        // nothing to speak of.
        if (limits::addressSpaceLimited())
            pa_proplist_sets(props.get(), PA_PROP_CONTEXT_FORCE_DISABLE_SHM, "1");
        context_ = Context(pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_.get()), "Grumpel", props.get()));
        ++connection_;
        if (!context_) {
            soundOff(false, "cannot open a connection");
            return;
        }
        link_ = Link::Connecting;
        pa_context_set_state_callback(context_.get(), &PulseDevice::onContextState, this);
        // Only the first attempt may have libpulse start a server of its
        // own (where the desktop lets it): that waits for the server to come
        // up, which must not hold the program later on. A server that went
        // away is the desktop's to start again.
        const pa_context_flags_t flags = attempted_ ? PA_CONTEXT_NOAUTOSPAWN : PA_CONTEXT_NOFLAGS;
        attempted_ = true;
        if (pa_context_connect(context_.get(), nullptr, flags, nullptr) < 0 && link_ != Link::Off) {
            link_ = Link::Off;
            soundOff(false, pa_strerror(pa_context_errno(context_.get())));
        }
    }

    void dropContext()
    {
        // Gone before it is disconnected: what its streams say as they go is
        // about no connection of ours.
        Context gone = std::move(context_);
        link_ = Link::Off;
    }

    void openStream(Playback& p)
    {
        const pa_sample_spec format{PA_SAMPLE_S16NE, std::uint32_t(p.clip->rate), std::uint8_t(p.clip->channels)};
        p.stream = Stream(pa_stream_new(context_.get(), "Grumpel", &format, nullptr), this);
        if (!p.stream) {
            p.failed = true;
            return;
        }
        pa_buffer_attr attr;
        attr.maxlength = std::uint32_t(-1);
        attr.tlength = std::uint32_t(pa_usec_to_bytes(std::chrono::microseconds(kTargetLatency).count(), &format));
        attr.prebuf = std::uint32_t(-1);
        attr.minreq = std::uint32_t(pa_usec_to_bytes(std::chrono::microseconds(kRequest).count(), &format));
        attr.fragsize = std::uint32_t(-1);
        pa_stream_set_state_callback(p.stream.get(), &PulseDevice::onStreamState, &p);
        pa_stream_set_write_callback(p.stream.get(), &PulseDevice::onWritable, &p);
        if (pa_stream_connect_playback(p.stream.get(), nullptr, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
            p.stream.reset();
            p.failed = true;
        }
    }

    static void onContextState(pa_context* c, void* user)
    {
        auto* self = static_cast<PulseDevice*>(user);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            self->link_ = Link::Ready;
            if (self->outage_) {
                self->outage_ = false;
                diagnostics::say("the sound server answered; sound is back on");
            }
            // A clip asked for while connecting starts now, from its
            // beginning, if it is not over by now.
            if (Playback* p = self->playing_.get(); p && !p->stream && !p->failed) {
                if (Clock::now() < p->end())
                    self->openStream(*p);
                else
                    p->failed = true;
            }
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->soundOff(self->link_ == Link::Ready, pa_strerror(pa_context_errno(c)));
            self->link_ = Link::Off;
            if (self->playing_) {
                self->playing_->stream.reset();
                self->playing_->failed = true;
            }
            break;
        default:
            break;
        }
        self->changed_.notify_all();
    }

    static void onStreamState(pa_stream* s, void* user)
    {
        auto* p = static_cast<Playback*>(user);
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            if (timedOut(s))
                p->device->creationTimedOut(pa_stream_get_context(s));
            p->stream.reset();
            p->failed = true;
            p->device->changed_.notify_all();
        }
    }

    static void onWritable(pa_stream* s, std::size_t nbytes, void* user)
    {
        auto* p = static_cast<Playback*>(user);
        if (p->written == 0 && Clock::now() >= p->end()) {
            // The server made the stream too late: the clip would be over.
            p->stream.reset();
            p->failed = true;
            p->device->changed_.notify_all();
            return;
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(p->clip->samples.data());
        const std::size_t total = p->bytes();
        const std::size_t n = std::min(nbytes, total - p->written);
        if (n > 0) {
            pa_stream_write(s, bytes + p->written, n, nullptr, 0, PA_SEEK_RELATIVE);
            p->written += n;
        }
        if (p->written == total && !p->stream.draining()) {
            pa_stream_set_write_callback(s, nullptr, nullptr);
            if (!p->stream.drain(&PulseDevice::onDrained, p)) {
                p->stream.reset();
                p->failed = true;
                p->device->changed_.notify_all();
            }
        }
    }

    static void onDrained(pa_stream*, int success, void* user)
    {
        auto* p = static_cast<Playback*>(user);
        p->stream.reset();
        (success ? p->drained : p->failed) = true;
        p->device->changed_.notify_all();
    }

    Loop loop_;
    bool noLoop_ = false;
    Context context_;
    Link link_ = Link::Off;
    bool attempted_ = false;
    bool outage_ = false;  // said that sound is off, and not yet that it is back
    std::uint64_t connection_ = 0;  // the number of the connection now, counted from 1
    std::uint64_t ending_ = 0;      // that of one to end once the main loop gets to it
    std::unique_ptr<Playback> playing_;
    std::uint64_t serial_ = 0;
    std::condition_variable_any changed_;  // a playback or the connection changed
};

void Stream::onRetiredState(pa_stream* s, void* device)
{
    switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
        pa_stream_disconnect(s);
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        if (timedOut(s))
            static_cast<PulseDevice*>(device)->creationTimedOut(pa_stream_get_context(s));
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_unref(s);
        break;
    default:
        break;
    }
}

}  // namespace

std::unique_ptr<Device> makePulseDevice() { return std::make_unique<PulseDevice>(); }

}  // namespace audio
