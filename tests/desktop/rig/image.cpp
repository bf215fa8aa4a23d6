// Screenshots on disk and the pixel comparisons tests make on them.
#include "image.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace rig {
namespace {

// The mask drops the alpha byte, so 0xff102030 and 0x00102030 count as equal; the branch with a
// tolerance leaves alpha out too.
inline bool near(QRgb a, QRgb b, int tolerance)
{
    if (tolerance == 0)
        return (a & 0xffffff) == (b & 0xffffff);
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Both formats passed through keep one QRgb per pixel, which the callers rely on when they cast
// scan lines to QRgb pointers; everything else is converted first.
QImage asRgb32(const QImage& image)
{
    return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
               ? image
               : image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

std::filesystem::path save(const QImage& image, const std::string& name)
{
    const char* env = std::getenv("GRUMPEL_SCREENSHOTS");
    // A variable that is set but empty counts as unset.
    std::filesystem::path dir = env && *env ? std::filesystem::path(env)
                                            : std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(dir);
    std::filesystem::path file = dir / name;
    // Appending keeps dots in the name: "Suite.test" becomes "Suite.test.png", where replacing the
    // extension would drop "test".
    if (file.extension() != ".png")
        file += ".png";
    if (!image.save(QString::fromStdString(file.string()), "PNG"))
        throw std::runtime_error("cannot save " + file.string());
    return file;
}

QImage loadImage(const std::filesystem::path& path)
{
    QImage image(QString::fromStdString(path.string()));
    if (image.isNull())
        throw std::runtime_error("cannot read image " + path.string());
    return image.convertToFormat(QImage::Format_RGB32);
}

std::optional<Point> findImage(const QImage& haystackIn, const QImage& needleIn, int tolerance)
{
    const QImage haystack = asRgb32(haystackIn), needle = asRgb32(needleIn);
    const int hw = haystack.width(), hh = haystack.height(), nw = needle.width(), nh = needle.height();
    // An empty needle, or one larger than the haystack in either direction, is never found.
    if (nw == 0 || nh == 0 || nw > hw || nh > hh)
        return std::nullopt;
    // Goes row by row from the top and left to right, so the topmost match wins, then the
    // leftmost. The <= lets the needle touch the edge: height 10 with a needle of 4 tries y from 0
    // to 6.
    for (int y = 0; y + nh <= hh; ++y) {
        for (int x = 0; x + nw <= hw; ++x) {
            bool match = true;
            for (int ny = 0; ny < nh && match; ++ny) {
                auto* h = reinterpret_cast<const QRgb*>(haystack.constScanLine(y + ny)) + x;
                auto* n = reinterpret_cast<const QRgb*>(needle.constScanLine(ny));
                for (int nx = 0; nx < nw; ++nx) {
                    if (!near(h[nx], n[nx], tolerance)) {
                        match = false;
                        break;
                    }
                }
            }
            if (match)
                return Point{x, y};
        }
    }
    return std::nullopt;
}

long countDifferent(const QImage& aIn, const QImage& bIn, int tolerance)
{
    // Rows are walked in step below with the bounds of the first image, so the sizes must agree
    // before any pixel is read.
    if (aIn.size() != bIn.size())
        return -1;
    const QImage a = asRgb32(aIn), b = asRgb32(bIn);
    long count = 0;
    for (int y = 0; y < a.height(); ++y) {
        auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            count += !near(pa[x], pb[x], tolerance);
    }
    return count;
}

// Each comparison yields a bool that adds 0 or 1 to the count; an image without pixels gives 0.
long countColor(const QImage& imageIn, QRgb color, int tolerance)
{
    const QImage image = asRgb32(imageIn);
    long count = 0;
    for (int y = 0; y < image.height(); ++y) {
        auto* p = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += near(p[x], color, tolerance);
    }
    return count;
}

}  // namespace rig
