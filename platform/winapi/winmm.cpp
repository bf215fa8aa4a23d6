// winmm: sndPlaySoundA, the program's one way to make a sound. It finds the
// image in the resource store, reads its length from its header, and hands
// it, by where it is in the executable's file, to the sound service
// (audio/sound.h), a process of its own that decodes and plays it.
#include "winapi/resource_store.h"
#include "winapi/winapi.h"

#include "audio/sound.h"
#include "audio/wave.h"

// sndPlaySoundA (winmm)
BOOL sndPlaySoundA(LPCSTR pszSound, UINT fuSound)
{
    audio::Sound& out = audio::sound();
    // Only images in memory are played, and never a substitute sound: a null
    // pointer, a pointer outside the resources or an image that is no WAVE
    // stops what plays and plays nothing.
    if (!pszSound || !(fuSound & SND_MEMORY)) {
        out.stop();
        return pszSound ? FALSE : TRUE;
    }
    const auto place = winapi::resourceAt(pszSound);
    const auto length = place ? audio::waveLength(place->rest) : std::nullopt;
    if (!length) {
        out.stop();
        return FALSE;
    }
    out.play({place->rest, place->fileOffset, *length}, !(fuSound & SND_ASYNC));
    return TRUE;
}
