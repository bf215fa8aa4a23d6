#include "Buttons.h"

#include "Forms.h"
#include "Reader.h"
#include "StdCtrls.h"

#include <QApplication>
#include <QPushButton>
#include <QStyle>

namespace vcl {

TBitBtn::TBitBtn(TComponent* AOwner) : TControl(AOwner) {}

void TBitBtn::Click()
{
    CallNotify(OnClick, this);
    if (ModalResult != mrNone)
        for (TControl* c = Parent(); c; c = c->Parent())
            if (auto* form = dynamic_cast<TForm*>(c)) {
                form->ModalResult = ModalResult;
                break;
            }
}

QWidget* TBitBtn::CreateWidget(QWidget* parent)
{
    auto* button = new QPushButton(QString::fromStdString(StripAccelChars(Caption)), parent);
    if (Kind == bkOK)
        button->setIcon(QApplication::style()->standardIcon(QStyle::SP_DialogOkButton));
    button->setDefault(Default);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, [this] { Click(); });
    return button;
}

bool TBitBtn::ReadProperty(std::string_view Property, const DfmValue& Value, DfmReader& Reader)
{
    if (Property == "Kind") {
        Kind = Reader.Enum<TBitBtnKind>(Value, {{"bkCustom", bkCustom}, {"bkOK", bkOK}}, "button kind");
        if (Kind == bkOK) {
            Caption = "OK";
            Default = true;
            ModalResult = mrOk;
        }
    } else if (Property == "Caption")
        Caption = Value.AsString();
    else if (Property == "TabOrder")
        TabOrder = int(Value.AsInteger());
    else if (Property == "OnClick")
        OnClick = Reader.NotifyHandler(Value);
    else
        return TControl::ReadProperty(Property, Value, Reader);
    return true;
}

}  // namespace vcl
