#include "graphics_p.h"

#include <QPixmap>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace qt {
namespace {

// The embedded pictures are Windows device-independent bitmaps: a BMP file
// (BITMAPFILEHEADER, then the DIB) and an ICO whose image is a DIB of twice
// the height with an AND mask after its pixels. Uncompressed palette DIBs of
// 1, 4 or 8 bits a pixel are read here directly, so that no image plugin of
// Qt's is looked for or loaded at start-up; anything else is refused.
class Bytes {
public:
    explicit Bytes(std::span<const std::byte> b) : b_(b) {}
    bool has(std::size_t at, std::size_t n) const { return at <= b_.size() && n <= b_.size() - at; }
    std::uint32_t u8(std::size_t at) const { return std::uint32_t(b_[at]); }
    std::uint32_t u16(std::size_t at) const { return u8(at) | u8(at + 1) << 8; }
    std::uint32_t u32(std::size_t at) const { return u16(at) | u16(at + 2) << 16; }
    std::int32_t i32(std::size_t at) const { return std::int32_t(u32(at)); }

private:
    std::span<const std::byte> b_;
};

constexpr int kMaxSide = 4096;

// The DIB whose BITMAPINFOHEADER is at `at`; its pixels follow the palette,
// or start at `pixelsAt` when the file says where. With `masked` the DIB is
// an icon's: its height counts the AND mask, whose set bits are transparent.
QImage decodeDib(const Bytes& in, std::size_t at, std::optional<std::size_t> pixelsAt, bool masked)
{
    if (!in.has(at, 40) || in.u32(at) < 40)
        return {};
    const std::int32_t w = in.i32(at + 4), h = in.i32(at + 8);
    const std::uint32_t planes = in.u16(at + 12), bits = in.u16(at + 14), compression = in.u32(at + 16);
    std::uint32_t colours = in.u32(at + 32);
    if (planes != 1 || compression != 0 || (bits != 1 && bits != 4 && bits != 8))
        return {};
    const bool bottomUp = h > 0;
    const int width = w, height = (bottomUp ? h : -h) / (masked ? 2 : 1);
    if (width <= 0 || width > kMaxSide || height <= 0 || height > kMaxSide || (masked && !bottomUp))
        return {};
    if (colours == 0 || colours > (1u << bits))
        colours = 1u << bits;
    const std::size_t palette = at + in.u32(at);
    if (!in.has(palette, colours * 4))
        return {};
    QList<QRgb> table;
    for (std::uint32_t i = 0; i < colours; ++i)
        table.append(qRgb(int(in.u8(palette + i * 4 + 2)), int(in.u8(palette + i * 4 + 1)), int(in.u8(palette + i * 4))));
    const std::size_t stride = (std::size_t(width) * bits + 31) / 32 * 4;
    const std::size_t pixels = pixelsAt.value_or(palette + colours * 4);
    const std::size_t maskStride = (std::size_t(width) + 31) / 32 * 4;
    const std::size_t mask = pixels + stride * std::size_t(height);
    if (!in.has(pixels, stride * std::size_t(height)) || (masked && !in.has(mask, maskStride * std::size_t(height))))
        return {};

    auto index = [&](std::size_t row, int x) -> std::uint32_t {
        const std::size_t bit = std::size_t(x) * bits;
        const std::uint32_t byte = in.u8(row + bit / 8);
        return (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    };
    QImage image(width, height, masked ? QImage::Format_ARGB32 : QImage::Format_Indexed8);
    if (!masked)
        image.setColorTable(table);
    for (int y = 0; y < height; ++y) {
        const std::size_t line = std::size_t(bottomUp ? height - 1 - y : y);
        const std::size_t row = pixels + line * stride;
        if (!masked) {
            uchar* out = image.scanLine(y);
            for (int x = 0; x < width; ++x)
                out[x] = uchar(std::min<std::uint32_t>(index(row, x), colours - 1));
            continue;
        }
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        const std::size_t maskRow = mask + line * maskStride;
        for (int x = 0; x < width; ++x) {
            const bool transparent = (in.u8(maskRow + std::size_t(x) / 8) >> (7 - x % 8)) & 1;
            const std::uint32_t i = std::min<std::uint32_t>(index(row, x), colours - 1);
            out[x] = transparent ? qRgba(0, 0, 0, 0) : table[qsizetype(i)];
        }
    }
    return image;
}

std::shared_ptr<const Image> image(QImage decoded)
{
    return decoded.isNull() ? nullptr : std::make_shared<const Image>(std::move(decoded));
}

}  // namespace

std::shared_ptr<const Image> decodeBitmap(std::span<const std::byte> bytes)
{
    // BITMAPFILEHEADER: "BM", the file's size, two reserved words, and where
    // the pixels start.
    const Bytes in(bytes);
    if (!in.has(0, 14) || in.u8(0) != 'B' || in.u8(1) != 'M')
        return nullptr;
    return image(decodeDib(in, 14, std::size_t(in.u32(10)), false));
}

std::shared_ptr<const Image> decodeIcon(std::span<const std::byte> bytes)
{
    // ICONDIR (reserved 0, type 1, count), then 16-byte entries; the
    // largest image is taken, the first of equals.
    const Bytes in(bytes);
    if (!in.has(0, 6) || in.u16(0) != 0 || in.u16(2) != 1)
        return nullptr;
    const std::uint32_t count = in.u16(4);
    std::optional<std::size_t> best;
    std::uint32_t bestSide = 0;
    for (std::uint32_t i = 0; i < count && in.has(6 + i * 16, 16); ++i) {
        const std::size_t entry = 6 + i * 16;
        const std::uint32_t side = in.u8(entry) == 0 ? 256 : in.u8(entry);
        if (!best || side > bestSide) {
            best = in.u32(entry + 12);
            bestSide = side;
        }
    }
    return best ? image(decodeDib(in, *best, std::nullopt, true)) : nullptr;
}

int width(const Image& image) { return image.image().width(); }
int height(const Image& image) { return image.image().height(); }

const QIcon& Image::icon() const
{
    if (!icon_)
        icon_ = std::make_unique<QIcon>(QPixmap::fromImage(image_));
    return *icon_;
}

QFont qfont(const Font& font)
{
    QFont f(QString::fromStdString(font.name));
    if (font.pixelSize > 0)
        f.setPixelSize(font.pixelSize);
    return f;
}

}  // namespace qt
