// The sound service: what sndPlaySoundA hands to the device, WAVE decoding,
// and the silent device used where no sound server answers.
#include "recorder.h"

#include "audio/clip.h"
#include "audio/device.h"
#include "winapi/winapi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

const void* clip(const char* name) { return LockResource(LoadResource(HMODULE{0}, FindResourceA(HMODULE{0}, name, "WAVE"))); }

std::size_t clipSize(const char* name) { return SizeofResource(HMODULE{0}, FindResourceA(HMODULE{0}, name, "WAVE")); }

std::vector<std::byte> wave(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint32_t claimedData,
                            std::size_t realData)
{
    std::vector<std::byte> out;
    auto put = [&](const void* p, std::size_t n) {
        auto* b = static_cast<const std::byte*>(p);
        out.insert(out.end(), b, b + n);
    };
    auto u32 = [&](std::uint32_t v) { put(&v, 4); };
    auto u16 = [&](std::uint16_t v) { put(&v, 2); };
    put("RIFF", 4);
    u32(36 + claimedData);
    put("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * bits / 8);
    u16(std::uint16_t(channels * bits / 8));
    u16(bits);
    put("data", 4);
    u32(claimedData);
    out.resize(out.size() + realData, std::byte{0x40});
    return out;
}

// The image with a chunk of the given bytes put in at the given offset (12:
// before "fmt ", 36: between "fmt " and "data", size(): after the samples).
std::vector<std::byte> withChunk(std::vector<std::byte> image, std::size_t at, std::string_view chunk)
{
    const auto* b = reinterpret_cast<const std::byte*>(chunk.data());
    image.insert(image.begin() + long(at), b, b + chunk.size());
    return image;
}

// A LIST of names, and one whose only entry claims 0xfffffff7 bytes.
constexpr std::string_view kNames{"LIST\x10\0\0\0INFOINAM\4\0\0\0Gru\0", 24};
constexpr std::string_view kWrappingNames{"LIST\x0c\0\0\0INFO\xff\xff\xff\0\xf7\xff\xff\xff", 20};

class SoundService : public ::testing::Test {
protected:
    void SetUp() override { audio::setDevice(std::make_unique<RecordingDevice>(log)); }
    void TearDown() override { audio::setDevice(nullptr); }
    EffectLog log;
};

}  // namespace

TEST_F(SoundService, FlagsChooseWaitingOrBackgroundAndANullImageStops)
{
    EXPECT_EQ(sndPlaySoundA(static_cast<LPCSTR>(clip("BigBone")), SND_NODEFAULT | SND_MEMORY), TRUE);
    EXPECT_EQ(sndPlaySoundA(static_cast<LPCSTR>(clip("Knit")), SND_ASYNC | SND_NODEFAULT | SND_MEMORY), TRUE);
    sndPlaySoundA(nullptr, SND_ASYNC | SND_NODEFAULT | SND_MEMORY);
    sndPlaySoundA(nullptr, SND_NODEFAULT | SND_MEMORY);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"play BIGBONE wait", "play KNIT async", "stop", "stop"}));
}

TEST_F(SoundService, OnlyImagesOfTheResourceStoreArePlayed)
{
    // A faithful copy of a clip outside the store has no known extent: it
    // plays nothing and stops what plays, rather than trusting its header.
    const auto* original = static_cast<const std::byte*>(clip("KickAss1"));
    std::vector<std::byte> copy(original, original + clipSize("KickAss1"));
    EXPECT_EQ(sndPlaySoundA(reinterpret_cast<LPCSTR>(copy.data()), SND_ASYNC | SND_MEMORY), FALSE);
    // A pointer into the middle of a clip is no WAVE image.
    EXPECT_EQ(sndPlaySoundA(static_cast<LPCSTR>(clip("KickAss1")) + 44, SND_ASYNC | SND_MEMORY), FALSE);
    // Without SND_MEMORY the argument would be a file or alias name: never
    // played, and never a substitute sound either.
    EXPECT_EQ(sndPlaySoundA("FOLLOW", SND_ASYNC | SND_NODEFAULT), FALSE);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"stop", "stop", "stop"}));
}

