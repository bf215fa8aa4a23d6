// The sound service's side of the socket: each request of the program is
// played on the output device (device.h), one at a time; a waiting clip is
// answered once it has played. The clips are decoded here.
#include "service.h"

#include "clip.h"
#include "device.h"

#include "sound/protocol.h"

#include <malloc.h>
#include <sys/socket.h>

#include <cerrno>

namespace audio {
namespace {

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

// The next request; nothing once the program has hung up.
bool next(int fd, Request& r)
{
    for (;;) {
        const ssize_t got = ::recv(fd, &r, sizeof r, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        if (got == sizeof r)
            return true;
    }
}

}  // namespace

void serve(int fd, std::span<const std::byte> images)
{
    Device& out = device();
    reply(fd, protocol::Event::Ready, 0);
    for (;;) {
        Request r{};
        if (!next(fd, r))
            return;  // the program has gone
        if (r.op == protocol::Op::Stop) {
            out.stop();
        } else if (r.op == protocol::Op::Play) {
            const auto clip = decodeWave(clipOf(r, images));
            if (clip)
                out.play(clip, r.wait != 0);
            else
                out.stop();  // nothing playable: silence, at once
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
