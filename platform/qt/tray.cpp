#include "qt/tray.h"

#include "graphics_p.h"
#include "menus_p.h"
#include "testing.h"
#include "qt/toolkit.h"
#include "x11.h"
#include "xembed_p.h"

#include "base/diagnostics.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

namespace qt {

// An icon of the program's: a StatusNotifierItem (Qt's QSystemTrayIcon)
// where the notification area's host on the session bus takes it, and the
// binding's own XEmbed icon otherwise. Which one is known once the host has
// answered; until then the icon keeps what it is given.
class TrayIcon {
public:
    explicit TrayIcon(std::function<void(TrayMouse)> f) : onMouse(std::move(f)) {}

    std::function<void(TrayMouse)> onMouse;
    QIcon image;
    QString tip;
    bool shown = false;
    // The menu a host that draws it by itself shows, and where it comes from.
    // Declared before the item, which holds on to it until it goes.
    std::function<std::vector<MenuEntry>()> source;
    std::unique_ptr<QMenu> menu;
    std::vector<std::function<void()>> choices;  // of the menu's items, in the order of the tree
    std::unique_ptr<QSystemTrayIcon> item;
    bool itemChecked = false;  // whether the host has been asked if it took the item
    std::unique_ptr<XEmbedIcon> xembed;
    // What waits for an answer of the session bus: the answers are for the
    // icon alive, and go with it. Declared last, to go first.
    std::unique_ptr<QObject> asking = std::make_unique<QObject>();

    void refresh();
    void choose(QAction* action, std::size_t index, bool checked);

    void askHost();
    void useItem();
    void showItem();
    void checkItem();
    void useXEmbed(const char* why);
    void ask(const QDBusMessage& message, std::function<void(const QDBusMessage&)> answered);
};

namespace {

// The icons alive now, newest last. Plain pointers: nothing here is
// destroyed at exit.
std::vector<TrayIcon*>& live()
{
    static auto* icons = new std::vector<TrayIcon*>;
    return *icons;
}

// A StatusNotifierItem host may start a startup-notification sequence for a
// click on the icon or its menu, and hand the program its ID
// (ProvideXdgActivationToken, which GNOME's AppIndicator extension calls with
// every click): the pointer shows busy until the sequence is complete. Qt
// keeps the ID in XDG_ACTIVATION_TOKEN for a window of its Wayland platform
// to take; on X11 nothing takes it, so the program completes the sequence
// itself once a call of the host's has been handled.
//
// Checked against Qt 6.4.2 and 6.8.2: the item is the private class
// QDBusTrayIcon (src/gui/platform/unix/dbustray/), registered on a bus
// connection of its own; a call reaches it on the GUI thread as a queued
// call (QEvent::MetaCall), and QStatusNotifierItemAdaptor's
// ProvideXdgActivationToken sets the variable. Should a later Qt rename the
// class, the busy pointer is back and this is where to look.
class ActivationTokens : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall && std::strcmp(watched->metaObject()->className(), "QDBusTrayIcon") == 0)
            post(complete);
        return false;
    }

private:
    static void complete()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !qEnvironmentVariableIsSet(kToken))
            return;
        const QByteArray id = qgetenv(kToken);
        qunsetenv(kToken);  // nor is it passed on to what the program starts
        x11::completeStartup(id);
    }

    static constexpr const char* kToken = "XDG_ACTIVATION_TOKEN";
};

void watchActivationTokens()
{
    static ActivationTokens* filter = nullptr;
    if (!filter) {
        filter = new ActivationTokens;
        qApp->installEventFilter(filter);
    }
}

}  // namespace

