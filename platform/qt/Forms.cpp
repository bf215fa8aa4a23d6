#include "Forms.h"

#include "graphics_p.h"
#include "toolkit.h"
#include "widgets.h"
#include "x11.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScreen>

namespace qt {
namespace {

class FormWidget : public ControlWidget<QWidget> {
public:
    FormWidget(ControlEvents* control, FormEvents* form, QWidget* owner, Qt::WindowFlags flags)
        : ControlWidget<QWidget>(control, owner, flags), form_(form)
    {
    }

protected:
    void closeEvent(QCloseEvent* e) override
    {
        // The window manager asked to close: the form decides.
        e->ignore();
        form_->CloseRequested();
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && form_->ReturnPressed()) {
            e->accept();
            return;
        }
        ControlWidget<QWidget>::keyPressEvent(e);
    }

    void resizeEvent(QResizeEvent* e) override
    {
        ControlWidget<QWidget>::resizeEvent(e);
        form_->Resized();
    }

private:
    FormEvents* form_;
};

}  // namespace

Widget* createWindow(Widget* owner, const WindowStyle& style, ControlEvents* control, FormEvents* form)
{
    // The close action is always offered (see x11::setFrame); with it in
    // Qt's own frame hints, the window manager takes the window on closable.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (style.systemMenu)
        flags |= Qt::WindowSystemMenuHint;
    if (style.minimizeButton)
        flags |= Qt::WindowMinimizeButtonHint;
    if (style.maximizeButton)
        flags |= Qt::WindowMaximizeButtonHint;
    auto* w = new FormWidget(control, form, qwidget(owner), flags);
    w->setWindowTitle(QString::fromStdString(style.caption));
    w->setFont(qfont(style.font));
    w->resize(style.clientWidth, style.clientHeight);
    if (style.fixedSize)
        w->setFixedSize(style.clientWidth, style.clientHeight);
    return wrap(w);
}

void moveWindow(Widget* window, int left, int top)
{
    if (QWidget* w = qwidget(window))
        w->move(left, top);
}

void centreOnScreen(Widget* window, const Frame& frameStyle)
{
    QWidget* w = qwidget(window);
    if (!w)
        return;
    // The work area is the screen less the panels (Qt reads _NET_WORKAREA).
    // The whole window is centred, its frame included.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QMargins frame = x11::frameExtents(frameStyle);
    const int width = w->width() + frame.left() + frame.right();
    const int height = w->height() + frame.top() + frame.bottom();
    // A window's position is that of its frame's top left.
    w->move(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2);
}

void showWindow(Widget* window)
{
    if (QWidget* w = qwidget(window))
        w->show();
}

void hideWindow(Widget* window)
{
    modalWindowGoing(window);
    if (QWidget* w = qwidget(window))
        w->hide();
}

void activateWindow(Widget* window)
{
    if (QWidget* w = qwidget(window)) {
        w->raise();
        w->activateWindow();
    }
}

void setModal(Widget* window)
{
    if (QWidget* w = qwidget(window))
        w->setWindowModality(Qt::WindowModal);
}

void repaintNow(Widget* window)
{
    QWidget* w = qwidget(window);
    if (!w || !w->isVisible())
        return;
    w->repaint();
    x11::roundTrip();
}

void setFrame(Widget* window, const Frame& frame) { x11::setFrame(qwidget(window), frame); }

void setSkipTaskbar(Widget* window, bool skip) { x11::setSkipTaskbar(qwidget(window), skip); }

}  // namespace qt
