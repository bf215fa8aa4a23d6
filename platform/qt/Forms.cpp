#include "qt/Forms.h"

#include "graphics_p.h"
#include "qt/toolkit.h"
#include "controls_p.h"
#include "menus_p.h"
#include "modal_p.h"
#include "x11.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace qt {
namespace {

// What waits for the windows being shown to have painted once: the work that
// is not to hold up the first picture on the screen.
struct FirstPaint {
    int awaiting = 0;        // windows shown and not painted yet
    bool anyPainted = false;
    bool warmed = false;
    std::vector<std::function<void()>> waiting;
};

FirstPaint& firstPaint()
{
    static auto* state = new FirstPaint;  // never destroyed: nothing of Qt's goes at exit
    return *state;
}

// Runs what waited, in order, then warms the fonts once.
void paintedAll()
{
    FirstPaint& f = firstPaint();
    for (auto& run : std::exchange(f.waiting, {}))
        post(std::move(run));
    if (!f.warmed) {
        f.warmed = true;
        post(warmUpMenus);
    }
}

class FormWidget : public ControlWidget<QWidget> {
public:
    FormWidget(ControlEvents* control, FormEvents* form, QWidget* owner, Qt::WindowFlags flags)
        : ControlWidget<QWidget>(control, owner, flags), form_(form)
    {
    }

    // Whether something changed since the window last painted, so that a
    // repaint now would put something new on the screen.
    bool stale = true;

protected:
    void showEvent(QShowEvent* e) override
    {
        ControlWidget<QWidget>::showEvent(e);
        stale = true;
        if (!awaiting_ && !painted_) {
            awaiting_ = true;
            ++firstPaint().awaiting;
        }
    }

    void hideEvent(QHideEvent* e) override
    {
        ControlWidget<QWidget>::hideEvent(e);
        settle();
    }

    void paintEvent(QPaintEvent* e) override
    {
        ControlWidget<QWidget>::paintEvent(e);
        stale = false;
        painted_ = true;
        firstPaint().anyPainted = true;
        if (awaiting_)
            post([self = QPointer<FormWidget>(this)] {  // once this paint has reached the screen
                if (self)
                    self->settle();
            });
    }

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
        stale = true;
        form_->Resized();
    }

private:
    void settle()
    {
        if (!awaiting_)
            return;
        awaiting_ = false;
        if (--firstPaint().awaiting == 0)
            paintedAll();
    }

    FormEvents* form_;
    bool painted_ = false;
    bool awaiting_ = false;
};

}  // namespace

void markStale(QWidget* widget)
{
    if (auto* form = widget ? dynamic_cast<FormWidget*>(widget->window()) : nullptr)
        form->stale = true;
}

void markStaleUnder(const QRect& area)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = dynamic_cast<FormWidget*>(w); form && form->isVisible() && form->frameGeometry().intersects(area))
            form->stale = true;
}

void postAfterFirstPaint(std::function<void()> f)
{
    FirstPaint& state = firstPaint();
    if (state.anyPainted && state.awaiting == 0) {
        post(std::move(f));
        return;
    }
    state.waiting.push_back(std::move(f));
    // Should no window ever be painted (a window manager that never maps it),
    // what waits runs all the same, a little later.
    QTimer::singleShot(1000, [] {
        if (!firstPaint().waiting.empty())
            paintedAll();
    });
}

namespace {

// The window with the frame the window manager will give it, in the
// screen's coordinates (the window manager's frame is in the display's
// pixels, Qt's coordinates may be scaled), whole pixels up.
QSize framedSize(const QWidget* w, const QScreen* screen, const Frame& frameStyle)
{
    const QMargins frame = x11::frameExtents(frameStyle);
    const qreal ratio = screen->devicePixelRatio();
    return {w->width() + int(std::ceil((frame.left() + frame.right()) / ratio)),
            w->height() + int(std::ceil((frame.top() + frame.bottom()) / ratio))};
}

// A screen's work area (the screen less the panels: Qt reads
// _NET_WORKAREA). Where Qt's coordinates are scaled, the display's pixels
// may not make a whole number of Qt's: Qt rounds the area's size, which may
// be half a pixel more than there is, and the last one is left out.
QRect workArea(const QScreen* screen)
{
    const QRect area = screen->availableGeometry();
    return screen->devicePixelRatio() == 1.0 ? area : area.adjusted(0, 0, -1, -1);
}

// That of the screen a point lies on, or of the primary one where it lies
// on none.
QRect workAreaAt(const QPoint& p, QScreen** screen)
{
    *screen = QGuiApplication::screenAt(p);
    if (!*screen)
        *screen = QGuiApplication::primaryScreen();
    return workArea(*screen);
}

// Where a window of `size` at `at` is to go to lie wholly in `area`: moved
// just enough, the top left first where it is larger.
QPoint fitted(QPoint at, const QSize& size, const QRect& area)
{
    return {std::max(std::min(at.x(), area.x() + area.width() - size.width()), area.x()),
            std::max(std::min(at.y(), area.y() + area.height() - size.height()), area.y())};
}

// Keeps the program's windows on a screen that shrinks while it runs (a
// lower resolution chosen, a panel that grows): a window of which the change
// leaves less in the screen's work area is moved just enough to lie wholly
// in it, as a window placed on a small screen is (placeWindow). Window
// managers may leave it where it was, mostly off the screen (openbox does,
// and keeps a sliver of one that would be wholly off on it). One that a
// person has put partly off the screen stays there while the screen keeps
// it as it was.
class ScreenWatch : public QObject {
public:
    explicit ScreenWatch(QObject* parent) : QObject(parent)
    {
        for (QScreen* screen : QGuiApplication::screens())
            watch(screen);
        connect(qApp, &QGuiApplication::screenAdded, this, &ScreenWatch::watch);
    }

private:
    void watch(QScreen* screen)
    {
        areas_[screen] = workArea(screen);
        connect(screen, &QScreen::geometryChanged, this, [this, screen] { changed(screen); });
        connect(screen, &QScreen::availableGeometryChanged, this, [this, screen] { changed(screen); });
        connect(screen, &QObject::destroyed, this, [this, screen] { areas_.remove(screen); });
    }

