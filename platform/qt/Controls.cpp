/*
 * Destroys, places and shows controls through their Widget handles. A handle may have no QWidget
 * behind it any more; the calls then do nothing, and the queries answer false.
 */
#include "controls_p.h"

namespace qt {

void destroy(Widget* widget)
{
    if (!widget)
        return;
    delete widget->get();
    delete widget;
}

bool widgetAlive(const Widget* widget) { return qwidget(widget) != nullptr; }

namespace {

void place(QWidget* w, const QRect& r)
{
    if (w->geometry() == r)
        return;
    w->setGeometry(r);
    markStale(w);
}

}  // namespace

void setBounds(Widget* widget, int left, int top, int width, int height)
{
    if (QWidget* w = qwidget(widget))
        place(w, QRect(left, top, width, height));
}

void fillParent(Widget* widget)
{
    QWidget* w = qwidget(widget);
    if (w && w->parentWidget())
        place(w, w->parentWidget()->rect());
}

void setVisible(Widget* widget, bool visible)
{
    QWidget* w = qwidget(widget);
    if (!w)
        return;
    // A new child counts as hidden, yet would appear along with its parent. Its first hide must
    // therefore reach Qt, and only an explicit earlier state allows the shortcut.
    if (w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->isHidden() != visible)
        return;  // already so
    w->setVisible(visible);
    markStale(w);
}

bool isVisible(const Widget* widget)
{
    const QWidget* w = qwidget(widget);
    return w && w->isVisible();
}

}  // namespace qt
