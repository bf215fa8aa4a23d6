#include "widgets.h"

namespace qt {

void destroy(Widget* widget)
{
    if (!widget)
        return;
    delete widget->get();
    delete widget;
}

bool exists(const Widget* widget) { return qwidget(widget) != nullptr; }

void setBounds(Widget* widget, int left, int top, int width, int height)
{
    if (QWidget* w = qwidget(widget))
        w->setGeometry(left, top, width, height);
}

void fillParent(Widget* widget)
{
    QWidget* w = qwidget(widget);
    if (w && w->parentWidget())
        w->setGeometry(w->parentWidget()->rect());
}

void setVisible(Widget* widget, bool visible)
{
    if (QWidget* w = qwidget(widget))
        w->setVisible(visible);
}

bool isVisible(const Widget* widget)
{
    const QWidget* w = qwidget(widget);
    return w && w->isVisible();
}

}  // namespace qt
