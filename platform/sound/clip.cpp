#include "clip.h"

#include "sound/riff.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace audio {
namespace {

struct Memory {
    std::span<const std::byte> bytes;
    sf_count_t pos = 0;
};

sf_count_t memLength(void* user) { return sf_count_t(static_cast<Memory*>(user)->bytes.size()); }

sf_count_t memSeek(sf_count_t offset, int whence, void* user)
{
    auto* m = static_cast<Memory*>(user);
    const sf_count_t size = sf_count_t(m->bytes.size());
    sf_count_t to = offset;
    if (whence == SEEK_CUR)
        to = m->pos + offset;
    else if (whence == SEEK_END)
        to = size + offset;
    m->pos = std::clamp<sf_count_t>(to, 0, size);
    return m->pos;
}

sf_count_t memRead(void* dst, sf_count_t count, void* user)
{
    auto* m = static_cast<Memory*>(user);
    const sf_count_t n = std::clamp<sf_count_t>(sf_count_t(m->bytes.size()) - m->pos, 0, std::max<sf_count_t>(count, 0));
    std::memcpy(dst, m->bytes.data() + m->pos, std::size_t(n));
    m->pos += n;
    return n;
}

sf_count_t memWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t memTell(void* user) { return static_cast<Memory*>(user)->pos; }

constexpr int kMaxChannels = 8;
constexpr int kMaxRate = 384000;

// The image as libsndfile is shown it: the RIFF header and the "fmt " and
// "data" chunks, in their order, each cut at the end of the image; the other
// chunks (names, cue points, loops, peaks) are left out. Playing needs none
// of them, and libsndfile's parsers of some of them loop for ever on a size
// that wraps around: a LIST entry of 0xfffffff7 bytes sends it back to the
// entry's start.
std::vector<std::byte> playableChunks(std::span<const std::byte> image)
{
    std::vector<std::byte> out(image.begin(), image.begin() + 12);
    riff::forEachChunk(image, [&](const riff::Chunk& c) {
        if (riff::is(c, "fmt ") || riff::is(c, "data"))
            out.insert(out.end(), c.all.begin(), c.all.end());
        return true;
    });
    return out;
}

}  // namespace

std::shared_ptr<const Clip> decodeWave(std::span<const std::byte> image)
{
    if (!riff::isWave(image))
        return nullptr;

    const std::vector<std::byte> chunks = playableChunks(image);
    Memory mem{chunks, 0};
    SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &mem);
    if (!file)
        return nullptr;

    auto clip = std::make_shared<Clip>();
    clip->image = image.data();
    const bool sane = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && info.channels >= 1 &&
                      info.channels <= kMaxChannels && info.samplerate >= 1 && info.samplerate <= kMaxRate;
    if (sane) {
        clip->rate = info.samplerate;
        clip->channels = info.channels;
        // Read in blocks rather than trusting the frame count of the header.
        std::vector<std::int16_t> block(std::size_t(4096) * std::size_t(info.channels));
        for (;;) {
            const sf_count_t got = sf_readf_short(file, block.data(), 4096);
            if (got <= 0)
                break;
            clip->samples.insert(clip->samples.end(), block.begin(), block.begin() + got * info.channels);
        }
    }
    sf_close(file);
    if (!sane || clip->samples.empty())
        return nullptr;
    return clip;
}

}  // namespace audio
