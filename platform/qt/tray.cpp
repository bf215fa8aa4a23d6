#include "tray.h"

#include "graphics_p.h"
#include "testing.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstring>
#include <vector>

namespace qt {

struct TrayIcon::Impl {
    std::function<void(TrayMouse)> onMouse;
    QSystemTrayIcon icon;
};

namespace {

// The icons alive now, newest last. Plain pointers: nothing here is
// destroyed at exit.
std::vector<TrayIcon::Impl*>& live()
{
    static auto* icons = new std::vector<TrayIcon::Impl*>;
    return *icons;
}

// On the XEmbed path Qt's own icon widget sees the presses, releases and
// double-clicks, and reports the right button at the press. The release is
// what opens a menu here, so the events are taken from the widget itself.
//
// Checked against Qt 6.4.2: the widget is the private class
// QSystemTrayIconSys (src/widgets/util/qsystemtrayicon_x11.cpp), whose
// mousePressEvent emits activated(Context). Should a later Qt rename or drop
// it, this filter stops matching and the menu opens at the press, through
// activated(Context) below; look there first.
class XEmbedMouse : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease && t != QEvent::MouseButtonDblClick)
            return false;
        if (!watched->isWidgetType() || std::strcmp(watched->metaObject()->className(), "QSystemTrayIconSys") != 0)
            return false;
        // Qt's widget does not say which icon it draws; the program has one.
        if (live().empty())
            return false;
        const TrayIcon::Impl& icon = *live().back();
        const auto button = static_cast<QMouseEvent*>(event)->button();
        const int column = t == QEvent::MouseButtonPress ? 0 : t == QEvent::MouseButtonRelease ? 1 : 2;
        static const TrayMouse left[] = {TrayMouse::LeftDown, TrayMouse::LeftUp, TrayMouse::LeftDouble};
        static const TrayMouse right[] = {TrayMouse::RightDown, TrayMouse::RightUp, TrayMouse::RightDouble};
        static const TrayMouse middle[] = {TrayMouse::MiddleDown, TrayMouse::MiddleUp, TrayMouse::MiddleDouble};
        if (button == Qt::LeftButton)
            icon.onMouse(left[column]);
        else if (button == Qt::RightButton)
            icon.onMouse(right[column]);
        else if (button == Qt::MiddleButton)
            icon.onMouse(middle[column]);
        return true;  // Qt's own handling (activated at the press) is not wanted
    }
};

void watchXEmbed()
{
    static XEmbedMouse* filter = nullptr;
    if (!filter) {
        filter = new XEmbedMouse;
        qApp->installEventFilter(filter);
    }
}

}  // namespace

TrayIcon::TrayIcon(std::function<void(TrayMouse)> onMouse) : d(new Impl{std::move(onMouse), {}})
{
    watchXEmbed();
    live().push_back(d.get());
    // Where the icon is a StatusNotifierItem the host reports clicks, and
    // asks for the menu, without saying when the button came up.
    QObject::connect(&d->icon, &QSystemTrayIcon::activated, [impl = d.get()](QSystemTrayIcon::ActivationReason r) {
        switch (r) {
        case QSystemTrayIcon::Context: impl->onMouse(TrayMouse::RightUp); break;
        case QSystemTrayIcon::Trigger: impl->onMouse(TrayMouse::LeftUp); break;
        case QSystemTrayIcon::DoubleClick: impl->onMouse(TrayMouse::LeftDouble); break;
        case QSystemTrayIcon::MiddleClick: impl->onMouse(TrayMouse::MiddleUp); break;
        default: break;
        }
    });
}

TrayIcon::~TrayIcon()
{
    d->icon.hide();
    auto& icons = live();
    std::erase(icons, d.get());
}

void TrayIcon::setIcon(const std::shared_ptr<const Image>& icon) { d->icon.setIcon(icon ? icon->icon() : QIcon()); }

void TrayIcon::setToolTip(const std::string& tip) { d->icon.setToolTip(QString::fromStdString(tip)); }

void TrayIcon::show() { d->icon.show(); }

void TrayIcon::hide() { d->icon.hide(); }

}  // namespace qt

namespace qt::testing {

int trayIconCount() { return int(live().size()); }

}  // namespace qt::testing
