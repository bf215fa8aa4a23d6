#include "ExtCtrls.h"

#include "Reader.h"
#include "widgets.h"

#include "StdCtrls.h"

#include <QPainter>

namespace vcl {
namespace {

class ImageWidget : public ControlWidget<QWidget> {
public:
    ImageWidget(TImage* image, QWidget* parent) : ControlWidget<QWidget>(image, parent), image_(image) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QImage& picture = image_->Picture()->image();
        if (picture.isNull())
            return;
        QPainter p(this);
        // Drawn unscaled: in the middle with Center, else at the top left.
        const QPoint at = image_->Center ? QPoint((width() - picture.width()) / 2, (height() - picture.height()) / 2)
                                         : QPoint(0, 0);
        p.drawImage(at, picture);
    }

private:
    TImage* image_;
};

class PanelWidget : public ControlWidget<QWidget> {
public:
    PanelWidget(TPanel* panel, QWidget* parent) : ControlWidget<QWidget>(panel, parent), panel_(panel)
    {
        setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QRect r = rect();
        bevel(p, r, panel_->BevelOuter);
        bevel(p, r, panel_->BevelInner);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(r, Qt::AlignCenter, QString::fromStdString(StripAccelChars(panel_->Caption)));
    }

private:
    void bevel(QPainter& p, QRect& r, TBevelCut cut)
    {
        if (cut == bvNone)
            return;
        if (cut != bvSpace) {
            const QColor light = palette().color(QPalette::Light);
            const QColor dark = palette().color(QPalette::Dark);
            const QColor topLeft = cut == bvRaised ? light : dark;
            const QColor bottomRight = cut == bvRaised ? dark : light;
            p.setPen(topLeft);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(bottomRight);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        }
        r.adjust(1, 1, -1, -1);
    }

    TPanel* panel_;
};

}  // namespace

TPanel::TPanel(TComponent* AOwner) : TControl(AOwner) {}

QWidget* TPanel::CreateWidget(QWidget* parent) { return new PanelWidget(this, parent); }

bool TPanel::ReadProperty(std::string_view Property, const DfmValue& Value, DfmReader& Reader)
{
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
        TabOrder = int(Value.AsInteger());
    else
        return TControl::ReadProperty(Property, Value, Reader);
    return true;
}

TImage::TImage(TComponent* AOwner) : TControl(AOwner), picture_(std::make_unique<TPicture>()) {}

QWidget* TImage::CreateWidget(QWidget* parent) { return new ImageWidget(this, parent); }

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
