#include "accessible.h"

#include "controls_p.h"

#include <QAccessibleWidget>

namespace qt {
namespace {

// A control's widget as assistive technology reads it: named by its control;
// a window is a frame, or a dialog when it is made modal, in the modal state
// while it is shown and blocks the window it belongs to.
class ControlAccessible : public QAccessibleWidget {
public:
    ControlAccessible(QWidget* widget, QAccessible::Role role, ControlEvents* events)
        : QAccessibleWidget(widget, role), events_(events)
    {
    }

    QAccessible::Role role() const override
    {
        if (widget()->isWindow())
            return widget()->isModal() ? QAccessible::Dialog : QAccessible::Window;
        return QAccessibleWidget::role();
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.modal = widget()->isWindow() && widget()->isModal() && widget()->isVisible();
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return QString::fromStdString(events_->AccessibleName());
        return QAccessibleWidget::text(t);
    }

private:
    ControlEvents* events_;  // the control, which outlives its widget
};

QAccessibleInterface* controlAccessible(const QString&, QObject* object)
{
    // A widget being destroyed is a plain QWidget by now, and no control's.
    auto* control = dynamic_cast<AccessibleControl*>(object);
    if (!control || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (!widget->isWindow() && control->accessibleRole() == QAccessible::NoRole)
        return nullptr;
    return new ControlAccessible(widget, control->accessibleRole(), control->events());
}

}  // namespace

void installAccessibility() { QAccessible::installFactory(controlAccessible); }

}  // namespace qt
