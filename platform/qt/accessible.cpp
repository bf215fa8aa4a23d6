#include "accessible.h"

#include "controls_p.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusEvent>
#include <QRegion>
#include <QWindow>

#include <optional>

namespace qt {
namespace {

// Where a child widget draws, and where it hides what lies under it, in its
// parent's coordinates.
QRect drawnArea(const QWidget* w)
{
    const auto* control = dynamic_cast<const AccessibleControl*>(w);
    const std::optional<QRect> area = control ? control->drawnArea() : std::nullopt;
    return area ? area->translated(w->pos()) : w->geometry();
}

QRect opaqueArea(const QWidget* w)
{
    const auto* control = dynamic_cast<const AccessibleControl*>(w);
    return control ? control->opaqueArea().translated(w->pos()) : QRect();
}

// The widgets of `parent` a person sees, bottom first: those not hidden
// that draw something, less any wholly under what one above it hides (the
// main window's resting face lies over the shouting one).
QList<QWidget*> seenChildren(const QWidget* parent)
{
    QList<QWidget*> shown;
    for (QObject* o : parent->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && !w->isHidden() && !drawnArea(w).isEmpty())
            shown.append(w);
    QList<QWidget*> seen;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QRegion visible(drawnArea(shown[i]));
        for (qsizetype above = i + 1; above < shown.size() && !visible.isEmpty(); ++above)
            visible -= opaqueArea(shown[above]);
        if (!visible.isEmpty())
            seen.append(shown[i]);
    }
    return seen;
}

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

    int childCount() const override { return int(seenChildren(widget()).size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> seen = seenChildren(widget());
        return index >= 0 && index < seen.size() ? QAccessible::queryAccessibleInterface(seen[index]) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child ? int(seenChildren(widget()).indexOf(qobject_cast<QWidget*>(child->object()))) : -1;
    }

private:
    ControlEvents* events_;  // the control, which outlives its widget
};

// The control whose reading `object` has, if any: a window or a widget with
// a role. A widget being built or destroyed is a plain QWidget at that
// moment, and no control's.
AccessibleControl* readsAsControl(QObject* object)
{
    auto* control = dynamic_cast<AccessibleControl*>(object);
    if (!control || !object->isWidgetType())
        return nullptr;
    if (!static_cast<QWidget*>(object)->isWindow() && control->accessibleRole() == QAccessible::NoRole)
        return nullptr;
    return control;
}

QAccessibleInterface* controlAccessible(const QString&, QObject* object)
{
    AccessibleControl* control = readsAsControl(object);
    if (!control)
        return nullptr;
    return new ControlAccessible(static_cast<QWidget*>(object), control->accessibleRole(), control->events());
}

// Qt tells assistive technology twice over that a window was activated: as
// the application's active window changes (WindowActivate,
// WindowDeactivate), and, for a window it reads as a frame, each time the
// window's QWindow gains or loses the keyboard's focus, as activated
// whenever the application's active window has not changed (yet). A menu
// takes the keyboard and gives it back with the active window unchanged,
// and the main window losing the focus to the About box is still the
// active one at that moment: a screen reader said the main window's name
// each time, the last over the box's first words (checked against Qt
// 6.4.2: QWidgetWindow::event, AtSpiAdaptor::notify and windowActivated).
// A plain widget's window, which is no frame, is told the first only, and
// so are the forms' windows, whose focus events are taken here: Qt does
// nothing else with them but for the tab keys' (QWidgetWindow::
// handleFocusInEvent), which go through.
class ActivationFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if ((e->type() != QEvent::FocusIn && e->type() != QEvent::FocusOut) || !o->isWindowType())
            return false;
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        return reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason && isFormWindow(o);
    }

private:
    static bool isFormWindow(const QObject* window)
    {
        for (const QWidget* w : QApplication::topLevelWidgets())
            if (w->windowHandle() == window)
                return dynamic_cast<const AccessibleControl*>(w) != nullptr;
        return false;
    }
};

}  // namespace

void claimAccessible(QWidget* widget)
{
    if (!readsAsControl(widget))
        return;
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(widget);
    if (read && !dynamic_cast<ControlAccessible*>(read))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(read));
}

void installAccessibility()
{
    QAccessible::installFactory(controlAccessible);
    qApp->installEventFilter(new ActivationFilter(qApp));
}

}  // namespace qt
