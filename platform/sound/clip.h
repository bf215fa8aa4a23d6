// A clip decoded from a WAVE image, ready for an output device.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace audio {

struct Clip {
    const void* image = nullptr;  // the WAVE image it was decoded from
    int rate = 0;                 // frames per second
    int channels = 0;
    std::vector<std::int16_t> samples;  // interleaved

    std::int64_t frames() const { return channels ? std::int64_t(samples.size()) / channels : 0; }
    std::chrono::nanoseconds duration() const
    {
        return rate ? std::chrono::nanoseconds(frames() * 1'000'000'000LL / rate) : std::chrono::nanoseconds(0);
    }
};

// Decodes a whole WAVE image held in memory. Any image whose "fmt " and
// "data" chunks libsndfile reads as WAVE decodes (the other chunks are
// skipped); anything else, or an image that claims more than its bytes hold,
// gives null or the frames that are really there.
std::shared_ptr<const Clip> decodeWave(std::span<const std::byte> image);

}  // namespace audio