    void changed(QScreen* screen)
    {
        const QRect area = workArea(screen);
        const QRect was = std::exchange(areas_[screen], area);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!dynamic_cast<FormWidget*>(w))
                continue;
            const QRect frame = w->frameGeometry();
            if (!area.contains(frame) && shownPart(frame, area) < shownPart(frame, was))
                w->move(fitted(frame.topLeft(), frame.size(), area));
        }
    }

    // How much of `frame` lies in `area`, in pixels.
    static qint64 shownPart(const QRect& frame, const QRect& area)
    {
        const QRect shown = frame.intersected(area);
        return qint64(shown.width()) * shown.height();
    }

    QHash<QScreen*, QRect> areas_;  // each screen's work area as it last was
};

void watchScreens()
{
    static QPointer<ScreenWatch> watching;  // goes with the application object
    if (!watching)
        watching = new ScreenWatch(qApp);
}

}  // namespace

OwnedWidget createWindow(Widget* owner, const WindowStyle& style, ControlEvents* control, FormEvents* form)
{
    watchScreens();
    // The close action is always offered (see x11::setFrame); with it in
    // Qt's own frame hints, the window manager takes the window on closable.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (style.frame.menu)
        flags |= Qt::WindowSystemMenuHint;
    if (style.frame.minimize)
        flags |= Qt::WindowMinimizeButtonHint;
    if (style.frame.maximize)
        flags |= Qt::WindowMaximizeButtonHint;
    auto* w = new FormWidget(control, form, qwidget(owner), flags);
    w->setWindowTitle(QString::fromStdString(style.caption));
    w->setFont(qfont(style.font));
    w->resize(style.clientWidth, style.clientHeight);
    if (!style.frame.resizable)
        w->setFixedSize(style.clientWidth, style.clientHeight);
    return wrap(w);
}

void placeWindow(Widget* window, int left, int top, const Frame& frameStyle)
{
    QWidget* w = qwidget(window);
    if (!w)
        return;
    QScreen* screen = nullptr;
    const QRect area = workAreaAt(QPoint(left, top), &screen);
    // Where it fits with room for any frame, the window manager need not be
    // asked for the frame it will give it (a round trip on the way to the
    // window's first picture).
    constexpr int kAnyFrame = 100;
    if (area.contains(QRect(left, top, w->width() + 2 * kAnyFrame, w->height() + 2 * kAnyFrame))) {
        w->move(left, top);
        return;
    }
    // A window's position is that of its frame's top left.
    w->move(fitted(QPoint(left, top), framedSize(w, screen, frameStyle), area));
}

void centreOnScreen(Widget* window, const Frame& frameStyle)
{
    QWidget* w = qwidget(window);
    if (!w)
        return;
    // The whole window is centred, its frame included.
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    const QSize size = framedSize(w, screen, frameStyle);
    w->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

void showWindow(Widget* window)
{
    if (QWidget* w = qwidget(window))
        w->show();
}

void hideWindow(Widget* window)
{
    modalWindowGoing(window);
    if (QWidget* w = qwidget(window)) {
        const QRect was = w->frameGeometry();
        const bool shown = w->isVisible();
        w->hide();
        if (shown)
            markStaleUnder(was);  // what it covered is drawn again
    }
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
    if (auto* form = dynamic_cast<FormWidget*>(w); form && !form->stale)
        return;  // the screen already shows it as it is
    w->repaint();
    x11::roundTrip();
}

void setFrame(Widget* window, const Frame& frame) { x11::setFrame(qwidget(window), frame); }

void setSkipTaskbar(Widget* window, bool skip) { x11::setSkipTaskbar(qwidget(window), skip); }

}  // namespace qt
