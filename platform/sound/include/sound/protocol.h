// What the program and its sound service, grumpel-sound, say to each other.
// The program starts the service with the end of a socket pair on descriptor
// kSocketFd and its own executable file, which holds the clips, on
// kImagesFd; over the socket (SOCK_SEQPACKET: one message a record) it asks
// for clips by where their bytes are in that file. Both are of one build (the
// service refuses another's), so the records are plain structs.
#pragma once

#include <chrono>
#include <cstdint>

namespace audio {

// How long past its clip's length a waiting clip may hold the program for
// the service, and the service for the sound server, to say that the last
// sample has played. Whatever they do (they may stall, go away or never
// answer), it is over by then.
inline constexpr std::chrono::milliseconds kWaitMargin{250};

}  // namespace audio

namespace audio::protocol {

// The service's name, as its executable's file has it and ps shows it.
inline constexpr const char* kServiceName = "grumpel-sound";
inline constexpr int kSocketFd = 3;
inline constexpr int kImagesFd = 4;
// Its exit status where it cannot serve at all (another build's, no clips to
// read): it has said why, and is not started again.
inline constexpr int kCouldNotStart = 3;

// The program's first message: its build id, and the name its lines begin
// with, which the service's lines then begin with too.
struct Hello {
    char build[72];
    char program[64];
};

enum class Op : std::uint32_t { Play = 1, Stop = 2 };

struct Request {
    Op op;
    std::uint32_t wait;    // Play: 1 for a waiting clip
    std::uint64_t serial;  // Play: answered in its Ended
    std::uint64_t offset;  // Play: the clip's bytes, where they are in the executable file
    std::uint64_t size;
    std::int64_t asked;    // when it was asked, on the steady clock (CLOCK_MONOTONIC, the machine's), in ns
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

}  // namespace audio::protocol