TEST(WaveDecoding, CatalogueClipsDecodeToTheirFrames)
{
    for (const char* name : {"BigBone", "KickAss3", "Withdrawl"}) {
        SCOPED_TRACE(name);
        auto c = audio::decodeWave({static_cast<const std::byte*>(clip(name)), clipSize(name)});
        ASSERT_TRUE(c);
        EXPECT_EQ(c->channels, 1);
        EXPECT_GT(c->frames(), 0);
        // 8-bit silence (128) and 16-bit silence (0) both decode to 0: every
        // clip ends in silence.
        EXPECT_EQ(c->samples.back() / 256, 0);
    }
}

TEST(WaveDecoding, MalformedImagesDecodeToNothingOrToTheBytesReallyThere)
{
    struct Case {
        const char* what;
        std::vector<std::byte> image;
        std::int64_t frames;  // -1: not decoded
    };
    std::vector<Case> cases = {
        {"well formed", wave(1, 8000, 8, 800, 800), 800},
        {"data claims more than the image holds", wave(1, 8000, 8, 0x7fffff00u, 300), 300},
        {"no channels", wave(0, 8000, 8, 100, 100), -1},
        {"no rate", wave(1, 0, 8, 100, 100), -1},
        {"empty data", wave(1, 8000, 16, 0, 0), -1},
        {"headers only, cut short", [] { auto w = wave(1, 8000, 8, 100, 0); w.resize(30); return w; }(), -1},
        {"not RIFF", [] { auto w = wave(1, 8000, 8, 100, 100); std::memcpy(w.data(), "RIFX", 4); return w; }(), -1},
        {"RIFF but not WAVE", [] { auto w = wave(1, 8000, 8, 100, 100); std::memcpy(w.data() + 8, "AVI ", 4); return w; }(), -1},
        {"nothing", {}, -1},
        {"names before the format", withChunk(wave(1, 8000, 8, 800, 800), 12, kNames), 800},
        {"names after the samples", [] { auto w = wave(1, 8000, 8, 800, 800); return withChunk(w, w.size(), kNames); }(), 800},
        // libsndfile would go round this entry for ever: it is skipped.
        {"a name whose size wraps around, before the samples", withChunk(wave(1, 8000, 8, 800, 800), 36, kWrappingNames), 800},
        {"a name whose size wraps around, after the samples",
         [] { auto w = wave(1, 8000, 8, 800, 800); return withChunk(w, w.size(), kWrappingNames); }(), 800},
        {"a name whose size wraps around, and no samples", withChunk(wave(1, 8000, 8, 0, 0), 36, kWrappingNames), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto decoded = audio::decodeWave(c.image);
        if (c.frames < 0)
            EXPECT_FALSE(decoded);
        else {
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->frames(), c.frames);
        }
    }
}

TEST(SilentDevice, WithoutASoundServerAWaitingClipStillHoldsForItsLength)
{
    setenv("PULSE_SERVER", "unix:/nonexistent/grumpel-test/native", 1);
    auto device = audio::makePulseDevice();
    auto kick = audio::decodeWave({static_cast<const std::byte*>(clip("KickAss1")), clipSize("KickAss1")});
    ASSERT_TRUE(kick);

    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    device->play(kick, true);
    const auto held = std::chrono::steady_clock::now() - start;
    device->play(kick, false);  // background: returns at once
    const auto second = std::chrono::steady_clock::now() - start - held;
    device->stop();
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("PULSE_SERVER");

    EXPECT_GE(held, kick->duration() - std::chrono::milliseconds(5));
    EXPECT_LT(second, std::chrono::milliseconds(200));
    // Said once, on one line.
    EXPECT_NE(err.find("sound is off"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}
