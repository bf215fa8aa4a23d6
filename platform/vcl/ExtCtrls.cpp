#include "ExtCtrls.h"

#include "Reader.h"
#include "widgets.h"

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

}  // namespace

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
