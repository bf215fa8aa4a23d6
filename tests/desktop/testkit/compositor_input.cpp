/*
 * Sends synthetic pointer and keyboard events to Mutter as blocking D-Bus calls on one
 * remote-desktop session. The constructor connects, creates the session, keeps its object path and
 * starts it; each event is then a call on that path, and the destructor stops the session before
 * the connection closes. A call that fails throws std::runtime_error, except during destruction.
 */
#include "testkit/compositor_input.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariant>

#include <atomic>
#include <stdexcept>

namespace rig {
namespace {

// Names both the bus service and the interface that has CreateSession.
const QString kService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString kSessionInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");

}  // namespace

struct CompositorInput::Bus {
    // Declared before connection, whose initialiser reads it: members are initialised in
    // declaration order.
    QString name;
    QDBusConnection connection;
    QString path;  // the session's object path

    explicit Bus(const std::string& address)
        : name(QStringLiteral("rig-compositor-input-%1").arg(++counter)),
          connection(QDBusConnection::connectToBus(QString::fromStdString(address), name))
    {
        if (!connection.isConnected())
            throw std::runtime_error("cannot reach the session bus at " + address + ": " +
                                     connection.lastError().message().toStdString());
    }
    ~Bus() { QDBusConnection::disconnectFromBus(name); }

    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QList<QVariant>& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
        message.setArguments(arguments);
        // Blocks for at most 5000 ms; a timeout comes back as an error message, so it throws below
        // like a refusal.
        QDBusMessage reply = connection.call(message, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            throw std::runtime_error("Mutter's remote desktop refused " + method.toStdString() + ": " +
                                     reply.errorMessage().toStdString());
        return reply;
    }

    void onSession(const QString& method, const QList<QVariant>& arguments)
    {
        call(path, kSessionInterface, method, arguments);
    }

    // Gives each Bus its own connection name (rig-compositor-input-1, then -2), since Qt hands
    // back the existing connection when a name is reused.
    inline static std::atomic<int> counter{0};
};

CompositorInput::CompositorInput(const std::string& busAddress) : bus_(std::make_unique<Bus>(busAddress))
{
    const QDBusMessage created = bus_->call(QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), kService,
                                            QStringLiteral("CreateSession"));
    // A reply without arguments yields an invalid QVariant and so an empty path, caught by the
    // next check.
    bus_->path = qvariant_cast<QDBusObjectPath>(created.arguments().value(0)).path();
    if (bus_->path.isEmpty())
        throw std::runtime_error("Mutter's remote desktop gave no session");
    bus_->onSession(QStringLiteral("Start"), {});
}

CompositorInput::~CompositorInput()
{
    // An exception leaving a destructor would end the program.
    try {
        bus_->onSession(QStringLiteral("Stop"), {});
    } catch (const std::exception&) {
        // The compositor may be gone already.
    }
}

void CompositorInput::movePointerBy(double dx, double dy)
{
    bus_->onSession(QStringLiteral("NotifyPointerMotionRelative"), {dx, dy});
}

void CompositorInput::button(int code, bool pressed)
{
    // The C++ types set the D-Bus signature: int and bool go out as "ib".
    bus_->onSession(QStringLiteral("NotifyPointerButton"), {code, pressed});
}

void CompositorInput::key(unsigned keysym, bool pressed)
{
    bus_->onSession(QStringLiteral("NotifyKeyboardKeysym"), {keysym, pressed});
}

}  // namespace rig
