/*
 * Reads a text label's properties from a form definition and builds the binding's label from them.
 * CreateWidget takes the values as they stand when it runs, so the properties have to be read
 * before it.
 */
#include "vcl/StdCtrls.h"

#include "vcl/Reader.h"

#include "qt/StdCtrls.h"

namespace vcl {

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner), font_(std::make_unique<TFont>()) {}

qt::OwnedWidget TLabel::CreateWidget(qt::Widget* parent)
{
    const qt::TextAlign align = Alignment == taCenter         ? qt::TextAlign::Center
                                : Alignment == taRightJustify ? qt::TextAlign::Right
                                                              : qt::TextAlign::Left;
    // A local copy that the pointer below refers to, so it has to live through the createLabel
    // call.
    const qt::Font own = font_->Face();
    qt::OwnedWidget label = qt::createLabel(parent, Events(), StripAccelChars(Caption), align, WordWrap,
                                            ParentFont ? nullptr : &own);
    // For example, a label at Left 10 whose text needs 57 by 13 gets the bounds 10, Top, 57, 13.
    // Wrapped text keeps its set bounds, as its line breaks depend on the width.
    if (AutoSize && !WordWrap) {
        // As wide as its text, from its left edge.
        int width = 0, height = 0;
        qt::preferredSize(label.get(), width, height);
        SetBounds(Left(), Top(), width, height);
    }
    return label;
}

// Font lines go to font_ and leave ParentFont as it is, so they show only when ParentFont is
// false. Names not matched here go to TControl.
bool TLabel::ReadProperty(std::string_view Property, const DfmValue& Value, DfmReader& Reader)
{
    if (Property == "Caption")
        Caption = Value.AsString();
    else if (Property == "Alignment")
        Alignment = Reader.Enum<TAlignment>(
            Value, {{"taLeftJustify", taLeftJustify}, {"taRightJustify", taRightJustify}, {"taCenter", taCenter}},
            "alignment");
    else if (Property == "AutoSize")
        AutoSize = Value.AsBoolean();
    else if (Property == "WordWrap")
        WordWrap = Value.AsBoolean();
    else if (Property == "ParentFont")
        ParentFont = Value.AsBoolean();
    else if (font_->ReadProperty(Property, Value))
        return true;
    else
        return TControl::ReadProperty(Property, Value, Reader);
    return true;
}

}  // namespace vcl
