// The output device behind the sound service: one clip at a time.
#pragma once

#include "clip.h"
#include "sound/protocol.h"

#include <chrono>
#include <memory>

namespace audio {

class Device {
public:
    virtual ~Device() = default;

    // Starts `clip`, stopping whatever plays. With `wait` the call returns
    // once the last sample has been played, otherwise at once. A waiting
    // call holds its caller for the clip's length even where nothing can
    // be heard, and never more than kWaitMargin longer.
    virtual void play(std::shared_ptr<const Clip> clip, bool wait) = 0;

    // Stops the playing clip, if any, within a few milliseconds.
    virtual void stop() = 0;
};

// The device the sound service uses: the sound server through libpulse.
Device& device();

// Replaces the device (the unit tests record what the program plays).
void setDevice(std::unique_ptr<Device> replacement);

std::unique_ptr<Device> makePulseDevice();

}  // namespace audio