namespace {

// Sets the check marks of a menu that has the items of `entries`; `fresh`
// makes the action that takes an item's place. A mark that comes is a
// changed property, which the host hears of. A mark that goes is not: Qt
// tells the host of changed properties but never of one that went (checked
// against Qt 6.4.2, QDBusMenuAdaptor's ItemsPropertiesUpdated carries no
// removed ones), and an item left checkable but unchecked is drawn with an
// empty box. Such an item is put in afresh, plain, and the host reads that
// part of the layout again; the others keep the items it has built.
void setMarks(QMenu& menu, const std::vector<MenuEntry>& entries, const std::function<QAction*(QAction*)>& fresh)
{
    const QList<QAction*> actions = menu.actions();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        QAction* a = actions[qsizetype(i)];
        const MenuEntry& e = entries[i];
        if (e.separator)
            continue;
        if (QMenu* sub = QMenu::menuInAction(a)) {
            setMarks(*sub, e.items, fresh);
        } else if (e.checked && !a->isChecked()) {
            a->setCheckable(true);
            a->setChecked(true);
        } else if (!e.checked && a->isCheckable()) {
            menu.insertAction(a, fresh(a));
            menu.removeAction(a);
            delete a;
        }
    }
}

// Tells the host that each submenu's items may have changed, which makes a
// host that reads a submenu only as it opens read them now, while the menu
// opens. KDE's and LXQt's hosts ask for one level of the menu at a time and
// fill a submenu when it is about to show, after placing it by its empty
// size: the first time in a run each quote submenu came up at the screen's
// edge, away from its item. Qt announces a submenu's layout when an item
// comes or goes (QDBusPlatformMenu::insertMenuItem and removeMenuItem emit
// LayoutUpdated for the item that holds the submenu), so an item put in and
// taken out at once announces it, and the items the host has keep their
// numbers.
void announceSubmenus(QMenu& menu)
{
    for (QAction* a : menu.actions()) {
        if (QMenu* sub = QMenu::menuInAction(a)) {
            QAction passing;
            sub->addAction(&passing);
            sub->removeAction(&passing);
            announceSubmenus(*sub);
        }
    }
}

}  // namespace

void TrayIcon::refresh()
{
    if (!menu)
        return;
    std::vector<MenuEntry> now = source ? source() : std::vector<MenuEntry>();
    // Each action knows which of the choices it stands for.
    auto choosing = [this](QAction* action, std::size_t index) {
        action->setData(qulonglong(index));
        QObject::connect(action, &QAction::triggered, menu.get(),
                         [this, action, index](bool checked) { choose(action, index, checked); });
    };
    // The items are kept while the menu has the same ones, and only their
    // marks change, so that the host keeps the menu it has built. Any other
    // change fills the menu afresh, and the host reads the whole layout.
    if (menuShows(*menu, now, false)) {
        setMarks(*menu, now, [&](QAction* old) {
            auto* action = new QAction(old->text(), menu.get());
            choosing(action, std::size_t(old->data().toULongLong()));
            return action;
        });
    } else {
        emptyMenu(*menu);
        std::size_t index = 0;
        fillMenu(menu.get(), now, [&](QAction* action, const MenuEntry&) { choosing(action, index++); });
    }
    choices = menuChoices(now);
}

void TrayIcon::choose(QAction* action, std::size_t index, bool checked)
{
    // Qt turns a checkable action's mark over when it is chosen; the mark is
    // the program's to set, and is read again once the choice has run.
    if (action->isCheckable())
        action->setChecked(!checked);
    // The host's call is answered first, then the choice runs from the
    // message loop like any other event: a waiting line may hold the
    // program for seconds, and reading the menu again may fill it afresh,
    // which is not done inside the signal of one of its own actions.
    std::function<void()> chosen = index < choices.size() ? choices[index] : nullptr;
    post([this, chosen, alive = QPointer<QMenu>(menu.get())] {
        if (chosen)
            chosen();
        if (alive)  // the choice may have taken the icon away
            refresh();
    });
}

