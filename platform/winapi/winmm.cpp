// winmm: sndPlaySoundA, the program's one way to make a sound. It finds the
// image's extent in the resource store, decodes it, and hands the clip to the
// sound service's output device (audio/device.h).
#include "winapi/resource_store.h"
#include "winapi/winapi.h"

#include "audio/device.h"

// sndPlaySoundA (winmm)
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
