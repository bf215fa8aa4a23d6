// Grumpel's icon on a StatusNotifierItem host: xfwm4 and xfce4-panel with
// its status tray, on the rig's X server and session bus. The host draws the
// icon's menu by itself, from the menu the program exports over D-Bus: its
// captions on screen, the check mark of Show as it stands, the commands
// behind its items, a left click that opens nothing, and the exported tree
// against the main window's form definition.
#include "grumpel/suite.h"
#include "testkit/screen_text.h"
#include "testkit/startup_messages.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using rig::Clock;
using rig::Millis;
using rig::TimePoint;

namespace {

// --- the menu as the form definition has it ---------------------------------

struct MenuNode {
    std::string caption;
    bool checked = false;
    std::vector<MenuNode> items;
};

// Reads the items of KickPop from MainUnit.dfm: `object Name: TMenuItem`
// blocks with their Caption and Checked lines, nested as in the file.
std::vector<MenuNode> formMenu()
{
    std::ifstream in(grumpel::source("resources/forms/MainUnit.dfm"));
    const std::regex object(R"(^\s*object \w+: (\w+)\s*$)"), end(R"(^\s*end\s*$)");
    const std::regex caption(R"(^\s*Caption = '((?:[^']|'')*)'\s*$)"), checked(R"(^\s*Checked = True\s*$)");
    std::vector<MenuNode> root;
    std::vector<MenuNode*> open;  // the items being read, innermost last
    bool inMenu = false;
    int depth = 0;  // objects open inside KickPop
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, object)) {
            if (m[1] == "TPopupMenu") {
                inMenu = true;
                continue;
            }
            if (!inMenu)
                continue;
            auto& siblings = open.empty() ? root : open.back()->items;
            siblings.push_back({});
            open.push_back(&siblings.back());
            ++depth;
        } else if (inMenu && std::regex_match(line, end)) {
            if (depth == 0)
                break;  // the end of KickPop
            open.pop_back();
            --depth;
        } else if (inMenu && !open.empty() && std::regex_match(line, m, caption)) {
            open.back()->caption = std::regex_replace(m[1].str(), std::regex("''"), "'");
        } else if (inMenu && !open.empty() && std::regex_match(line, checked)) {
            open.back()->checked = true;
        }
    }
    return root;
}

// --- the exported menu, read over D-Bus --------------------------------------

struct LayoutNode {
    int id = 0;
    QVariantMap properties;
    std::vector<LayoutNode> children;
};

LayoutNode readLayout(const QDBusArgument& arg)
{
    LayoutNode node;
    arg.beginStructure();
    arg >> node.id >> node.properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        node.children.push_back(readLayout(qvariant_cast<QDBusArgument>(child.variant())));
    }
    arg.endArray();
    arg.endStructure();
    return node;
}

// The program's StatusNotifierItem: its bus name and object, and the menu it
// names.
struct Item {
    QString service;
    QString path;
    QString menu;
};

