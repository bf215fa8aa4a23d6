// What the program knows of a WAVE image without decoding it (the sound
// service decodes it): whether it is one, and how long it plays, from its
// header.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

namespace audio {

// How long the image plays, from its "fmt " and "data" chunks (and "fact",
// for a format whose frames are not of one size), counting only the samples
// the image really holds; nothing when it is no WAVE image with both.
std::optional<std::chrono::nanoseconds> waveLength(std::span<const std::byte> image);

}  // namespace audio