// --- the host on the session bus --------------------------------------------
//
// A StatusNotifierItem is shown by the host of the desktop's notification
// area, through the StatusNotifierWatcher it runs on the session bus. Qt
// asks the watcher as the QSystemTrayIcon is made, on the GUI thread and
// with D-Bus's 25 s time-out (checked against Qt 6.4.2: Introspect and Get
// of IsStatusNotifierHostRegistered, in QDBusMenuConnection's constructor;
// Qt 6.8 asks only whether the watcher's name has an owner, host or not),
// then registers the item and takes no notice of the answer. So the host is
// asked here first, without waiting, and the item is made only where it
// answers in time that it is there; afterwards the watcher is asked whether
// it did take the item in. Where it does not answer, or did not take it,
// the icon is the binding's own XEmbed icon, and the program says so once.

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// How long the host has for each answer; a desktop's host answers within
// milliseconds.
constexpr int kAnswerTime = 1000;  // ms
// How long after the item is shown the host is asked whether it took it:
// Qt's registration is under way by then, and answered by a host that works.
constexpr int kRegistrationTime = 2000;  // ms

const char* const kNoAnswer = "does not answer; the icon goes to a notification area that docks icons (XEmbed) instead";
const char* const kNotTaken =
    "did not take the icon in; it goes to a notification area that docks icons (XEmbed) instead";

// The watcher's property `name`, asked of it (and never of a program the
// bus would start to own the name).
QDBusMessage watcherProperty(const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(kWatcher, kWatcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kWatcher << name;
    get.setAutoStartService(false);
    return get;
}

QVariant valueOf(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
               ? qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant()
               : QVariant();
}

// No answer in time, from a host whose name has an owner.
bool unanswered(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ErrorMessage &&
           (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"));
}

}  // namespace

void TrayIcon::ask(const QDBusMessage& message, std::function<void(const QDBusMessage&)> answered)
{
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, kAnswerTime),
                                             asking.get());
    QObject::connect(call, &QDBusPendingCallWatcher::finished, asking.get(), [call, answered] {
        call->deleteLater();
        answered(call->reply());
    });
}

void TrayIcon::askHost()
{
    // Off X11 (the unit tests' offscreen platform) there is nowhere to show
    // an icon.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    if (!QDBusConnection::sessionBus().isConnected()) {
        useXEmbed(nullptr);
        return;
    }
    // Whether the host has a name on the bus is answered by the bus itself
    // (an error for a name without an owner), whether it is there by the
    // host.
    ask(watcherProperty(QStringLiteral("IsStatusNotifierHostRegistered")), [this](const QDBusMessage& reply) {
        if (unanswered(reply))
            useXEmbed(kNoAnswer);
        else if (valueOf(reply).toBool())
            useItem();
        else
            useXEmbed(nullptr);
    });
}

void TrayIcon::useItem()
{
    watchActivationTokens();  // what a host hands the item it takes in
    item = std::make_unique<QSystemTrayIcon>();
    item->setIcon(image);
    item->setToolTip(tip);
    // Checked against Qt 6.4.2: where Qt makes the item a StatusNotifierItem
    // (QDBusTrayIcon), setContextMenu gives the menu a platform menu, which
    // Qt exports as com.canonical.dbusmenu and names in the item's Menu
    // property. Without one Qt has taken its own XEmbed icon after all (its
    // own look at the host said no), and the binding's is used instead.
    menu = std::make_unique<QMenu>();
    item->setContextMenu(menu.get());
    if (!menu->platformMenu()) {
        item.reset();
        menu.reset();
        useXEmbed(nullptr);
        return;
    }
    // Also the host's AboutToShow of the whole menu (QDBusMenuAdaptor).
    QObject::connect(menu.get(), &QMenu::aboutToShow, menu.get(), [this] {
        refresh();
        announceSubmenus(*menu);
    });
    refresh();
    // The host reports clicks, and asks for the menu, without saying when
    // the button came up.
    QObject::connect(item.get(), &QSystemTrayIcon::activated, item.get(), [this](QSystemTrayIcon::ActivationReason r) {
        switch (r) {
        case QSystemTrayIcon::Context: onMouse(TrayMouse::RightUp); break;
        case QSystemTrayIcon::Trigger: onMouse(TrayMouse::LeftUp); break;
        case QSystemTrayIcon::DoubleClick: onMouse(TrayMouse::LeftDouble); break;
        case QSystemTrayIcon::MiddleClick: onMouse(TrayMouse::MiddleUp); break;
        default: break;
        }
    });
    if (shown)
        showItem();
}

