// Pictures, icons and fonts, each taken from the program's resources.
#pragma once

#include "vcl/Classes.h"

#include "qt/Graphics.h"
#include "winapi/handles.h"

#include <memory>

namespace vcl {

class DfmValue;

class TIcon final : private winapi::IconImage {
public:
    TIcon();
    ~TIcon();
    TIcon(const TIcon&) = delete;
    TIcon& operator=(const TIcon&) = delete;

    void LoadFromResourceName(const AnsiString& ResName);
    // The icon's handle; valid as long as the icon lives.
    HICON Handle() const { return handle_; }

    // The icon as the binding draws it; decoded when first needed.
    std::shared_ptr<const qt::Image> Image() const override;

private:
    AnsiString resource_;
    mutable std::shared_ptr<const qt::Image> image_;
    HICON handle_{0};
};

class TPicture {
public:
    void LoadBitmap(const AnsiString& ResName);
    void LoadIcon(const AnsiString& ResName);
    const AnsiString& ResourceName() const { return resource_; }
    int Width() const;
    int Height() const;
    TIcon* Icon() const { return icon_.get(); }

    // The picture as the binding draws it; decoded when first needed.
    std::shared_ptr<const qt::Image> Image() const;

private:
    AnsiString resource_;
    std::unique_ptr<TIcon> icon_;
    mutable std::shared_ptr<const qt::Image> image_;
};

class TFont {
public:
    AnsiString Name = "MS Sans Serif";
    int Height = -11;  // negative: the character height in pixels

    // The font as the binding makes it.
    qt::Font Face() const;
    // Takes a form definition's `Font.Name` or `Font.Height` line; false for
    // any other property.
    bool ReadProperty(std::string_view Property, const DfmValue& Value);
};

}  // namespace vcl
