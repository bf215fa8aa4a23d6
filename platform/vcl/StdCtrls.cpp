#include "StdCtrls.h"

#include "Reader.h"
#include "widgets.h"

#include <QFont>
#include <QLabel>

namespace vcl {

AnsiString StripAccelChars(const AnsiString& Caption)
{
    AnsiString out;
    for (std::size_t i = 0; i < Caption.size(); ++i) {
        if (Caption[i] == '&' && i + 1 < Caption.size()) {
            out += Caption[++i];
            continue;
        }
        out += Caption[i];
    }
    return out;
}

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner), font_(std::make_unique<TFont>()) {}

QWidget* TLabel::CreateWidget(QWidget* parent)
{
    auto* label = new ControlWidget<QLabel>(this, parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(StripAccelChars(Caption)));
    label->setWordWrap(WordWrap);
    const Qt::Alignment h = Alignment == taCenter ? Qt::AlignHCenter : Alignment == taRightJustify ? Qt::AlignRight : Qt::AlignLeft;
    label->setAlignment(h | Qt::AlignTop);
    if (!ParentFont) {
        QFont f(QString::fromStdString(font_->Name));
        if (font_->Height < 0)
            f.setPixelSize(-font_->Height);
        label->setFont(f);
    }
    if (AutoSize && !WordWrap) {
        // As wide as its text, from its left edge.
        const QSize hint = label->sizeHint();
        SetBounds(Left(), Top(), hint.width(), hint.height());
    }
    return label;
}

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
    else if (Property == "Font.Name")
        font_->Name = Value.AsString();
    else if (Property == "Font.Height")
        font_->Height = int(Value.AsInteger());
    else
        return TControl::ReadProperty(Property, Value, Reader);
    return true;
}

}  // namespace vcl
