#include "audio/sound.h"

#include <thread>

namespace audio {
namespace {

// Where no service was started: nothing is heard, and a waiting clip holds
// its caller for its length all the same.
class Silence final : public Sound {
public:
    void play(const ClipImage& clip, bool wait) override
    {
        if (wait)
            std::this_thread::sleep_for(clip.length);
    }
    void stop() override {}
};

std::unique_ptr<Sound>& slot()
{
    static std::unique_ptr<Sound> s;
    return s;
}

}  // namespace

Sound& sound()
{
    auto& s = slot();
    if (!s)
        s = std::make_unique<Silence>();
    return *s;
}

void setSound(std::unique_ptr<Sound> replacement) { slot() = std::move(replacement); }

}  // namespace audio
