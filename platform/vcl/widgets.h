// The Qt side of the controls: every widget of the layer hands its mouse and
// hint events to the control it belongs to.
#pragma once

#include "Controls.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QWidget>

namespace vcl {

template <class Base>
class ControlWidget : public Base {
public:
    template <class... Args>
    explicit ControlWidget(TControl* control, Args&&... args) : Base(std::forward<Args>(args)...), control_(control)
    {
    }

    TControl* control() const { return control_; }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(e);
            const AnsiString hint = control_->EffectiveHint();
            if (control_->EffectiveShowHint() && !hint.empty())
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
            control_->MouseRightReleased(e->globalPosition().toPoint());
            return;
        }
        Base::mouseReleaseEvent(e);
    }

    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) {
            e->accept();
            control_->MouseDoubleClicked();
            return;
        }
        Base::mouseDoubleClickEvent(e);
    }

    void contextMenuEvent(QContextMenuEvent* e) override { e->accept(); }

private:
    TControl* control_;
};

}  // namespace vcl
