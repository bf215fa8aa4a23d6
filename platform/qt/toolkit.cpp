#include "toolkit.h"

#include "graphics_p.h"
#include "widgets.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace qt {
namespace {

int g_argc = 1;
char g_name[] = "Grumpel";
char* g_defaultArgv[] = {g_name, nullptr};
char** g_argv = g_defaultArgv;

bool platformIs(const char* name)
{
    const char* p = std::getenv("QT_QPA_PLATFORM");
    return p && std::strncmp(p, name, std::strlen(name)) == 0;
}

bool usesX11()
{
    const char* p = std::getenv("QT_QPA_PLATFORM");
    return !p || !*p || platformIs("xcb");
}

[[noreturn]] void noDisplay(const char* what)
{
    std::fprintf(stderr, "Grumpel: %s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

QList<std::pair<QtMsgType, QString>> g_heldMessages;

// Checked against Qt 6.4.2: when the xcb plugin cannot connect, Qt warns
// ("could not connect to display", "Could not load the Qt platform plugin")
// and then ends the process with qFatal, which aborts and leaves a core. The
// fatal message is the sign; should a later Qt report a failed connection
// some other way, look at QGuiApplicationPrivate::createPlatformIntegration.
void startupMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        char msg[512];
        const char* display = std::getenv("DISPLAY");
        if (usesX11() && display)
            std::snprintf(msg, sizeof msg, "cannot open display %s", display);
        else
            std::snprintf(msg, sizeof msg, "cannot start the window system: %s", qPrintable(message.section('\n', 0, 0)));
        noDisplay(msg);
    }
    // Held back: when Qt cannot connect, its warnings are summed up by the
    // one line above; when it can, they are passed on afterwards.
    g_heldMessages.append({type, message});
}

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

// A modal window keeps the keyboard. A window manager that activates the
// window clicked on (openbox, Mutter) gives the focus to the main window
// while the About box blocks it; Qt 6.4 on xcb hands such a focus on to the
// modal window only when that one is application-modal (for a window-modal
// one it takes the blocked window for the blocker). So hand it on here, once
// Qt has taken the new focus in.
void keepKeyboardInModal(QWindow* focus)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!focus || !modal || !modal->windowHandle() || focus == modal->windowHandle())
        return;
    // The tray icon's menu works while a modal window is open.
    if (focus->type() == Qt::Popup || focus->type() == Qt::ToolTip)
        return;
    if (blocks(modal->windowHandle(), focus))
        QTimer::singleShot(0, modal, [] { activateModalWindow(); });
}

}  // namespace

void setArguments(int argc, char** argv)
{
    if (argc > 0 && argv) {
        g_argc = argc;
        g_argv = argv;
    }
}

void checkDisplay()
{
    if (!usesX11())
        return;  // another Qt platform was asked for; Qt reports its own faults
    const char* display = std::getenv("DISPLAY");
    if (display && *display)
        return;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland)
        noDisplay("this Wayland session offers no X display (DISPLAY is not set); "
                  "Grumpel needs XWayland to place its window and read the pointer");
    noDisplay("cannot open display: DISPLAY is not set");
}

bool started() { return QCoreApplication::instance() != nullptr; }

void start()
{
    if (started())
        return;
    if (usesX11()) {
        // The window sits at a fixed place and reads the pointer's screen
        // position, which X gives and Wayland does not: ask Qt for xcb.
        qputenv("QT_QPA_PLATFORM", "xcb");
        checkDisplay();
    }
    // Qt ends the process with an abort when the display cannot be reached;
    // say what happened in one line instead, and end with status 1.
    QtMessageHandler previous = qInstallMessageHandler(startupMessages);
    auto* app = new QApplication(g_argc, g_argv);
    qInstallMessageHandler(previous);
    for (const auto& [type, message] : std::exchange(g_heldMessages, {}))
        qt_message_output(type, QMessageLogContext(), message);
    app->setQuitOnLastWindowClosed(false);
    g_pump = new Pump;
    QObject::connect(app, &QGuiApplication::focusWindowChanged, g_pump, keepKeyboardInModal);
}

void shutdown()
{
    delete g_pump;
    g_pump = nullptr;
    delete QCoreApplication::instance();
}

void setApplicationName(const std::string& name)
{
    start();
    QApplication::setApplicationName(QString::fromStdString(name));
    // The desktop entry the program is installed with, for taskbars that
    // group and label windows by it.
    QGuiApplication::setDesktopFileName(QString::fromStdString(name).toLower());
}

void setApplicationIcon(const std::shared_ptr<const Image>& icon)
{
    start();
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
    start();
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
    start();
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok, qwidget(owner));
    box.exec();
}

void activateModalWindow()
{
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

void cursorPos(int& x, int& y)
{
    start();
    const QPoint p = QCursor::pos();
    x = p.x();
    y = p.y();
}

}  // namespace qt
