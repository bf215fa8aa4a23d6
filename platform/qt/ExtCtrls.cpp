/*
 * Draws the image and panel controls and hands them out as wrapped handles. What they show is
 * fixed at construction, while positions are worked out from the current size whenever they are
 * needed. For an image, one rectangle serves both the painting and the areas it reports.
 */
#include "qt/ExtCtrls.h"

#include "graphics_p.h"
#include "controls_p.h"

#include <QPainter>

namespace qt {
namespace {

class ImageWidget : public ControlWidget<QWidget> {
public:
    ImageWidget(ControlEvents* events, QWidget* parent, std::shared_ptr<const Image> picture, bool center)
        : ControlWidget<QWidget>(events, parent), picture_(std::move(picture)), center_(center)
    {
        setAccessibleRole(QAccessible::Graphic);
    }

    std::optional<QRect> drawnArea() const override { return pictureArea(); }
    // A picture with an alpha channel may let the background through, so it claims no opaque area;
    // neither does a missing one.
    QRect opaqueArea() const override
    {
        return picture_ && !picture_->image().hasAlphaChannel() ? pictureArea() : QRect();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!picture_)
            return;
        QPainter p(this);
        p.drawImage(pictureArea().topLeft(), picture_->image());
    }

private:
    QRect pictureArea() const
    {
        if (!picture_)
            return {};
        const QSize size = picture_->image().size();
        // A 32 by 32 picture centred in a 100 by 60 control starts at (34, 14).
        const QPoint at = center_ ? QPoint((width() - size.width()) / 2, (height() - size.height()) / 2) : QPoint(0, 0);
        return QRect(at, size).intersected(rect());
    }

    // Shared ownership keeps the picture alive for later repaints, even when the caller has
    // dropped its own reference.
    std::shared_ptr<const Image> picture_;
    bool center_;
};

class PanelWidget : public ControlWidget<QWidget> {
public:
    PanelWidget(ControlEvents* events, QWidget* parent, QString caption, Bevel outer, Bevel inner)
        : ControlWidget<QWidget>(events, parent), caption_(std::move(caption)), outer_(outer), inner_(inner)
    {
        // Qt fills the background before paintEvent runs, which itself draws only the frame and
        // the caption.
        setAutoFillBackground(true);
        // Read as the text it shows, as a screen reader reads a dialog's
        // words when the dialog opens.
        setAccessibleRole(QAccessible::StaticText);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QRect r = rect();
        // Each call shrinks r, so the inner bevel nests in the outer one and the caption is
        // centred in what remains: 96 by 36 of a 100 by 40 panel with two bevels.
        bevel(p, r, outer_);
        bevel(p, r, inner_);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(r, Qt::AlignCenter, caption_);
    }

private:
    // Raised puts the light colour at the top and left and the dark one opposite; Lowered swaps
    // them. Space draws nothing but still takes its pixel on each side, where None takes no room.
    void bevel(QPainter& p, QRect& r, Bevel cut)
    {
        if (cut == Bevel::None)
            return;
        if (cut != Bevel::Space) {
            const QColor light = palette().color(QPalette::Light);
            const QColor dark = palette().color(QPalette::Dark);
            p.setPen(cut == Bevel::Raised ? light : dark);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(cut == Bevel::Raised ? dark : light);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        }
        r.adjust(1, 1, -1, -1);
    }

    QString caption_;
    Bevel outer_, inner_;
};

}  // namespace

OwnedWidget createImage(Widget* parent, ControlEvents* events, std::shared_ptr<const Image> picture, bool center)
{
    return wrap(new ImageWidget(events, qwidget(parent), std::move(picture), center));
}

OwnedWidget createPanel(Widget* parent, ControlEvents* events, const std::string& caption, Bevel outer, Bevel inner)
{
    return wrap(new PanelWidget(events, qwidget(parent), QString::fromStdString(caption), outer, inner));
}

}  // namespace qt
