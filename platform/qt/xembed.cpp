#include "xembed_p.h"

#include "x11.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace qt {

// The icon's window: what the notification area embeds, draws the icon and
// its tooltip, and takes the clicks. A window of its own for each docking,
// as the notification area knows an icon by its window.
class XEmbedIcon::Widget : public QWidget {
public:
    Widget(const XEmbedIcon& owner, bool alpha)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint),
          onMouse_(owner.onMouse_),
          icon_(owner.icon_),
          alpha_(alpha)
    {
        setAttribute(Qt::WA_AlwaysShowToolTips);
        setAttribute(Qt::WA_QuitOnClose, false);
        setAttribute(alpha ? Qt::WA_TranslucentBackground : Qt::WA_NoSystemBackground);
        setMouseTracking(true);
        setToolTip(owner.tip_);
        // The size GNOME gives icons, until the notification area gives its own.
        setGeometry(0, 0, 22, 22);
        // Made now and never mapped by the program: the notification area
        // maps it once it is embedded, and only then is it shown.
        createWinId();
        if (!alpha)
            x11::tray::useParentBackground(id());
    }

    x11::tray::WindowId id() const { return x11::tray::WindowId(internalWinId()); }

    void setIcon(const QIcon& icon)
    {
        icon_ = icon;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (alpha_) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(rect(), Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else {
            // Without an alpha channel the icon's transparent parts show what
            // lies under it: the background of the window it is docked in,
            // which its own background is, read back once for each size.
            if (background_.isNull() || background_.deviceIndependentSize().toSize() != size()) {
                x11::tray::clear(id());
                background_ = screen()->grabWindow(winId());
            }
            painter.drawPixmap(0, 0, background_);
        }
        icon_.paint(&painter, rect());
    }

    void mousePressEvent(QMouseEvent* e) override { report(e, 0); }
    void mouseReleaseEvent(QMouseEvent* e) override { report(e, 1); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { report(e, 2); }

private:
    void report(QMouseEvent* e, int column)
    {
        static const TrayMouse left[] = {TrayMouse::LeftDown, TrayMouse::LeftUp, TrayMouse::LeftDouble};
        static const TrayMouse right[] = {TrayMouse::RightDown, TrayMouse::RightUp, TrayMouse::RightDouble};
        static const TrayMouse middle[] = {TrayMouse::MiddleDown, TrayMouse::MiddleUp, TrayMouse::MiddleDouble};
        if (e->button() == Qt::LeftButton)
            onMouse_(left[column]);
        else if (e->button() == Qt::RightButton)
            onMouse_(right[column]);
        else if (e->button() == Qt::MiddleButton)
            onMouse_(middle[column]);
        e->accept();
    }

    const std::function<void(TrayMouse)> onMouse_;
    QIcon icon_;
    const bool alpha_;
    QPixmap background_;
};

// What Qt's connection to the X server brings, seen before Qt handles it: a
// notification area starting or ending, and an icon's window docked or let
// go. Plain pointers: nothing here is destroyed at exit.
class XEmbedIcon::Events : public QAbstractNativeEventFilter {
public:
    static Events& instance()
    {
        static auto* events = new Events;
        // On the application object there is now.
        if (events->on_ != QCoreApplication::instance()) {
            events->on_ = QCoreApplication::instance();
            if (events->on_)
                events->on_->installNativeEventFilter(events);
        }
        return *events;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        // Handling an event makes and deletes no icon: the list holds.
        if (type == "xcb_generic_event_t")
            for (XEmbedIcon* icon : icons)
                icon->handle(message);
        return false;
    }

    std::vector<XEmbedIcon*> icons;

private:
    QPointer<QCoreApplication> on_;
};

XEmbedIcon::XEmbedIcon(std::function<void(TrayMouse)> onMouse) : onMouse_(std::move(onMouse))
{
    Events::instance().icons.push_back(this);
}

XEmbedIcon::~XEmbedIcon()
{
    std::erase(Events::instance().icons, this);
    hide();
}

void XEmbedIcon::setIcon(const QIcon& icon)
{
    icon_ = icon;
    if (widget_)
        widget_->setIcon(icon);
}

void XEmbedIcon::setToolTip(const QString& tip)
{
    tip_ = tip;
    if (widget_)
        widget_->setToolTip(tip);
}

void XEmbedIcon::show()
{
    wanted_ = true;
    dock();
}

void XEmbedIcon::hide()
{
    wanted_ = false;
    undock(false);
}

void XEmbedIcon::dock()
{
    if (widget_ || !wanted_)
        return;
    manager_ = x11::tray::manager();
    if (!manager_)
        return;  // until one starts
    widget_ = std::make_unique<Widget>(*this, x11::tray::wantsAlpha(manager_));
    x11::tray::requestDock(manager_, widget_->id());
}

void XEmbedIcon::undock(bool now)
{
    if (!widget_)
        return;
    if (now) {
        // Let go by its notification area, the window is back on the root
        // window, on the screen: it goes from there at once, and is deleted
        // once the event has been handled.
        x11::tray::unmap(widget_->id());
        widget_.release()->deleteLater();
        return;
    }
    widget_->hide();
    widget_.reset();
}

void XEmbedIcon::handle(const void* xcbEvent)
{
    using x11::tray::Event;
    const Event e = x11::tray::read(xcbEvent);
    const bool ours = widget_ && e.window == widget_->id();
    switch (e.kind) {
    case Event::NewManager:
        // What is asked of the X server waits until the event has been
        // handled.
        if (wanted_)
            QTimer::singleShot(0, &context_, [this] {
                undock(false);
                dock();
            });
        break;
    case Event::Destroyed:
        if (e.window == manager_) {
            manager_ = 0;
            undock(true);
        }
        break;
    case Event::BackOnRoot:
        if (ours)
            undock(true);
        break;
    case Event::Embedded:
        // In the notification area, and mapped there (by it, or by Qt as it
        // takes the message): what Qt shows now is on the screen.
        if (ours)
            QTimer::singleShot(0, widget_.get(), [w = widget_.get()] { w->show(); });
        break;
    case Event::Other:
        break;
    }
}

}  // namespace qt
