/*
 * Makes text labels whose hints, mouse actions and menu keys go to their ControlEvents, and
 * measures the size a widget would like.
 */
#include "qt/StdCtrls.h"

#include "graphics_p.h"
#include "controls_p.h"

#include <QLabel>

namespace qt {

OwnedWidget createLabel(Widget* parent, ControlEvents* events, const std::string& text, TextAlign align, bool wordWrap,
                    const Font* ownFont)
{
    auto* label = new ControlWidget<QLabel>(events, qwidget(parent));
    // Without this QLabel guesses the format, and text that looks like HTML would be rendered as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(text));
    label->setWordWrap(wordWrap);
    const Qt::Alignment h = align == TextAlign::Center  ? Qt::AlignHCenter
                            : align == TextAlign::Right ? Qt::AlignRight
                                                        : Qt::AlignLeft;
    label->setAlignment(h | Qt::AlignTop);
    if (ownFont)
        label->setFont(qfont(*ownFont));
    return wrap(label);
}

void preferredSize(const Widget* label, int& width, int& height)
{
    const QWidget* w = qwidget(label);
    // A null handle, or one whose widget Qt has deleted, gives an invalid QSize: width and height
    // become -1.
    const QSize hint = w ? w->sizeHint() : QSize();
    width = hint.width();
    height = hint.height();
}

}  // namespace qt
