// The clip catalogue as the program finds it in its own resources.
#include "winapi/winapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct CatalogueEntry {
    const char* passed;  // as callers write the name
    int bits;
    int rate;
    double seconds;
};

const CatalogueEntry kCatalogue[] = {
    {"BigBone", 16, 44100, 1.86}, {"BitchAss", 8, 8000, 8.68},   {"BlowHead", 8, 11025, 2.47},
    {"Buttlick", 8, 8000, 1.72},  {"Follow", 8, 8000, 7.25},     {"KickAss1", 8, 11025, 0.88},
    {"KickAss2", 8, 11025, 0.90}, {"KickAss3", 8, 11127, 1.36},  {"KickAss4", 8, 8000, 1.42},
    {"Knit", 8, 8000, 9.89},      {"RatAss", 8, 8000, 3.44},     {"SOB1", 8, 11025, 1.95},
    {"Weakling", 8, 8000, 4.08},  {"Withdrawl", 8, 8000, 4.24},  {"WouldCould", 8, 11025, 2.17},
};

struct WaveFacts {
    bool riff = false;
    int format = 0, channels = 0, rate = 0, bits = 0;
    const unsigned char* data = nullptr;
    std::uint32_t dataBytes = 0;
    bool fact = false;
};

std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

// Walks the chunks of a RIFF WAVE image within the resource's own extent.
WaveFacts readWave(const unsigned char* p, std::size_t size)
{
    WaveFacts f;
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return f;
    f.riff = le32(p + 4) + 8 <= size + 1;
    for (std::size_t at = 12; at + 8 <= size;) {
        const std::uint32_t len = le32(p + at + 4);
        if (std::memcmp(p + at, "fmt ", 4) == 0 && len >= 16) {
            f.format = le16(p + at + 8);
            f.channels = le16(p + at + 10);
            f.rate = int(le32(p + at + 12));
            f.bits = le16(p + at + 22);
        } else if (std::memcmp(p + at, "fact", 4) == 0 && len == 4) {
            f.fact = true;
        } else if (std::memcmp(p + at, "data", 4) == 0) {
            f.data = p + at + 8;
            f.dataBytes = std::uint32_t(std::min<std::size_t>(len, size - at - 8));
        }
        at += 8 + len + (len & 1);
    }
    return f;
}

// Index of the first sample of a mono PCM clip whose magnitude is above
// -40 dBFS (1 % of full scale): for 8-bit samples more than one step from
// 128, for 16-bit more than 327 from 0. -1 if there is none.
long firstAudibleFrame(const WaveFacts& w)
{
    const int step = w.bits / 8;
    for (std::size_t i = 0; w.data && (i + 1) * std::size_t(step) <= w.dataBytes; ++i) {
        const unsigned char* s = w.data + i * std::size_t(step);
        const double v = w.bits == 8 ? (s[0] - 128) / 128.0 : std::int16_t(le16(s)) / 32768.0;
        if (std::fabs(v) > 0.01)
            return long(i);
    }
    return -1;
}

std::string recase(const std::string& s, int how)
{
    std::string out = s;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        out[i] = char(how == 0 ? std::toupper(c) : how == 1 ? std::tolower(c) : (i % 2 ? std::toupper(c) : std::tolower(c)));
    }
    return out;
}

}  // namespace

TEST(ClipCatalogue, EveryClipIsFoundInAnyCaseWithTheCatalogueFormatAndLength)
{
    int withFact = 0;
    for (const CatalogueEntry& e : kCatalogue) {
        SCOPED_TRACE(e.passed);
        const HRSRC found = FindResourceA(HMODULE{0}, e.passed, "WAVE");
        ASSERT_NE(found, HRSRC{0});
        for (int how = 0; how < 3; ++how)
            EXPECT_EQ(FindResourceA(HMODULE{0}, recase(e.passed, how).c_str(), "wave"), found);

        const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(HMODULE{0}, found)));
        ASSERT_NE(bytes, nullptr);
        const WaveFacts w = readWave(bytes, SizeofResource(HMODULE{0}, found));
        EXPECT_TRUE(w.riff);
        EXPECT_EQ(w.format, 1);  // PCM
        EXPECT_EQ(w.channels, 1);
        EXPECT_EQ(w.bits, e.bits);
        EXPECT_EQ(w.rate, e.rate);
        const double seconds = double(w.dataBytes) / (e.bits / 8) / e.rate;
        EXPECT_NEAR(seconds, e.seconds, 0.005);
        withFact += w.fact;
    }
    EXPECT_GE(withFact, 1) << "at least one clip carries a fact chunk";
}

// Every line, the greeting included, is heard as soon as it is played: the
// speech starts within 2 ms of a clip's first sample (the silence that makes
// up its length comes after the words).
TEST(ClipCatalogue, EveryClipStartsWithItsFirstWord)
{
    for (const CatalogueEntry& e : kCatalogue) {
        SCOPED_TRACE(e.passed);
        const HRSRC found = FindResourceA(HMODULE{0}, e.passed, "WAVE");
        ASSERT_NE(found, HRSRC{0});
        const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(HMODULE{0}, found)));
        ASSERT_NE(bytes, nullptr);
        const WaveFacts w = readWave(bytes, SizeofResource(HMODULE{0}, found));
        ASSERT_TRUE(w.bits == 8 || w.bits == 16);
        const long first = firstAudibleFrame(w);
        ASSERT_GE(first, 0) << "no audible sample";
        EXPECT_LE(first * 1000.0 / w.rate, 2.0) << "the first audible sample is frame " << first;
    }
}

TEST(ClipCatalogue, NamesOutsideTheStoreAreNotFound)
{
    const std::string longName(5000, 'K');
    const char* names[] = {"", "../BIGBONE", "WAVE/BIGBONE", "/grumpel/WAVE/BIGBONE", ":/grumpel/WAVE/BIGBONE",
                           "BIGBONE.wav", "BIGBONE ", "BIG", "RESTING", longName.c_str()};
    for (const char* n : names) {
        SCOPED_TRACE(std::string(n).substr(0, 40));
        EXPECT_EQ(FindResourceA(HMODULE{0}, n, "WAVE"), HRSRC{0});
    }
    EXPECT_EQ(FindResourceA(HMODULE{0}, nullptr, "WAVE"), HRSRC{0});
    // A picture is not a clip, and another module holds nothing.
    EXPECT_EQ(FindResourceA(HMODULE{0}, "RESTING", "WAVE"), HRSRC{0});
    EXPECT_NE(FindResourceA(HMODULE{0}, "RESTING", "BITMAP"), HRSRC{0});
    EXPECT_EQ(FindResourceA(HMODULE{7}, "BigBone", "WAVE"), HRSRC{0});
}

TEST(ClipCatalogue, AFailedLookupFlowsOnAsNull)
{
    EXPECT_EQ(LoadResource(HMODULE{0}, HRSRC{0}), HGLOBAL{0});
    EXPECT_EQ(LockResource(HGLOBAL{0}), nullptr);
    EXPECT_EQ(LockResource(HGLOBAL{123456}), nullptr);
    // The bytes stay where they are after the release.
    const HGLOBAL h = LoadResource(HMODULE{0}, FindResourceA(HMODULE{0}, "Knit", "WAVE"));
    const void* before = LockResource(h);
    FreeResource(h);
    EXPECT_EQ(LockResource(h), before);
    EXPECT_EQ(std::memcmp(before, "RIFF", 4), 0);
}