void TrayIcon::showItem()
{
    item->show();
    if (std::exchange(itemChecked, true))
        return;
    QTimer::singleShot(kRegistrationTime, asking.get(), [this] { checkItem(); });
}

void TrayIcon::checkItem()
{
    // The items the host has are named by the bus name that registered each
    // (with its object's path, by some hosts): the program's is one of a
    // connection of this process, Qt's own for the item.
    ask(watcherProperty(QStringLiteral("RegisteredStatusNotifierItems")), [this](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage) {
            useXEmbed(unanswered(reply) ? kNoAnswer : kNotTaken);
            return;
        }
        const QStringList items = valueOf(reply).toStringList();
        if (items.isEmpty()) {
            useXEmbed(kNotTaken);
            return;
        }
        auto left = std::make_shared<qsizetype>(items.size());
        auto ours = std::make_shared<bool>(false);
        for (const QString& entry : items) {
            QDBusMessage pid = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
            pid << entry.section(QLatin1Char('/'), 0, 0);
            ask(pid, [this, left, ours](const QDBusMessage& answer) {
                *ours = *ours || (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty() &&
                                  answer.arguments().constFirst().toUInt() == uint(::getpid()));
                if (--*left == 0 && !*ours)
                    useXEmbed(kNotTaken);
            });
        }
    });
}

void TrayIcon::useXEmbed(const char* why)
{
    if (xembed)
        return;
    if (why) {
        static bool said = false;
        if (!std::exchange(said, true))
            diagnostics::say("the notification area's host on the session bus (%s) %s", qPrintable(kWatcher), why);
    }
    if (item) {
        // The item goes, and the host that may still take it has nothing to show.
        item.reset();
        menu.reset();
        choices.clear();
    }
    xembed = std::make_unique<XEmbedIcon>(onMouse);
    xembed->setIcon(image);
    xembed->setToolTip(tip);
    if (shown)
        xembed->show();
}

TrayIcon* createTrayIcon(std::function<void(TrayMouse)> onMouse)
{
    auto* icon = new TrayIcon(std::move(onMouse));
    live().push_back(icon);
    icon->askHost();
    return icon;
}

void destroyTrayIcon(TrayIcon* icon)
{
    if (!icon)
        return;
    std::erase(live(), icon);
    if (icon->menu)
        emptyMenu(*icon->menu);
    delete icon;
}

void setTrayIconImage(TrayIcon* icon, const std::shared_ptr<const Image>& image)
{
    icon->image = image ? image->icon() : QIcon();
    if (icon->item)
        icon->item->setIcon(icon->image);
    if (icon->xembed)
        icon->xembed->setIcon(icon->image);
}

void setTrayToolTip(TrayIcon* icon, const std::string& tip)
{
    icon->tip = QString::fromStdString(tip);
    if (icon->item)
        icon->item->setToolTip(icon->tip);
    if (icon->xembed)
        icon->xembed->setToolTip(icon->tip);
}

void exportTrayMenu(TrayIcon* icon, std::function<std::vector<MenuEntry>()> menu)
{
    icon->source = std::move(menu);
    icon->refresh();
}

void showTrayIcon(TrayIcon* icon)
{
    icon->shown = true;
    if (icon->item)
        icon->showItem();
    if (icon->xembed)
        icon->xembed->show();
}

}  // namespace qt

namespace qt::testing {

int trayIconCount() { return int(live().size()); }

}  // namespace qt::testing
