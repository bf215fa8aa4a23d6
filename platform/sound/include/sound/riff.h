// The chunks of a RIFF WAVE image held in memory: the "RIFF" header, the
// "WAVE" form type, then chunks of an id, a little-endian size and the bytes
// (padded to an even size). Each chunk is cut at the end of the image, so a
// size that claims more than there is, or wraps around, never reads past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace audio::riff {

inline std::uint32_t u32(const std::byte* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint16_t u16(const std::byte* p) { return std::uint16_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8); }

inline bool isWave(std::span<const std::byte> image)
{
    return image.size() >= 12 && std::memcmp(image.data(), "RIFF", 4) == 0 && std::memcmp(image.data() + 8, "WAVE", 4) == 0;
}

struct Chunk {
    const char* id;                  // four characters, not terminated
    std::span<const std::byte> all;  // header and body, as far as the image holds them
    std::span<const std::byte> body;
};

// Calls `f(chunk)` for each chunk after the header, in order, until it
// returns false.
template <class F>
void forEachChunk(std::span<const std::byte> image, F&& f)
{
    for (std::size_t at = 12; at + 8 <= image.size();) {
        const std::uint64_t size = u32(image.data() + at + 4);
        const std::size_t end = std::size_t(std::min<std::uint64_t>(at + 8 + size + (size & 1), image.size()));
        const std::size_t bodyEnd = std::size_t(std::min<std::uint64_t>(at + 8 + size, image.size()));
        const Chunk chunk{reinterpret_cast<const char*>(image.data() + at), image.subspan(at, end - at),
                          image.subspan(at + 8, bodyEnd - (at + 8))};
        if (!f(chunk))
            return;
        at = end;
    }
}

inline bool is(const Chunk& c, const char* id) { return std::memcmp(c.id, id, 4) == 0; }

}  // namespace audio::riff
