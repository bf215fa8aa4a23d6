// sndPlaySoundA: the program's one way to make a sound.
#include "device.h"

#include "../winapi/resource_store.h"
#include "../winapi/winapi.h"

namespace audio {
namespace {

std::unique_ptr<Device>& slot()
{
    static std::unique_ptr<Device> d;
    return d;
}

}  // namespace

Device& device()
{
    auto& d = slot();
    if (!d)
        d = makePulseDevice();
    return *d;
}

void setDevice(std::unique_ptr<Device> replacement) { slot() = std::move(replacement); }

}  // namespace audio

BOOL sndPlaySoundA(LPCSTR pszSound, UINT fuSound)
{
    audio::Device& out = audio::device();
    // Only images in memory are played, and never a substitute sound: a null
    // pointer, a pointer outside the resources or an image that does not
    // decode stops what plays and plays nothing.
    if (!pszSound || !(fuSound & SND_MEMORY)) {
        out.stop();
        return pszSound ? FALSE : TRUE;
    }
    const std::size_t extent = winapi::resourceExtent(pszSound);
    auto clip = audio::decodeWave({reinterpret_cast<const std::byte*>(pszSound), extent});
    if (!clip) {
        out.stop();
        return FALSE;
    }
    out.play(std::move(clip), !(fuSound & SND_ASYNC));
    return TRUE;
}
