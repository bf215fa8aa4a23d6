#include "qt/toolkit.h"

#include "accessible.h"
#include "controls_p.h"
#include "display_p.h"
#include "graphics_p.h"
#include "menus_p.h"
#include "modal_p.h"

#include "base/diagnostics.h"
#include "base/limits.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QPixmapCache>
#include <QString>

#include <errno.h>

#include <cstring>
#include <utility>

namespace qt {
namespace {

// The program takes no command line: Qt is given the program's name alone,
// so that none of its own options (-platform, -display, ...) acts.
int g_argc = 1;
char* g_argv[] = {program_invocation_name, nullptr};

class Posted : public QEvent {
public:
    explicit Posted(std::function<void()> f) : QEvent(QEvent::User), f_(std::move(f)) {}
    std::function<void()> f_;
};

class Pump : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        static_cast<Posted*>(e)->f_();
        return true;
    }
};

Pump* g_pump = nullptr;

}  // namespace

bool started() { return QCoreApplication::instance() != nullptr; }

void start(const WindowSystem& system)
{
    if (started())
        return;
    // Qt ends the process with an abort when the display cannot be reached;
    // the program says what happened in one line instead, and ends with
    // status 1.
    holdStartupMessages(system);
    auto* app = new QApplication(g_argc, g_argv);
    // Qt's D-Bus thread, started here where it is seen to start: Qt starts
    // it the first time anything asks for a bus (its accessibility bridge
    // does as the first window is shown, bus or none), and then waits for it
    // for ever if it could not start. Without it, or without Qt's X reader,
    // no window can be had.
    QDBusConnection::disconnectFromBus(QString());
    if (const std::string why = threadFailure(); !why.empty())
        diagnostics::fatal("cannot start a thread of its window (%s)",
                           (why == std::strerror(EAGAIN) ? limits::whyNoTask(EAGAIN) : why).c_str());
    watchForLostDisplay();
    app->setQuitOnLastWindowClosed(false);
    // The style keeps what it draws of menus in Qt's pixmap cache under
    // names that change from one opening to the next, and Qt 6.4's cache
    // keeps the name of every picture it has let go of: with any room in the
    // cache the program grew by some 230 bytes each time the menu opened. A
    // cache with no room takes nothing and keeps no name; drawing a menu of
    // a dozen lines anew costs nothing a person sees.
    QPixmapCache::setCacheLimit(0);
    installAccessibility();
    g_pump = new Pump;
    watchModalWindows(*app);
}

void shutdown()
{
    endWarmUp();
    delete g_pump;
    g_pump = nullptr;
    delete QCoreApplication::instance();
}

void setApplicationName(const std::string& name)
{
    QApplication::setApplicationName(QString::fromStdString(name));
    // The desktop entry the program is installed with, for taskbars that
    // group and label windows by it.
    QGuiApplication::setDesktopFileName(QString::fromStdString(name).toLower());
}

void setApplicationIcon(const std::shared_ptr<const Image>& icon)
{
    if (icon)
        QApplication::setWindowIcon(icon->icon());
}

void run() { QApplication::exec(); }

void quit(int code)
{
    post([code] { QCoreApplication::exit(code); });
}

void post(std::function<void()> f)
{
    if (g_pump)
        QCoreApplication::postEvent(g_pump, new Posted(std::move(f)));
}

void processEventsUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    while (!done())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
}

void errorBox(const std::string& title, const std::string& text, Widget* owner)
{
    // Over the modal window that is open, if any: the window it blocks takes
    // no focus, and the box gives the focus back to its own window as it
    // closes.
    QWidget* over = QApplication::activeModalWidget();
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok, over ? over : qwidget(owner));
    box.exec();
}

void cursorPos(int& x, int& y)
{
    const QPoint p = QCursor::pos();
    x = p.x();
    y = p.y();
}

}  // namespace qt
