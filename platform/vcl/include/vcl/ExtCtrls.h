#pragma once

#include "vcl/Controls.h"
#include "vcl/Graphics.h"

namespace vcl {

class TImage : public TControl {
public:
    explicit TImage(TComponent* AOwner);
    const char* ClassName() const override { return "TImage"; }

    TPicture* Picture() const { return picture_.get(); }
    bool Center = false;

protected:
    qt::OwnedWidget CreateWidget(qt::Widget* parent) override;
    bool ReadProperty(std::string_view Property, const DfmValue& Value, DfmReader& Reader) override;
    // What the picture is, for a listener: the hint, or the program's title.
    std::string AccessibleName() const override;

private:
    std::unique_ptr<TPicture> picture_;
};

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

// A panel with a two-bevel frame and its caption in the middle.
class TPanel : public TControl {
public:
    explicit TPanel(TComponent* AOwner);
    const char* ClassName() const override { return "TPanel"; }

    AnsiString Caption;
    TBevelCut BevelInner = bvNone;
    TBevelCut BevelOuter = bvRaised;
    int TabOrder = 0;

protected:
    qt::OwnedWidget CreateWidget(qt::Widget* parent) override;
    bool ReadProperty(std::string_view Property, const DfmValue& Value, DfmReader& Reader) override;
    std::string AccessibleName() const override { return StripAccelChars(Caption); }
};

}  // namespace vcl
