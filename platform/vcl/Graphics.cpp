/*
 * Decodes icons and bitmaps from the program's resources on first use and keeps the result.
 * Loading only records the name and drops the old image; Image() does the decoding later, and a
 * picture that holds an icon passes the request on to it. Font settings arrive one definition line
 * at a time and become a binding font on request.
 */
#include "vcl/Graphics.h"

#include "vcl/DfmParser.h"

#include "winapi/resource_store.h"

namespace vcl {
namespace {

std::shared_ptr<const qt::Image> decode(const char* type, const AnsiString& name)
{
    const auto bytes = winapi::resourceBytes(type, name);
    if (bytes.empty())
        return nullptr;
    return std::string_view(type) == "ICON" ? qt::decodeIcon(bytes) : qt::decodeBitmap(bytes);
}

}  // namespace

TIcon::TIcon() : handle_(winapi::CreateIconHandle(*this)) {}

TIcon::~TIcon() { DestroyIcon(handle_); }

void TIcon::LoadFromResourceName(const AnsiString& ResName)
{
    resource_ = ResName;
    image_.reset();
}

std::shared_ptr<const qt::Image> TIcon::Image() const
{
    // A failed decode leaves image_ null, so the next call looks the resource up again.
    if (!image_ && !resource_.empty())
        image_ = decode("ICON", resource_);
    return image_;
}

void TPicture::LoadBitmap(const AnsiString& ResName)
{
    resource_ = ResName;
    // Image() prefers the icon, so one left from an earlier LoadIcon would hide the new bitmap.
    icon_.reset();
    image_.reset();
}

void TPicture::LoadIcon(const AnsiString& ResName)
{
    resource_ = ResName;
    icon_ = std::make_unique<TIcon>();
    icon_->LoadFromResourceName(ResName);
    image_.reset();
}

std::shared_ptr<const qt::Image> TPicture::Image() const
{
    if (icon_)
        return icon_->Image();
    if (!image_ && !resource_.empty())
        image_ = decode("BITMAP", resource_);
    return image_;
}

int TPicture::Width() const
{
    const auto image = Image();
    return image ? qt::width(*image) : 0;
}

int TPicture::Height() const
{
    const auto image = Image();
    return image ? qt::height(*image) : 0;
}

// A Height of -11 is passed on as 11; zero or a positive height is passed as 0.
qt::Font TFont::Face() const { return qt::Font{Name, Height < 0 ? -Height : 0}; }

bool TFont::ReadProperty(std::string_view Property, const DfmValue& Value)
{
    if (Property == "Font.Name")
        Name = Value.AsString();
    else if (Property == "Font.Height")
        Height = Value.AsInt();
    else
        return false;
    return true;
}

}  // namespace vcl
