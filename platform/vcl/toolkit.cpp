#include "toolkit.h"

#include "Graphics.h"

#include "../winapi/resource_store.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <xcb/xcb.h>

#include <utility>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vcl::toolkit {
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
    QApplication::setApplicationName(QString::fromLocal8Bit(program_invocation_short_name));
    QGuiApplication::setDesktopFileName(QStringLiteral("grumpel"));
    const auto icon = winapi::resourceBytes("ICON", "MAINICON");
    const QImage image = icon.empty() ? QImage() : decodeImage(icon, "ICO");
    if (!image.isNull())
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
    g_pump = new Pump;
}

void flushDisplay()
{
    if (!started())
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 && QGuiApplication::platformName() == QLatin1String("xcb") ? x11->connection() : nullptr;
    if (!c)
        return;
    // A round trip: once its reply is here, the server has taken every request
    // sent before it, the drawing among them.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void post(std::function<void()> f)
{
    start();
    QCoreApplication::postEvent(g_pump, new Posted(std::move(f)));
}

}  // namespace vcl::toolkit
