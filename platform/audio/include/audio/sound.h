// The program's side of the sound service (sndPlaySoundA hands it clips):
// one clip at a time, a new one or a stop ending the one playing. The clips
// are images of the program's own, in its executable file, which the service
// reads too: only where a clip is in that file crosses to the service.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace audio {

// A WAVE image of the program's, as handed to the service.
struct ClipImage {
    std::span<const std::byte> bytes;   // from its first byte to the end of its image
    std::uint64_t fileOffset = 0;       // where those bytes are in the executable file
    std::chrono::nanoseconds length{};  // as its header says
};

class Sound {
public:
    virtual ~Sound() = default;

    // Starts the clip, stopping whatever plays. With `wait` the call returns
    // once it has played, otherwise at once. A waiting call holds its caller
    // for the clip's length even where nothing can be heard, and never more
    // than kWaitMargin longer.
    virtual void play(const ClipImage& clip, bool wait) = 0;

    // Stops the playing clip, if any.
    virtual void stop() = 0;
};

// The sound service: the process of its own that the program started
// (service.h), or, where none was started, one that plays nothing and holds
// waiting clips for their length.
Sound& sound();

// Replaces it (the unit tests write down what the program plays).
void setSound(std::unique_ptr<Sound> replacement);

}  // namespace audio
