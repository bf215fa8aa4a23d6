#include "toolkit.h"

#include "accessible.h"
#include "graphics_p.h"
#include "widgets.h"
#include "x11.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QPixmap>
#include <QPixmapCache>
#include <QString>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <errno.h>
#include <utility>

namespace qt {
namespace {

// The program takes no command line: Qt is given the program's name alone,
// so that none of its own options (-platform, -display, ...) acts.
int g_argc = 1;
char* g_argv[] = {program_invocation_name, nullptr};

bool usesX11()
{
    const char* p = std::getenv("QT_QPA_PLATFORM");
    return !p || !*p || std::strncmp(p, "xcb", 3) == 0;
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

// The display going away while the program runs: one line, and the process
// ends at once with status 1. Nothing else runs, exit handlers included, so
// that no object of Qt's is taken down after the connection it needs.
[[noreturn]] void displayLost()
{
    char msg[256];
    const char* display = std::getenv("DISPLAY");
    std::snprintf(msg, sizeof msg, "the display %s went away", display ? display : "");
    noDisplay(msg);
}

// Checked against Qt 6.4.2: the xcb plugin notices a broken connection in
// two places, each with a warning of its own followed by exit(1):
// QXcbConnection::processXcbEvents ("The X11 connection broke (error N)...")
// and the I/O error handler it gives Xlib ("The X11 connection broke: I/O
// error..."), and Xlib may add its own line. Either warning is taken as the
// sign here; should a later Qt say it otherwise, look there.
QtMessageHandler g_qtMessages = nullptr;

void runningMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("The X11 connection broke")))
        displayLost();
    if (g_qtMessages)
        g_qtMessages(type, context, message);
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

bool started() { return QCoreApplication::instance() != nullptr; }

void start()
{
    if (started())
        return;
    if (usesX11())
        qputenv("QT_QPA_PLATFORM", "xcb");  // as checkDisplay() decided
    // Qt ends the process with an abort when the display cannot be reached;
    // say what happened in one line instead, and end with status 1.
    QtMessageHandler previous = qInstallMessageHandler(startupMessages);
    auto* app = new QApplication(g_argc, g_argv);
    qInstallMessageHandler(previous);
    for (const auto& [type, message] : std::exchange(g_heldMessages, {}))
        qt_message_output(type, QMessageLogContext(), message);
    g_qtMessages = qInstallMessageHandler(runningMessages);
    x11::onConnectionLost(displayLost);
    app->setQuitOnLastWindowClosed(false);
    // The style keeps what it draws of menus in Qt's pixmap cache, under keys
    // that vary from one opening to the next, up to the cache's default limit
    // of 10 MB: an opening's worth is plenty for a program with one menu, and
    // its memory then stays flat however long it runs.
    QPixmapCache::setCacheLimit(256);
    installAccessibility();
    g_pump = new Pump;
    app->installEventFilter(new ModalWatch(app));  // goes with the application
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

void cursorPos(int& x, int& y)
{
    start();
    const QPoint p = QCursor::pos();
    x = p.x();
    y = p.y();
}

}  // namespace qt
