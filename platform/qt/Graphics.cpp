#include "graphics_p.h"

#include <QBuffer>
#include <QImageReader>
#include <QPixmap>

namespace qt {
namespace {

std::shared_ptr<const Image> decode(std::span<const std::byte> bytes, const char* format)
{
    // The format is known: no probing of every image plugin Qt has.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    return image.isNull() ? nullptr : std::make_shared<const Image>(std::move(image));
}

}  // namespace

std::shared_ptr<const Image> decodeBitmap(std::span<const std::byte> bytes) { return decode(bytes, "BMP"); }
std::shared_ptr<const Image> decodeIcon(std::span<const std::byte> bytes) { return decode(bytes, "ICO"); }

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
