/*
 * Implements a button whose fields, filled from a form definition, shape the toolkit widget and
 * decide what a press does to the enclosing form.
 */
#include "vcl/Buttons.h"

#include "vcl/Forms.h"
#include "vcl/Reader.h"

#include "qt/Buttons.h"

namespace vcl {

TBitBtn::TBitBtn(TComponent* AOwner) : TControl(AOwner) {}

void TBitBtn::Click()
{
    CallNotify(OnClick, this);
    // Read after OnClick returns, so the handler can still change the result; a std::exception it
    // throws is caught in CallNotify and does not stop this step.
    if (ModalResult != mrNone)
        for (TControl* c = Parent(); c; c = c->Parent())
            if (auto* form = dynamic_cast<TForm*>(c)) {
                form->ModalResult = ModalResult;
                break;
            }
}

qt::OwnedWidget TBitBtn::CreateWidget(qt::Widget* parent)
{
    return qt::createButton(parent, Events(), StripAccelChars(Caption), Kind == bkOK, Default);
}

bool TBitBtn::ReadProperty(std::string_view Property, const DfmValue& Value, DfmReader& Reader)
{
    if (Property == "Kind") {
        Kind = Reader.Enum<TBitBtnKind>(Value, {{"bkCustom", bkCustom}, {"bkOK", bkOK}}, "button kind");
        // A Caption line read after Kind replaces "OK", while one read before it is overwritten
        // here.
        if (Kind == bkOK) {
            Caption = "OK";
            Default = true;
            ModalResult = mrOk;
        }
    } else if (Property == "Caption")
        Caption = Value.AsString();
    else if (Property == "TabOrder")
        TabOrder = Value.AsInt();
    else if (Property == "OnClick")
        OnClick = Reader.NotifyHandler(Value);
    else
        return TControl::ReadProperty(Property, Value, Reader);
    return true;
}

}  // namespace vcl
