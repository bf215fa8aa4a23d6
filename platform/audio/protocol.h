// What the program and its sound service say to each other over their socket
// pair (SOCK_SEQPACKET: one message a record). Both are of one build, so the
// records are plain structs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace audio {

// How long past its clip's length a waiting clip may hold the program for
// the service, and the service for the sound server, to say that the last
// sample has played. Whatever they do (they may stall, go away or never
// answer), it is over by then.
inline constexpr std::chrono::milliseconds kWaitMargin{250};

}  // namespace audio

namespace audio::protocol {

// The program's images as both sides have them: a process of the same
// executable has the same table.
struct Image {
    const std::byte* begin;
    const std::byte* end;
};

enum class Op : std::uint32_t { Play = 1, Stop = 2 };

struct Request {
    Op op;
    std::uint32_t wait;    // Play: 1 for a waiting clip
    std::uint64_t serial;  // Play: answered in its Ended
    std::uint32_t image;   // Play: the clip's image, by its number
    std::uint32_t offset;  // and where in it the clip starts
};

enum class Event : std::uint32_t {
    Ready = 1,  // the service has started and can play
    Ended = 2,  // the waiting clip `serial` has played, or will play no more
};

struct Reply {
    Event event;
    std::uint32_t reserved;
    std::uint64_t serial;
};

// The service's entry in its library (libgrumpel-sound.so): serve(), below.
using ServiceEntry = void (*)(int fd, const Image* images, std::size_t count);
inline constexpr const char* kServiceEntry = "grumpel_sound_service";

}  // namespace audio::protocol

namespace audio {

// Serves the program's requests on the socket `fd`, playing the clips of
// `images` on the output device, until the program hangs up (service.cpp).
void serve(int fd, const protocol::Image* images, std::size_t count);

}  // namespace audio
