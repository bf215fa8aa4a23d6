#pragma once

#include "vcl/Controls.h"

namespace vcl {

enum TBitBtnKind { bkCustom, bkOK };

// A button with a glyph. The OK kind is captioned "OK", shows the OK glyph,
// is the default button (Enter presses it) and closes its form with mrOk.
class TBitBtn : public TControl {
public:
    explicit TBitBtn(TComponent* AOwner);
    const char* ClassName() const override { return "TBitBtn"; }

    TBitBtnKind Kind = bkCustom;
    AnsiString Caption;
    bool Default = false;
    int ModalResult = 0;
    int TabOrder = 0;
    TNotifyEvent OnClick;

    // Presses the button: its OnClick, then its modal result to the form.
    void Click() override;

protected:
    qt::OwnedWidget CreateWidget(qt::Widget* parent) override;
    bool ReadProperty(std::string_view Property, const DfmValue& Value, DfmReader& Reader) override;
};

}  // namespace vcl
