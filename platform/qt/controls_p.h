// The Qt side of the controls, private to the binding: the handle behind
// qt::Widget, and the widget base that hands the person's mouse actions and
// hint requests to the control it belongs to, and says what assistive
// technology is to make of the widget. Forms, images, panels and labels are
// built on it; the button is a plain QPushButton, which reports only its
// clicks.
#pragma once

#include "accessible.h"
#include "qt/Controls.h"

#include <QAccessible>
#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QToolTip>
#include <QWidget>

#include <optional>

namespace qt {

class Widget {
public:
    explicit Widget(QWidget* widget) : widget_(widget) {}
    QWidget* get() const { return widget_.data(); }

private:
    QPointer<QWidget> widget_;  // null once Qt deleted it with its parent
};

inline QWidget* qwidget(const Widget* w) { return w ? w->get() : nullptr; }
// The handle of a widget just made, whole: what Qt's accessibility made of it
// while it was being built is made again (see claimAccessible).
inline OwnedWidget wrap(QWidget* w)
{
    claimAccessible(w);
    return OwnedWidget(new Widget(w));
}

// The window that `widget` is in has changed since it last painted.
void markStale(QWidget* widget);
// Every window of the program that `area` (screen coordinates) overlaps has,
// as when a menu that covered it closes.
void markStaleUnder(const QRect& area);

// What assistive technology reads of a control's widget (accessible.cpp):
// the role it has, named by its control. A control's window is a frame, or a
// dialog while it is modal; other widgets without a role are left to Qt,
// which names labels by their text. Of a window's widgets it reads those a
// person sees: not one that is hidden, nor one wholly under what another
// draws above it.
class AccessibleControl {
public:
    explicit AccessibleControl(ControlEvents* events) : events_(events) {}
    virtual ~AccessibleControl() = default;
    ControlEvents* events() const { return events_; }
    QAccessible::Role accessibleRole() const { return role_; }
    // Where the widget draws, in its own coordinates; nothing: all of it.
    virtual std::optional<QRect> drawnArea() const { return std::nullopt; }
    // Where what it draws hides what lies under it.
    virtual QRect opaqueArea() const { return {}; }

protected:
    void setAccessibleRole(QAccessible::Role role) { role_ = role; }

private:
    ControlEvents* events_;
    QAccessible::Role role_ = QAccessible::NoRole;
};

template <class Base>
class ControlWidget : public Base, public AccessibleControl {
public:
    template <class... Args>
    explicit ControlWidget(ControlEvents* events, Args&&... args)
        : Base(std::forward<Args>(args)...), AccessibleControl(events)
    {
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(e);
            const std::string hint = events()->HintToShow();
            if (!hint.empty())
                QToolTip::showText(help->globalPos(), QString::fromStdString(hint), this);
            else
                QToolTip::hideText();
            return true;
        }
        return Base::event(e);
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The menu opens when the right button comes up, not when it goes down.
        if (e->button() == Qt::RightButton) {
            e->accept();
            const QPoint at = e->globalPosition().toPoint();
            events()->ContextMenu(at.x(), at.y());
            return;
        }
        Base::mouseReleaseEvent(e);
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        // The Menu key and Shift+F10 ask for the context menu. Taken from the
        // key itself: the context-menu event Qt makes of the Menu key beside
        // it goes to the application's focus widget, which is still the menu
        // just closed when the key comes while a waiting line held the
        // program (checked against Qt 6.4.2: QXcbKeyboard::handleKeyEvent,
        // QWidgetWindow::handleContextMenuEvent).
        if (e->key() == Qt::Key_Menu || (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier)) {
            e->accept();
            const QPoint origin = this->mapToGlobal(QPoint(0, 0));
            events()->ContextMenu(origin.x(), origin.y());
            return;
        }
        Base::keyPressEvent(e);
    }

    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) {
            e->accept();
            events()->DoubleClicked();
            return;
        }
        Base::mouseDoubleClickEvent(e);
    }

    // Qt's own: the right button's press, which opens nothing (the release
    // does), and the Menu key, taken as a key above.
    void contextMenuEvent(QContextMenuEvent* e) override { e->accept(); }
};

}  // namespace qt
