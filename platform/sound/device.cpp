/*
 * Keeps the process's one output device, made at the first call that finds none.
 */
#include "device.h"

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

// After a null, the next device() makes a PulseAudio one.
void setDevice(std::unique_ptr<Device> replacement) { slot() = std::move(replacement); }

}  // namespace audio
