// The embedded pictures as the binding decodes them, without Qt's image
// plugins: pixel for pixel what Qt's own BMP and ICO readers make of them.
#include "fixture.h"
#include "qt/Graphics.h"
#include "testing.h"
#include "winapi/resource_store.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <cstring>
#include <vector>

TEST(EmbeddedPictures, DecodedPixelForPixelAsQtsOwnReadersDoThem)
{
    struct Case {
        const char* type;
        const char* name;
        QSize size;
    };
    const Case cases[] = {
        {"BITMAP", "RESTING", {90, 82}},
        {"BITMAP", "SHOUTING", {90, 82}},
        {"ICON", "MAINICON", {32, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = winapi::resourceBytes(c.type, c.name);
        ASSERT_FALSE(bytes.empty());
        const bool icon = std::strcmp(c.type, "ICON") == 0;
        const auto decoded = icon ? qt::decodeIcon(bytes) : qt::decodeBitmap(bytes);
        ASSERT_TRUE(decoded);
        const QImage ours = qt::testing::qimage(*decoded).convertToFormat(QImage::Format_ARGB32);
        const QImage qts = qtDecoded(c.type, c.name).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(qts.isNull());
        EXPECT_EQ(ours.size(), c.size);
        EXPECT_EQ(ours, qts);
        if (icon) {
            // Transparent outside the head, opaque inside it.
            EXPECT_EQ(qAlpha(ours.pixel(0, 0)), 0);
            EXPECT_EQ(qAlpha(ours.pixel(16, 16)), 255);
        }
    }
}

TEST(EmbeddedPictures, DamagedImagesAreRefused)
{
    const auto bitmap = winapi::resourceBytes("BITMAP", "RESTING");
    const auto icon = winapi::resourceBytes("ICON", "MAINICON");
    auto edited = [](std::span<const std::byte> b, std::size_t at, std::uint8_t value) {
        std::vector<std::byte> copy(b.begin(), b.end());
        copy[at] = std::byte{value};
        return copy;
    };
    // Cut anywhere, the pixels no longer fit: nothing is read past the end.
    for (std::size_t cut : {std::size_t(0), std::size_t(10), std::size_t(60), bitmap.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(qt::decodeBitmap(bitmap.first(cut)));
        EXPECT_FALSE(qt::decodeIcon(icon.first(std::min(cut, icon.size() - 1))));
    }
    EXPECT_FALSE(qt::decodeBitmap(edited(bitmap, 0, 'X')));       // not "BM"
    EXPECT_FALSE(qt::decodeBitmap(edited(bitmap, 14 + 16, 1)));   // RLE compression
    EXPECT_FALSE(qt::decodeBitmap(edited(bitmap, 14 + 14, 24)));  // 24 bits a pixel
    EXPECT_FALSE(qt::decodeIcon(edited(icon, 2, 2)));             // a cursor, not an icon
    EXPECT_FALSE(qt::decodeIcon(icon.subspan(0, 6)));             // a directory with no entries
}
