/*
 * Implements the panel and the image, two controls that add a few properties to TControl.
 * ReadProperty fills their fields from the definition and hands names it does not know to
 * TControl; CreateWidget later passes those fields to the toolkit when the form's window is made.
 */
#include "vcl/ExtCtrls.h"

#include "vcl/Application.h"
#include "vcl/Reader.h"

#include "qt/ExtCtrls.h"

namespace vcl {
namespace {

qt::Bevel bevel(TBevelCut cut)
{
    switch (cut) {
    case bvNone: return qt::Bevel::None;
    case bvLowered: return qt::Bevel::Lowered;
    case bvRaised: return qt::Bevel::Raised;
    case bvSpace: return qt::Bevel::Space;
    }
    return qt::Bevel::None;
}

}  // namespace

TPanel::TPanel(TComponent* AOwner) : TControl(AOwner) {}

qt::OwnedWidget TPanel::CreateWidget(qt::Widget* parent)
{
    return qt::createPanel(parent, Events(), StripAccelChars(Caption), bevel(BevelOuter), bevel(BevelInner));
}

bool TPanel::ReadProperty(std::string_view Property, const DfmValue& Value, DfmReader& Reader)
{
    // A lambda, so that the value is read as a bevel just for the two bevel properties; run up
    // front, it would be applied to a caption or a number too.
    auto cut = [&] {
        return Reader.Enum<TBevelCut>(
            Value, {{"bvNone", bvNone}, {"bvLowered", bvLowered}, {"bvRaised", bvRaised}, {"bvSpace", bvSpace}},
            "bevel");
    };
    if (Property == "Caption")
        Caption = Value.AsString();
    else if (Property == "BevelInner")
        BevelInner = cut();
    else if (Property == "BevelOuter")
        BevelOuter = cut();
    else if (Property == "TabOrder")
        TabOrder = Value.AsInt();
    else
        return TControl::ReadProperty(Property, Value, Reader);
    return true;
}

// The picture exists from the start, so ReadProperty and CreateWidget use it without a null check.
TImage::TImage(TComponent* AOwner) : TControl(AOwner), picture_(std::make_unique<TPicture>()) {}

qt::OwnedWidget TImage::CreateWidget(qt::Widget* parent)
{
    return qt::createImage(parent, Events(), picture_->Image(), Center);
}

std::string TImage::AccessibleName() const
{
    // Takes the nearest hint up the parents, whether or not hints are set to be shown. With no
    // hint and no Application the name is empty.
    const AnsiString hint = EffectiveHint();
    if (!hint.empty() || !Application)
        return hint;
    return Application->Title;
}

// The dotted names are matched whole, as the parser delivers them in one word. The picture is
// loaded while the definition is being read.
bool TImage::ReadProperty(std::string_view Property, const DfmValue& Value, DfmReader& Reader)
{
    if (Property == "Center")
        Center = Value.AsBoolean();
    else if (Property == "Picture.Bitmap")
        picture_->LoadBitmap(Value.AsString());
    else if (Property == "Picture.Icon")
        picture_->LoadIcon(Value.AsString());
    else
        return TControl::ReadProperty(Property, Value, Reader);
    return true;
}

}  // namespace vcl
