#include "Graphics.h"

#include "../winapi/handles.h"
#include "../winapi/resource_store.h"

#include <QBuffer>
#include <QIcon>
#include <QImageReader>
#include <QImage>
#include <QPixmap>

namespace vcl {
namespace {

winapi::HandleTable<TIcon>& icons()
{
    static winapi::HandleTable<TIcon> table;
    return table;
}

}  // namespace

QImage decodeImage(std::span<const std::byte> bytes, const char* format)
{
    // The format is known: no probing of every image plugin Qt has.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

namespace {

QImage decode(const char* type, const AnsiString& name, const char* format)
{
    const auto bytes = winapi::resourceBytes(type, name);
    return bytes.empty() ? QImage() : decodeImage(bytes, format);
}

}  // namespace

TIcon* iconFromHandle(HICON h) { return icons().find(std::uint32_t(h)); }

TIcon::TIcon() : handle_{icons().add(this)} {}

TIcon::~TIcon() { icons().remove(std::uint32_t(handle_)); }

void TIcon::LoadFromResourceName(const AnsiString& ResName)
{
    resource_ = ResName;
    icon_.reset();
}

const QIcon& TIcon::qicon() const
{
    if (!icon_) {
        const QImage image = decode("ICON", resource_, "ICO");
        icon_ = std::make_unique<QIcon>(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
    }
    return *icon_;
}

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::LoadBitmap(const AnsiString& ResName)
{
    resource_ = ResName;
    isIcon_ = false;
    icon_.reset();
    image_.reset();
}

void TPicture::LoadIcon(const AnsiString& ResName)
{
    resource_ = ResName;
    isIcon_ = true;
    icon_ = std::make_unique<TIcon>();
    icon_->LoadFromResourceName(ResName);
    image_.reset();
}

const QImage& TPicture::image() const
{
    if (!image_)
        image_ = std::make_unique<QImage>(resource_.empty() ? QImage()
                                          : isIcon_         ? decode("ICON", resource_, "ICO")
                                                            : decode("BITMAP", resource_, "BMP"));
    return *image_;
}

int TPicture::Width() const { return image().width(); }
int TPicture::Height() const { return image().height(); }

}  // namespace vcl
