/*
 * Builds a push button and passes its clicks on to the caller's ControlEvents.
 */
#include "qt/Buttons.h"

#include "controls_p.h"

#include <QApplication>
#include <QPushButton>
#include <QStyle>

namespace qt {

OwnedWidget createButton(Widget* parent, ControlEvents* events, const std::string& caption, bool okGlyph, bool isDefault)
{
    auto* button = new QPushButton(QString::fromStdString(caption), qwidget(parent));
    if (okGlyph)
        button->setIcon(QApplication::style()->standardIcon(QStyle::SP_DialogOkButton));
    button->setDefault(isDefault);
    button->setAutoDefault(false);
    // Only the bare pointer is captured, so events must stay valid for as long as the button can
    // be clicked.
    QObject::connect(button, &QPushButton::clicked, [events] { events->Clicked(); });
    return wrap(button);
}

}  // namespace qt