class Bus {
public:
    explicit Bus(const rig::Rig& r)
    {
        screen_text::startOffscreen(r);  // QtDBus wants an application object
        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(r.sessionBusAddress()), "xfce-tray-test"));
    }
    ~Bus() { QDBusConnection::disconnectFromBus("xfce-tray-test"); }

    bool connected() const { return connection_->isConnected(); }

    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& args = {}, int timeoutMs = 5000)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
        m.setArguments(args);
        return connection_->call(m, QDBus::Block, timeoutMs);
    }

    QVariant property(const QString& service, const QString& path, const QString& interface, const QString& name)
    {
        const QDBusMessage reply =
            call(service, path, "org.freedesktop.DBus.Properties", "Get", {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant();
    }

    // The items the panel's watcher knows, as "service/path" or "service".
    QStringList registeredItems()
    {
        return property("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                        "RegisteredStatusNotifierItems")
            .toStringList();
    }

    bool hasOwner(const QString& name) { return connection_->interface()->isServiceRegistered(name).value(); }

    // The registered item of process `pid`.
    std::optional<Item> itemOf(pid_t pid)
    {
        for (const QString& entry : registeredItems()) {
            const auto slash = entry.indexOf('/');
            Item item{slash < 0 ? entry : entry.left(slash), slash < 0 ? "/StatusNotifierItem" : entry.mid(slash), {}};
            if (connection_->interface()->servicePid(item.service).value() != uint(pid))
                continue;
            item.menu = qvariant_cast<QDBusObjectPath>(
                            property(item.service, item.path, "org.kde.StatusNotifierItem", "Menu"))
                            .path();
            return item;
        }
        return std::nullopt;
    }

    // The menu's layout from item `parent` down, `depth` levels (-1: all).
    std::optional<LayoutNode> layout(const Item& item, int parent = 0, int depth = -1)
    {
        const QDBusMessage reply =
            call(item.service, item.menu, "com.canonical.dbusmenu", "GetLayout", {parent, depth, QStringList()});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
            return std::nullopt;
        return readLayout(qvariant_cast<QDBusArgument>(reply.arguments().at(1)));
    }

    // What the host sends when an item of its menu is chosen.
    QDBusMessage clicked(const Item& item, int id)
    {
        return call(item.service, item.menu, "com.canonical.dbusmenu", "Event",
                    {id, QString("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    }

private:
    std::unique_ptr<QDBusConnection> connection_;
};

// Compares an exported layout with the form's menu, item by item in order:
// captions as labels, separators, submenus and check marks.
void expectLayoutIs(const std::vector<LayoutNode>& exported, const std::vector<MenuNode>& form, const std::string& where)
{
    ASSERT_EQ(exported.size(), form.size()) << "items in " << where;
    for (std::size_t i = 0; i < form.size(); ++i) {
        const MenuNode& f = form[i];
        const LayoutNode& e = exported[i];
        SCOPED_TRACE(where + " > " + f.caption);
        const auto& p = e.properties;
        EXPECT_TRUE(p.value("visible", true).toBool());
        if (f.caption == "-") {
            EXPECT_EQ(p.value("type").toString(), "separator");
            EXPECT_FALSE(p.contains("label"));
            EXPECT_TRUE(e.children.empty());
            continue;
        }
        EXPECT_FALSE(p.contains("type") && p.value("type").toString() == "separator");
        EXPECT_EQ(p.value("label").toString().toStdString(), f.caption);
        EXPECT_TRUE(p.value("enabled", true).toBool());
        EXPECT_EQ(p.value("children-display").toString() == "submenu", !f.items.empty());
        if (f.checked) {
            EXPECT_EQ(p.value("toggle-type").toString(), "checkmark");
            EXPECT_EQ(p.value("toggle-state").toInt(), 1);
        } else {
            EXPECT_NE(p.value("toggle-state", 0).toInt(), 1) << "checked, and the form has it unchecked";
        }
        ASSERT_NO_FATAL_FAILURE(expectLayoutIs(e.children, f.items, where + " > " + f.caption));
    }
}

// The exported item with this label, depth first.
const LayoutNode* findLabel(const LayoutNode& node, const std::string& label)
{
    if (node.properties.value("label").toString().toStdString() == label)
        return &node;
    for (const auto& child : node.children)
        if (const LayoutNode* found = findLabel(child, label))
            return found;
    return nullptr;
}

// --- the suite ---------------------------------------------------------------

class XfceTray : public grumpel::RigSuite {
protected:
    static void SetUpTestSuite()
    {
        startRig({.sessionBus = true, .wm = rig::WindowManager::Xfwm4, .panelKind = rig::Panel::Xfce4Panel});
        if (rig_)
            bus_ = new Bus(*rig_);
        shouting_ = new QImage(grumpel::portrait("SHOUTING"));
    }
    static void TearDownTestSuite()
    {
        delete shouting_;
        delete bus_;
        bus_ = nullptr;
        stopRig();
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RigSuite::SetUp());
        ASSERT_TRUE(bus_->connected());
        ASSERT_TRUE(desk().statusTray());
    }

    static Bus& bus() { return *bus_; }
    pid_t pid() const { return run_.program->pid(); }

    // Starts Grumpel and waits until its item is on the bus and drawn in the
    // status tray.
    void startItem()
    {
        run_ = grumpel::start(r());
        ASSERT_TRUE(run_.window);
        ASSERT_TRUE(rig::waitUntil([&] { return (item_ = bus().itemOf(pid())).has_value(); }, 10s, 50ms))
            << "no StatusNotifierItem of the program; it shows " << desk().trayIcons().size() << " XEmbed icons";
        EXPECT_FALSE(desk().trayIconOf(pid())) << "an XEmbed icon besides the item";
        ASSERT_TRUE(rig::waitUntil([&] { return iconArea().width >= 16; }, 5s)) << "the tray draws no item";
        desk().waitStable(iconArea(), 150ms, 3s);
    }

    // Where the status tray draws the program's item, the only one it has.
    static rig::Rect iconArea()
    {
        const auto tray = desk().statusTray();
        return tray ? desk().geometry(*tray).value_or(rig::Rect{}) : rig::Rect{};
    }

    // The host's menu: a popup menu window of the status tray's process, as
    // tall as the quote menu.
    static std::optional<rig::MappedWindow> waitHostMenu(TimePoint since, Millis timeout = 3s)
    {
        const auto tray = desk().statusTray();
        const auto host = tray ? desk().pidOf(*tray) : std::nullopt;
        if (!host)
            return std::nullopt;
        auto menu = desk().waitMapped(
            [&](rig::WindowId w) {
                if (!desk().isOverrideRedirect(w) || desk().pidOf(w) != host)
                    return false;
                const auto types = desk().atoms(w, "_NET_WM_WINDOW_TYPE");
                const auto g = desk().geometry(w);
                return std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_POPUP_MENU") != types.end() &&
                       g && g->height >= 180;
            },
            timeout, since);
        if (menu) {
            // Ready for the keys: the host has taken the keyboard
            // (grumpel::awaitKeys), and the menu is drawn.
            desk().waitKeyboardGrab(menu->window, 2s, menu->mapped);
            desk().waitStable(*desk().geometry(menu->window), 150ms, 2s);
        }
        return menu;
    }

    // Right-clicks the item and waits for the host's menu; none of the
    // program's own popups comes up with it.
    std::optional<rig::MappedWindow> openHostMenu()
    {
        const auto t = Clock::now();
        grumpel::rightClick(r(), iconArea().center());
        auto menu = waitHostMenu(t);
        EXPECT_TRUE(menu) << "the host showed no menu for the item";
        EXPECT_FALSE(grumpel::waitPopup(r(), pid(), t, 200ms)) << "the program opened a popup of its own";
        return menu;
    }

    static void chooseAndClose(const std::vector<std::string>& path, const rig::MappedWindow& menu)
    {
        grumpel::choose(r(), path);
        EXPECT_TRUE(desk().waitUnmapped(menu.window, 3s, menu.mapped)) << "the host's menu stayed open";
    }

    std::optional<TimePoint> chooseFromHost(const std::vector<std::string>& path)
    {
        const auto menu = openHostMenu();
        if (!menu)
            return std::nullopt;
        const auto chosen = Clock::now();
        chooseAndClose(path, *menu);
        return chosen;
    }

    // How well the clip was heard in the few seconds after `t`, 0 if not
    // at all. The recording may place a sound up to a fragment before it
    // was made.
    static double heardAfter(const std::string& clip, TimePoint t)
    {
        return grumpel::clipScore(r(), clip, t - 50ms, Millis(std::lround(grumpel::clip(clip).seconds() * 1000)) + 1500ms);
    }

    bool showsShoutingFace()
    {
        const auto g = desk().geometry(run_.window);
        if (!g)
            return false;
        const auto at = rig::findImage(desk().grab(*g), *shouting_);
        return at.has_value();
    }

    inline static Bus* bus_ = nullptr;
    inline static QImage* shouting_ = nullptr;
    grumpel::Running run_;
    std::optional<Item> item_;
};

// --- reading the host's menu off the screen ----------------------------------

// The lines of text in a menu picture, top to bottom, each cropped to its
// ink: only the columns where captions are drawn, clear of the check box on
// the left and the submenu arrows on the right. `checks` gets the ink in the
// check box column of each line.
std::vector<screen_text::Ink> menuLines(const QImage& menu, std::vector<long>* checks = nullptr)
{
    constexpr int kCaptionLeft = 27, kArrowsWidth = 30, kCheckLeft = 4, kCheckRight = 26;
    const QImage captions = menu.copy(kCaptionLeft, 0, menu.width() - kCaptionLeft - kArrowsWidth, menu.height());
    std::vector<screen_text::Ink> lines;
    const screen_text::Ink ink = screen_text::inkOf(captions);
    int top = -1;
    for (int y = 0; y <= ink.height; ++y) {
        bool any = false;
        for (int x = 0; y < ink.height && x < ink.width && !any; ++x)
            any = ink.at(x, y);
        if (any && top < 0)
            top = y;
        if (!any && top >= 0) {
            lines.push_back(screen_text::croppedInkOf(captions.copy(0, top, captions.width(), y - top)));
            if (checks) {
                // The line's row of the menu, a little taller than its text.
                const QImage box = menu.copy(kCheckLeft, top - 4, kCheckRight - kCheckLeft, y - top + 8);
                checks->push_back(screen_text::inkOf(box).count());
            }
            top = -1;
        }
    }
    return lines;
}

TEST_F(XfceTray, HostDrawsTheQuoteMenuAndItsItemsRunTheCommands)
{
    ASSERT_NO_FATAL_FAILURE(startItem());
    // GTK's menus use the desktop's default font, "Sans 10", fully hinted.
    // Pango lays the words out by itself: each caption is drawn here word
    // by word, and a line is read word by word.
    screen_text::startOffscreen(r());
    QFont font("Sans");
    font.setPointSize(10);
    font.setHintingPreference(QFont::PreferFullHinting);
    const auto& top = grumpel::topItems();
    std::vector<std::vector<screen_text::Ink>> expected;
    for (const auto& caption : top) {
        expected.emplace_back();
        for (const QString& word : QString::fromStdString(caption).split(' ', Qt::SkipEmptyParts))
            expected.back().push_back(screen_text::textInk(r(), word, font));
    }

    // Reads the eight captions of the open menu and the ink of its check box
    // column, line by line; each line reads as its caption and as no other.
    // On a busy machine the host may leave its menu unpainted for longer
    // than the menu takes to look settled: the picture is taken once it
    // holds as many lines of text as the menu has items, or after 3 s.
    auto readMenu = [&](const rig::MappedWindow& menu, const std::string& name) {
        QImage picture;
        rig::waitUntil([&] {
            picture = desk().grab(*desk().geometry(menu.window));
            return menuLines(picture).size() == top.size();
        }, 3s, 50ms);
        rig::save(picture, name);
        std::vector<long> checks;
        const auto lines = menuLines(picture, &checks);
        EXPECT_EQ(lines.size(), top.size()) << "lines of text in the host's menu (see " << name << ".png)";
        for (std::size_t i = 0; i < std::min(lines.size(), top.size()); ++i) {
            const double own = screen_text::wordsMismatch(lines[i], expected[i]);
            EXPECT_LT(own, 0.45) << "line " << i << " does not read as \"" << top[i] << "\"";
            double nearest = 1.0;  // the best any other caption does
            for (std::size_t j = 0; j < expected.size(); ++j) {
                if (j == i)
                    continue;
                const double other = screen_text::wordsMismatch(lines[i], expected[j]);
                nearest = std::min(nearest, other);
                EXPECT_GT(other, own + 0.2) << "line " << i << " reads as \"" << top[j] << "\" as well";
            }
            std::cout << "[xfce] " << name << ", line " << i << " against \"" << top[i] << "\": " << own
                      << ", the nearest other caption " << nearest << "\n";
        }
        return checks;
    };

    // Opened with the window shown: the quote menu, Show checked.
    auto menu = openHostMenu();
    ASSERT_TRUE(menu);
    auto checks = readMenu(*menu, "xfce-host-menu-window-shown");
    ASSERT_EQ(checks.size(), top.size());
    EXPECT_GT(checks[0], 20) << "no check mark by Show";
    for (std::size_t i = 1; i < checks.size(); ++i)
        EXPECT_EQ(checks[i], 0) << "a check mark by " << top[i];

    // Show hides the window and its taskbar entry; the item stays.
    chooseAndClose({"Show"}, *menu);
    ASSERT_TRUE(rig::waitUntil([&] { return !desk().isViewable(run_.window); }, 3s)) << "Show did not hide the window";
    EXPECT_TRUE(rig::waitUntil([&] { return !grumpel::inTaskbar(r(), run_.window); }, 3s))
        << "still in the taskbar while hidden";
    EXPECT_TRUE(bus().itemOf(pid())) << "the item went with the window";

    // Opened again: the check mark has gone; Show brings the window back
    // where it was, with its taskbar entry.
    menu = openHostMenu();
    ASSERT_TRUE(menu);
    checks = readMenu(*menu, "xfce-host-menu-window-hidden");
    ASSERT_FALSE(checks.empty());
    EXPECT_EQ(checks[0], 0) << "Show still checked with the window hidden";
    chooseAndClose({"Show"}, *menu);
    ASSERT_TRUE(rig::waitUntil([&] { return desk().isViewable(run_.window); }, 3s)) << "Show did not bring it back";
    EXPECT_TRUE(rig::waitUntil([&] { return grumpel::inTaskbar(r(), run_.window); }, 3s)) << "not back in the taskbar";
    EXPECT_TRUE(rig::waitUntil([&] {
        const auto f = desk().frameGeometry(run_.window);
        return f && f->x == grumpel::kLeft && f->y == grumpel::kTop;
    }, 3s)) << "not back at " << grumpel::kLeft << "," << grumpel::kTop;

    // A waiting line from a submenu: it reaches the sound server, with the
    // shouting face on screen while it plays.
    const auto chosen = chooseFromHost({"Comebacks", "Ow, That Hurts..."});
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(rig::waitUntil([&] { return showsShoutingFace(); }, 1500ms, 5ms)) << "no shouting face";
    EXPECT_GT(heardAfter("BUTTLICK", *chosen), 0.9) << "the chosen line did not play";

    // The first Exit talks back; the second takes the item off the bus and
    // ends the program.
    const auto firstExit = chooseFromHost({"Exit"});
    ASSERT_TRUE(firstExit);
    EXPECT_GT(heardAfter("WOULDCOULD", *firstExit), 0.9);
    EXPECT_TRUE(run_.program->running());
    const auto item = bus().itemOf(pid());
    ASSERT_TRUE(item) << "the first Exit took the item away";
    // Taken in by the host, the item stayed all along: no XEmbed icon came
    // in its place, and the program said nothing.
    EXPECT_FALSE(desk().trayIconOf(pid())) << "an XEmbed icon besides the item";
    EXPECT_EQ(run_.program->stderrText(), "");
    ASSERT_TRUE(chooseFromHost({"Exit"}));
    const auto status = run_.program->waitExit(5s);
    ASSERT_TRUE(status) << "still running after the second Exit";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(rig::waitUntil([&] { return !bus().hasOwner(item->service); }, 3s));
    EXPECT_TRUE(rig::waitUntil([&] {
        const QStringList items = bus().registeredItems();
        return std::none_of(items.begin(), items.end(), [&](const QString& s) { return s.startsWith(item->service); });
    }, 3s)) << "the panel's watcher still lists the item";
}

TEST_F(XfceTray, LeftAndMiddleClicksOnTheItemOpenNothing)
{
    ASSERT_NO_FATAL_FAILURE(startItem());
    const auto frame = desk().frameGeometry(run_.window);
    ASSERT_TRUE(frame);
    for (const auto& c : grumpel::clicksThatOpenNothing()) {
        SCOPED_TRACE(c.name);
        const auto p = iconArea().center();
        desk().movePointer(p);
        const auto t = Clock::now();
        c.act(desk(), p);
        EXPECT_FALSE(waitHostMenu(t, 500ms)) << "the host opened the menu";
        const auto popup = grumpel::waitPopup(r(), pid(), t, 300ms);
        EXPECT_FALSE(popup) << "the program opened a popup";
        EXPECT_TRUE(desk().isViewable(run_.window));
        EXPECT_EQ(desk().frameGeometry(run_.window), frame);
        EXPECT_TRUE(grumpel::inTaskbar(r(), run_.window));
        EXPECT_TRUE(run_.program->running());
        desk().movePointer(100, 100);
        desk().key("Escape");  // should anything have opened after all
    }
    // The right button still opens the host's menu.
    const auto menu = openHostMenu();
    ASSERT_TRUE(menu);
    desk().key("Escape");
    EXPECT_TRUE(desk().waitUnmapped(menu->window, 3s, menu->mapped));
}

TEST_F(XfceTray, ExportedMenuIsTheFormsMenuAndFollowsTheCheckMark)
{
    ASSERT_NO_FATAL_FAILURE(startItem());
    ASSERT_NE(item_->menu.toStdString(), "/NO_DBUSMENU") << "the item exports no menu";
    std::cout << "[xfce-tray] item " << item_->service.toStdString() << item_->path.toStdString() << ", menu "
              << item_->menu.toStdString() << "\n";
    const std::vector<MenuNode> form = formMenu();
    ASSERT_EQ(form.size(), 10u) << "KickPop as read from MainUnit.dfm";
    ASSERT_EQ(bus().property(item_->service, item_->path, "org.kde.StatusNotifierItem", "ItemIsMenu").toBool(), false);

    auto layout = bus().layout(*item_);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->properties.value("children-display").toString(), "submenu");
    ASSERT_NO_FATAL_FAILURE(expectLayoutIs(layout->children, form, "KickPop"));

    // Show chosen as the host chooses it: the window goes, and the exported
    // menu has Show unchecked; chosen again, checked and shown.
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown again" : "hidden");
        const LayoutNode* show = findLabel(*layout, "Show");
        ASSERT_TRUE(show);
        const QDBusMessage answer = bus().clicked(*item_, show->id);
        EXPECT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
        ASSERT_TRUE(rig::waitUntil([&] { return desk().isViewable(run_.window) == shown; }, 3s));
        ASSERT_TRUE(rig::waitUntil([&] {
            layout = bus().layout(*item_);
            const LayoutNode* s = layout ? findLabel(*layout, "Show") : nullptr;
            return s && (s->properties.value("toggle-state", 0).toInt() == 1) == shown;
        }, 3s)) << "the exported check mark does not follow the window";
        std::vector<MenuNode> now = form;
        now.front().checked = shown;
        ASSERT_NO_FATAL_FAILURE(expectLayoutIs(layout->children, now, "KickPop"));
    }

    // A waiting line: the host's call is answered at once, then the line
    // holds the program for its length, the item's own calls waiting too.
    const LayoutNode* ow = findLabel(*layout, "Ow, That Hurts...");
    ASSERT_TRUE(ow);
    const auto asked = Clock::now();
    const QDBusMessage answer = bus().clicked(*item_, ow->id);
    const auto answered = Clock::now();
    EXPECT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
    const double clipLength = grumpel::clip("BUTTLICK").seconds();
    EXPECT_LT(rig::seconds(answered - asked), 0.5) << "the host waited for the line to end";
    EXPECT_TRUE(rig::waitUntil([&] { return showsShoutingFace(); }, 1500ms, 5ms)) << "no shouting face";
    const auto held = Clock::now();
    EXPECT_TRUE(bus().layout(*item_));
    const auto free = Clock::now();
    EXPECT_GT(rig::seconds(free - asked), clipLength - 0.3) << "the program answered while the line played";
    std::cout << "[xfce-tray] Event answered in " << rig::seconds(answered - asked) * 1000 << " ms; held for "
              << rig::seconds(free - held) << " s of a " << clipLength << " s line\n";
    EXPECT_GT(heardAfter("BUTTLICK", asked), 0.9);
}

// A host that reads the menu one level at a time and fills a submenu only
// as it opens places it by its empty size (KDE's panel put each quote
// submenu at the screen's edge the first time). The program announces each
// submenu's layout when the host is about to show the menu, so that such a
// host reads every submenu before it opens: what the panel hears, watched
// on the bus.
TEST_F(XfceTray, EachSubmenuIsAnnouncedAsTheMenuIsAboutToShow)
{
    ASSERT_NO_FATAL_FAILURE(startItem());
    const auto top = bus().layout(*item_, 0, 1);
    ASSERT_TRUE(top);
    std::map<int, std::string> submenus;  // by the id of the item that holds each
    for (const LayoutNode& n : top->children) {
        if (n.properties.value("children-display").toString() == "submenu") {
            EXPECT_TRUE(n.children.empty()) << "one level was asked for";
            submenus[n.id] = n.properties.value("label").toString().toStdString();
        }
    }
    ASSERT_EQ(submenus.size(), 4u);

    rig::Program monitor(r(), {"dbus-monitor", "--address", r().sessionBusAddress(),
                               "type='signal',sender='" + item_->service.toStdString() +
                                   "',interface='com.canonical.dbusmenu',member='LayoutUpdated'"});
    ASSERT_TRUE(rig::waitUntil([&] { return monitor.stdoutText().find("member=NameLost") != std::string::npos; }, 5s))
        << "dbus-monitor did not start watching";
    // The layouts announced: the int32 under each LayoutUpdated.
    auto announced = [&] {
        std::set<int> ids;
        const std::regex signal(R"(member=LayoutUpdated\s*\n\s*uint32 \d+\s*\n\s*int32 (-?\d+))");
        const std::string text = monitor.stdoutText();
        for (auto it = std::sregex_iterator(text.begin(), text.end(), signal); it != std::sregex_iterator(); ++it)
            ids.insert(std::stoi((*it)[1].str()));
        return ids;
    };
    ASSERT_TRUE(rig::holdsFor([&] { return announced().empty(); }, 300ms))
        << "layouts announced before the menu was to show";

    const QDBusMessage answer = bus().call(item_->service, item_->menu, "com.canonical.dbusmenu", "AboutToShow", {0});
    ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
    const bool all = rig::waitUntil([&] {
        const auto ids = announced();
        return std::all_of(submenus.begin(), submenus.end(), [&](const auto& s) { return ids.count(s.first) > 0; });
    }, 3s);
    for (const auto& [id, label] : submenus) {
        SCOPED_TRACE(label);
        EXPECT_TRUE(announced().count(id)) << "the submenu's layout was not announced";
        // What the host then reads: the submenu's lines, the ids it knows kept.
        const auto sub = bus().layout(*item_, id, 1);
        ASSERT_TRUE(sub);
        std::vector<std::string> lines;
        for (const LayoutNode& n : sub->children)
            lines.push_back(n.properties.value("label").toString().toStdString());
        EXPECT_EQ(lines, grumpel::subItems(label));
    }
    EXPECT_TRUE(all);
    const auto again = bus().layout(*item_, 0, 1);
    ASSERT_TRUE(again);
    std::map<int, std::string> now;
    for (const LayoutNode& n : again->children)
        if (n.properties.value("children-display").toString() == "submenu")
            now[n.id] = n.properties.value("label").toString().toStdString();
    EXPECT_EQ(now, submenus) << "the submenus' items took new ids";
}

// GNOME's AppIndicator extension hands the item the ID of a startup-notification
// sequence with each click on the icon or its menu (ProvideXdgActivationToken),
// and the desktop shows the busy pointer until the sequence is complete: the
// program completes it ("remove" on the root window) whatever the click led
// to, here a line chosen from the menu and a left click, which does nothing.
TEST_F(XfceTray, CompletesTheStartupSequenceTheHostHandsItWithAClick)
{
    ASSERT_NO_FATAL_FAILURE(startItem());
    const auto layout = bus().layout(*item_);
    ASSERT_TRUE(layout);
    const LayoutNode* line = findLabel(*layout, "KickAss1");
    ASSERT_TRUE(line);
    rig::StartupMessages messages(r().display());
    struct Click {
        const char* what;
        std::string id;  // as a desktop makes them, and one a value must be quoted for
        std::function<QDBusMessage()> send;
    };
    const Click clicks[] = {
        {"a line chosen", "gnome-shell/Grumpel/" + std::to_string(pid()) + "-1-rig_TIME1234",
         [&] { return bus().clicked(*item_, line->id); }},
        {"a left click", "a \"quoted\" id\\with a backslash_TIME1235",
         [&] {
             return bus().call(item_->service, item_->path, "org.kde.StatusNotifierItem", "Activate", {0, 0});
         }},
    };
    for (const Click& click : clicks) {
        SCOPED_TRACE(click.what);
        const QDBusMessage given = bus().call(item_->service, item_->path, "org.kde.StatusNotifierItem",
                                              "ProvideXdgActivationToken", {QString::fromStdString(click.id)});
        ASSERT_EQ(given.type(), QDBusMessage::ReplyMessage) << given.errorMessage().toStdString();
        const QDBusMessage sent = click.send();
        ASSERT_EQ(sent.type(), QDBusMessage::ReplyMessage) << sent.errorMessage().toStdString();
        std::optional<rig::StartupMessage> m;
        bool completed = false;
        while (!completed && (m = messages.next(3s)))
            completed = m->type == "remove" && m->values["ID"] == click.id;
        EXPECT_TRUE(completed) << "the sequence " << click.id << " was not completed"
                               << (m ? "; last message: " + m->text : std::string());
    }
    EXPECT_TRUE(run_.program->running());
}

}  // namespace
