// Pictures, icons and fonts, each taken from the program's resources.
#pragma once

#include "Classes.h"
#include "../winapi/winapi.h"

#include <cstddef>
#include <memory>
#include <span>

class QImage;
class QIcon;

namespace vcl {

class TIcon {
public:
    TIcon();
    ~TIcon();
    TIcon(const TIcon&) = delete;
    TIcon& operator=(const TIcon&) = delete;

    void LoadFromResourceName(const AnsiString& ResName);
    // The icon's handle; valid as long as the icon lives.
    HICON Handle() const { return handle_; }

    // Made when first needed: Qt's pixmaps exist only with its application.
    const QIcon& qicon() const;

private:
    AnsiString resource_;
    mutable std::unique_ptr<QIcon> icon_;
    HICON handle_{0};
};

// Decodes an image of a known format ("BMP", "ICO").
QImage decodeImage(std::span<const std::byte> bytes, const char* format);

// The icon behind a handle, or null for an unknown or stale one.
TIcon* iconFromHandle(HICON Handle);

class TPicture {
public:
    TPicture();
    ~TPicture();
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    void LoadBitmap(const AnsiString& ResName);
    void LoadIcon(const AnsiString& ResName);
    const AnsiString& ResourceName() const { return resource_; }
    int Width() const;
    int Height() const;
    TIcon* Icon() const { return icon_.get(); }

    // The picture as it is drawn; decoded when first needed.
    const QImage& image() const;

private:
    AnsiString resource_;
    bool isIcon_ = false;
    std::unique_ptr<TIcon> icon_;
    mutable std::unique_ptr<QImage> image_;
};

class TFont {
public:
    AnsiString Name = "MS Sans Serif";
    int Height = -11;  // negative: the character height in pixels
};

}  // namespace vcl
