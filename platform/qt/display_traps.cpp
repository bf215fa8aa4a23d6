#include "display_p.h"

#include "x11.h"

#include "base/diagnostics.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <utility>

namespace qt {
namespace {

WindowSystem g_system;
QList<std::pair<QtMsgType, QString>> g_heldMessages;
std::string g_threadFailure;

// Checked against Qt 6.4.2 and 6.8.2: QThread::start says that a thread
// could not be made with qErrnoWarning, "QThread::start: Thread creation
// error (reason)", and goes on without it.
void noteThreadFailure(const QString& message)
{
    static const QLatin1String sign("QThread::start: Thread creation error (");
    if (g_threadFailure.empty() && message.startsWith(sign) && message.endsWith(u')'))
        g_threadFailure = message.mid(sign.size(), message.size() - sign.size() - 1).toStdString();
}

// The program's standard error holds its own lines only: Qt's messages are
// passed on where someone asked Qt for them (its logging rules, or its
// plugins' debugging), and otherwise dropped.
bool qtMessagesAskedFor()
{
    for (const char* name : {"QT_LOGGING_RULES", "QT_DEBUG_PLUGINS"})
        if (const char* value = std::getenv(name); value && *value)
            return true;
    return false;
}

// What Qt said last before it gave up: the cause, where its fatal message
// is only that no platform could be started.
QString lastHeldWarning()
{
    for (auto it = g_heldMessages.crbegin(); it != g_heldMessages.crend(); ++it)
        if (it->first != QtDebugMsg && it->first != QtInfoMsg)
            return it->second.section('\n', 0, 0);
    return {};
}

// Checked against Qt 6.4.2: when the xcb plugin cannot connect, Qt warns
// ("could not connect to display", "Could not load the Qt platform plugin")
// and then ends the process with qFatal, which aborts and leaves a core. The
// fatal message is the sign; should a later Qt report a failed connection
// some other way, look at QGuiApplicationPrivate::createPlatformIntegration.
void startupMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        if (g_system.x11)
            diagnostics::fatal("cannot open display %s", g_system.display.c_str());
        const QString cause = lastHeldWarning();
        diagnostics::fatal("cannot start Qt's %s platform (QT_QPA_PLATFORM): %s", g_system.platform.c_str(),
                           qPrintable(cause.isEmpty() ? message.section('\n', 0, 0) : cause));
    }
    // Held back: when Qt cannot connect, its warnings are summed up by the
    // one line above; when it can, they are passed on afterwards.
    noteThreadFailure(message);
    g_heldMessages.append({type, message});
}

// The display going away while the program runs: one line, and the process
// ends at once with status 1. Nothing else runs, exit handlers included, so
// that no object of Qt's is taken down after the connection it needs.
[[noreturn]] void displayLost() { diagnostics::fatal("the display %s went away", g_system.display.c_str()); }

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
    if (g_qtMessages && qtMessagesAskedFor())
        g_qtMessages(type, context, message);
}

QtMessageHandler g_previous = nullptr;

}  // namespace

void holdStartupMessages(const WindowSystem& system)
{
    g_system = system;
    g_previous = qInstallMessageHandler(startupMessages);
}

void watchForLostDisplay()
{
    qInstallMessageHandler(g_previous);
    for (const auto& [type, message] : std::exchange(g_heldMessages, {}))
        if (qtMessagesAskedFor())
            qt_message_output(type, QMessageLogContext(), message);
    g_qtMessages = qInstallMessageHandler(runningMessages);
    x11::onConnectionLost(displayLost);
}

std::string threadFailure() { return g_threadFailure; }

}  // namespace qt
