// Any bytes handed to the WAVE decoder: it decodes or refuses, and never reads
// outside what it was given.
#include "clip.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto clip = audio::decodeWave({reinterpret_cast<const std::byte*>(data), size});
    if (clip && (clip->channels < 1 || clip->rate < 1 || clip->samples.size() % std::size_t(clip->channels) != 0))
        std::abort();
    return 0;
}
