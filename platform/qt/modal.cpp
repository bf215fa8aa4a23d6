// A modal window keeps the keyboard: while it is open, the windows it blocks
// take no focus, and when it goes, the focus goes back where it belongs.
#include "modal_p.h"

#include "controls_p.h"
#include "qt/toolkit.h"
#include "x11.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace qt {
namespace {

// Whether the modal window blocks `w`: an application-modal one blocks every
// other window, a window-modal one the windows it belongs to.
bool blocks(const QWindow* modal, const QWindow* w)
{
    if (modal->modality() == Qt::ApplicationModal)
        return true;
    for (const QWindow* owner = modal->transientParent(); owner; owner = owner->transientParent())
        if (owner == w)
            return true;
    return false;
}

// Whether `w` is one of the program's framed windows (not a menu, tooltip
// or the tray icon's window).
bool isFramed(const QWidget* w)
{
    const Qt::WindowType type = w->windowType();
    return (type == Qt::Window || type == Qt::Dialog) && !(w->windowFlags() & Qt::BypassWindowManagerHint);
}

// A modal window keeps the keyboard: while it is open, the windows it blocks
// take no focus. Otherwise a click on the main window while the About box
// blocks it moves the focus there: Qt on xcb asks the window manager to
// activate a window pressed on that is not the focus window, blocked or
// not, and window managers that activate the window clicked on (openbox,
// Mutter, KWin) do so by themselves. Qt 6.4 does not hand such a focus on to
// a window-modal window (only to an application-modal one), and handing it
// on afterwards races with the click's own activation.
//
// `going` is a modal window about to be hidden: the windows it blocked take
// the focus again before it goes, so that the window manager can give it to
// one of them when it goes.
void updateWhichWindowsTakeFocus(const QWidget* going = nullptr)
{
    QList<const QWindow*> modals;
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w != going && w->isVisible() && w->isModal() && w->windowHandle())
            modals.append(w->windowHandle());
    for (QWidget* w : QApplication::topLevelWidgets()) {
        QWindow* window = w->windowHandle();
        if (!window || !window->handle() || !isFramed(w))
            continue;
        bool blocked = false;
        for (const QWindow* modal : modals)
            blocked = blocked || (modal != window && blocks(modal, window));
        if (window->flags().testFlag(Qt::WindowDoesNotAcceptFocus) == blocked)
            continue;
        // Qt writes the window's input hint (ICCCM) and stops asking for its
        // activation; it also writes its own frame hints, so ours go back.
        window->setFlag(Qt::WindowDoesNotAcceptFocus, blocked);
        x11::restoreFrame(w);
    }
}

// Sees modal windows come and go. One hidden without modalWindowGoing (the
// error box) leaves the window manager nowhere to put the focus at that
// moment: it goes to the modal window still open.
class ModalWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if ((e->type() != QEvent::Show && e->type() != QEvent::Hide) || !o->isWidgetType())
            return false;
        const auto* w = static_cast<const QWidget*>(o);
        if (!w->isWindow() || !w->isModal())
            return false;
        updateWhichWindowsTakeFocus();
        if (e->type() == QEvent::Hide)
            activateModalWindow();
        return false;
    }
};

}  // namespace

void watchModalWindows(QApplication& app) { app.installEventFilter(new ModalWatch(&app)); }

void modalWindowGoing(Widget* window)
{
    if (QWidget* w = qwidget(window); w && w->isModal())
        updateWhichWindowsTakeFocus(w);
}

void activateModalWindow()
{
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}


}  // namespace qt
