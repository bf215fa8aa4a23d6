/*
 * Works out how long a WAVE clip plays from its chunks alone, decoding no samples. One pass
 * collects the format, data and fact chunks; a frame count is then chosen from them and divided by
 * the sample rate.
 */
#include "audio/wave.h"

#include "sound/riff.h"

namespace audio {

std::optional<std::chrono::nanoseconds> waveLength(std::span<const std::byte> image)
{
    if (!riff::isWave(image))
        return std::nullopt;
    std::optional<std::span<const std::byte>> format, data;
    std::optional<std::uint32_t> factFrames;
    riff::forEachChunk(image, [&](const riff::Chunk& c) {
        if (riff::is(c, "fmt ") && !format)
            format = c.body;
        else if (riff::is(c, "data") && !data)
            data = c.body;
        else if (riff::is(c, "fact") && c.body.size() >= 4)
            factFrames = riff::u32(c.body.data());
        return true;
    });
    // The reads below reach offset 14, inside the 16 bytes demanded here.
    if (!format || !data || format->size() < 16)
        return std::nullopt;
    const std::byte* f = format->data();
    const std::uint16_t tag = riff::u16(f);
    const std::uint32_t rate = riff::u32(f + 4);
    const std::uint32_t bytesPerSecond = riff::u32(f + 8);
    const std::uint16_t blockAlign = riff::u16(f + 12);
    if (rate == 0)
        return std::nullopt;
    constexpr std::uint16_t kPcm = 1, kFloat = 3, kExtensible = 0xfffe;
    std::uint64_t frames = 0;
    // Fixed-size frames are counted from the data: 176400 bytes at blockAlign 4 are 44100 frames,
    // one second at rate 44100. Otherwise the fact count is preferred to an estimate from the byte
    // rate.
    if ((tag == kPcm || tag == kFloat || tag == kExtensible) && blockAlign > 0)
        frames = data->size() / blockAlign;
    else if (factFrames)
        frames = *factFrames;
    else if (bytesPerSecond > 0)
        frames = std::uint64_t(data->size()) * rate / bytesPerSecond;
    return std::chrono::nanoseconds(std::int64_t(frames * 1'000'000'000ULL / rate));
}

}  // namespace audio
