// The sound service's side of the socket, in its own process: each request
// of the program is played on the output device (device.h), one at a time;
// a waiting clip is answered once it has played. The clips are decoded here,
// from the table of images that this process has as the program does.
#include "audio/clip.h"
#include "audio/device.h"
#include "audio/protocol.h"

#include "build_id.h"
#include "private_library.h"

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

GRUMPEL_EXPORT_BUILD_ID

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

// The clip a request names: from its offset to the end of its image.
std::span<const std::byte> clipOf(const Request& r, const protocol::Image* images, std::size_t count)
{
    if (r.image >= count)
        return {};
    const protocol::Image& image = images[r.image];
    const std::size_t size = std::size_t(image.end - image.begin);
    if (r.offset >= size)
        return {};
    return {image.begin + r.offset, size - r.offset};
}

}  // namespace

void serve(int fd, const protocol::Image* images, std::size_t count)
{
    Device& out = device();
    reply(fd, protocol::Event::Ready, 0);
    for (;;) {
        Request r{};
        const ssize_t got = ::recv(fd, &r, sizeof r, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;  // the program has hung up
        if (got != sizeof r)
            continue;
        if (r.op == protocol::Op::Stop) {
            out.stop();
        } else if (r.op == protocol::Op::Play) {
            auto clip = decodeWave(clipOf(r, images, count));
            const bool decoded = clip != nullptr;
            if (decoded)
                out.play(std::move(clip), r.wait != 0);
            else
                out.stop();  // nothing playable: silence, at once
            if (r.wait)
                reply(fd, protocol::Event::Ended, r.serial);
            // What decoding took (libsndfile's buffers, some 200 KiB) goes
            // back to the system once the clip is under way and the program
            // told of its end, not kept for the next one by the allocator.
            if (decoded)
                ::malloc_trim(0);
        }
    }
}

}  // namespace audio

extern "C" __attribute__((visibility("default"))) void grumpel_sound_service(int fd, const audio::protocol::Image* images,
                                                                             std::size_t count)
{
    audio::serve(fd, images, count);
}
