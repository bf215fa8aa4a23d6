// The sound service's side of the socket: each request of the program is
// played on the output device (device.h), one at a time; a waiting clip is
// answered once it has played. The clips are decoded here.
//
// After a pause (the service stopped, or held up by the machine) the program
// may have asked for several clips meanwhile: only the newest counts, as a
// new clip replaces the one playing, and a waiting clip whose time has
// passed is not played, since the program has stopped waiting for it and
// shows its resting face again; face and sound stay in step.
#include "service.h"

#include "clip.h"
#include "device.h"

#include "sound/protocol.h"

#include <malloc.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace audio {
namespace {

using Clock = std::chrono::steady_clock;
using protocol::Reply;
using protocol::Request;

void reply(int fd, protocol::Event event, std::uint64_t serial)
{
    const Reply r{event, 0, serial};
    // The program may have gone: nothing to tell then.
    [[maybe_unused]] const ssize_t sent = ::send(fd, &r, sizeof r, MSG_NOSIGNAL);
}

// The clip a request names, within the images; empty where it lies outside.
std::span<const std::byte> clipOf(const Request& r, std::span<const std::byte> images)
{
    if (r.offset >= images.size() || r.size > images.size() - r.offset)
        return {};
    return images.subspan(std::size_t(r.offset), std::size_t(r.size));
}

enum class Got { Request, None, HungUp };

// The next request, waiting for it or (without `wait`) only if one is there.
Got next(int fd, bool wait, Request& r)
{
    for (;;) {
        const ssize_t got = ::recv(fd, &r, sizeof r, wait ? 0 : MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && !wait && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Got::None;
        if (got <= 0)
            return Got::HungUp;
        if (got == sizeof r)
            return Got::Request;
    }
}

// A waiting clip is played only if it can still start about when it was
// asked for: the program holds its face for the clip's length from then, and
// no more than kWaitMargin longer.
bool stillDue(const Request& r)
{
    const auto asked = Clock::time_point(std::chrono::nanoseconds(r.asked));
    return r.wait == 0 || Clock::now() <= asked + kWaitMargin;
}

}  // namespace

void serve(int fd, std::span<const std::byte> images)
{
    Device& out = device();
    reply(fd, protocol::Event::Ready, 0);
    for (;;) {
        Request r{};
        if (next(fd, true, r) == Got::HungUp)
            return;  // the program has gone
        // Of the requests that came meanwhile, the newest; the waiting ones
        // passed over are answered, as the program may still wait for one.
        for (Request later{};;) {
            const Got got = next(fd, false, later);
            if (got == Got::HungUp)
                return;
            if (got == Got::None)
                break;
            if (r.op == protocol::Op::Play && r.wait)
                reply(fd, protocol::Event::Ended, r.serial);
            r = later;
        }
        if (r.op == protocol::Op::Stop) {
            out.stop();
        } else if (r.op == protocol::Op::Play) {
            const auto clip = stillDue(r) ? decodeWave(clipOf(r, images)) : nullptr;
            if (clip)
                out.play(clip, r.wait != 0);
            else
                out.stop();  // nothing to play, or too late: silence, at once
            if (r.wait)
                reply(fd, protocol::Event::Ended, r.serial);
            // What decoding took (libsndfile's buffers, some 200 KiB) goes
            // back to the system once the clip is under way and the program
            // told of its end, not kept for the next one by the allocator.
            if (clip)
                ::malloc_trim(0);
        }
    }
}

}  // namespace audio
