// Grumpel's icon in the notification area: that it is there once, what it
// says when the pointer rests on it, the quote menu it opens with the right
// button (also while the window is hidden), that other clicks do nothing,
// and that it goes away with the program and comes back with the panel.
#include "grumpel.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

using namespace std::chrono_literals;
using rig::Clock;
using rig::Millis;

namespace {

// The panel's own background colour in the test panel's configuration.
constexpr QRgb kPanelBackground = qRgb(0x20, 0x20, 0x20);

// The dark pixels (text) of an image, cropped to where they are.
struct Ink {
    int width = 0, height = 0;
    std::vector<bool> on;
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && on[y * width + x]; }
};

Ink inkOf(const QImage& image)
{
    int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
    auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 110; };
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (dark(x, y)) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    Ink ink;
    if (x1 < 0)
        return ink;
    ink.width = x1 - x0 + 1;
    ink.height = y1 - y0 + 1;
    ink.on.resize(std::size_t(ink.width * ink.height));
    for (int y = 0; y < ink.height; ++y)
        for (int x = 0; x < ink.width; ++x)
            ink.on[std::size_t(y * ink.width + x)] = dark(x0 + x, y0 + y);
    return ink;
}

// Fraction of ink pixels that do not line up between two inks, at the best
// of small shifts; 1 when their sizes differ by more than a pixel.
double inkMismatch(const Ink& a, const Ink& b)
{
    if (a.on.empty() || b.on.empty() || std::abs(a.width - b.width) > 1 || std::abs(a.height - b.height) > 1)
        return 1.0;
    long total = 0;
    for (bool v : a.on)
        total += v;
    for (bool v : b.on)
        total += v;
    double best = 1.0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            long differ = 0;
            const int w = std::max(a.width, b.width), h = std::max(a.height, b.height);
            for (int y = -1; y <= h; ++y)
                for (int x = -1; x <= w; ++x)
                    differ += a.at(x, y) != b.at(x + dx, y + dy);
            best = std::min(best, double(differ) / double(total));
        }
    return best;
}

// A line of text as the desktop's default font draws it, black on white.
QImage renderText(const QString& text, const rig::Rig& r)
{
    if (!std::getenv("XDG_RUNTIME_DIR"))
        ::setenv("XDG_RUNTIME_DIR", r.env().at("XDG_RUNTIME_DIR").c_str(), 0);
    static int argc = 3;
    static char arg0[] = "tray_test", arg1[] = "-platform", arg2[] = "offscreen";
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    if (!QGuiApplication::instance())
        new QGuiApplication(argc, argv);
    QImage image(400, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(QGuiApplication::font());
    p.setPen(Qt::black);
    p.drawText(QRect(10, 0, 380, 40), Qt::AlignLeft | Qt::AlignVCenter, text);
    p.end();
    return image;
}

class Tray : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rig_ = new rig::Rig(); }
    static void TearDownTestSuite()
    {
        delete rig_;
        rig_ = nullptr;
    }
    void SetUp() override
    {
        // A test that stopped the panel may have ended early.
        if (!rig_->desktop().panelWindow())
            rig_->startPanel();
    }

    static rig::Rig& r() { return *rig_; }
    static rig::Desktop& desk() { return rig_->desktop(); }

    // Icons in the panel belonging to `pid`.
    static std::vector<rig::TrayIcon> iconsOf(pid_t pid)
    {
        std::vector<rig::TrayIcon> out;
        for (const auto& icon : desk().trayIcons())
            if (icon.pid == pid)
                out.push_back(icon);
        return out;
    }

    // Waits until the program's icon is docked and visible.
    static std::optional<rig::TrayIcon> waitIcon(pid_t pid, Millis timeout = 10s)
    {
        std::optional<rig::TrayIcon> icon;
        rig::waitUntil([&] {
            icon = desk().trayIconOf(pid);
            return icon && icon->viewable && icon->geometry.width > 0 && icon->geometry.height > 0;
        }, timeout);
        if (icon && !icon->viewable)
            return std::nullopt;
        return icon;
    }

    // A menu or tooltip of the program: an override-redirect window on the
    // root (the docked icon is override-redirect too, but lives in the panel).
    static bool isPopupOf(pid_t pid, rig::WindowId w)
    {
        return desk().pidOf(w) == pid && desk().isOverrideRedirect(w) && desk().parent(w) == desk().root();
    }

    // The program's popups on screen now.
    static std::vector<rig::WindowId> popupsOnScreen(pid_t pid)
    {
        std::vector<rig::WindowId> out;
        for (auto w : desk().windowsOfPid(pid))
            if (isPopupOf(pid, w) && desk().isViewable(w))
                out.push_back(w);
        return out;
    }

    static bool isTooltip(rig::WindowId w)
    {
        auto types = desk().atoms(w, "_NET_WM_WINDOW_TYPE");
        return std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_TOOLTIP") != types.end();
    }

    // The first popup of the program mapped since `since`: a menu, or with
    // `tooltips` also a tooltip.
    static std::optional<rig::MappedWindow> waitPopup(pid_t pid, rig::TimePoint since, Millis timeout,
                                                      bool tooltips = false)
    {
        return desk().waitMapped(
            [&](rig::WindowId w) { return isPopupOf(pid, w) && (tooltips || !isTooltip(w)); }, timeout, since);
    }

    // Right-clicks the icon and waits for the quote menu; checks it opened
    // at the pointer.
    static std::optional<rig::MappedWindow> openMenuFromIcon(const grumpel::Running& run,
                                                             const rig::TrayIcon& icon)
    {
        const auto at = icon.geometry.center();
        const auto t = Clock::now();
        grumpel::rightClick(r(), at);
        auto menu = waitPopup(run.program->pid(), t, 3s);
        EXPECT_TRUE(menu) << "no menu after a right-click on the icon";
        if (!menu)
            return menu;
        auto g = desk().geometry(menu->window);
        EXPECT_TRUE(g);
        if (g) {
            // Opened at the pointer: the pointer is on the menu's edge or
            // inside it, or, as the menu keeps clear of the panel, the menu
            // stands on the panel straight above the pointer.
            const rig::Rect around{g->x - 3, g->y - 3, g->width + 6, g->height + 6};
            const auto panel = desk().panelWindow() ? desk().geometry(*desk().panelWindow()) : std::nullopt;
            const bool onPanel = panel && panel->contains(at) && g->y + g->height == panel->y &&
                                 at.x >= g->x - 3 && at.x < g->x + g->width + 3;
            EXPECT_TRUE(around.contains(at) || onPanel)
                << "menu at " << g->x << "," << g->y << " " << g->width << "x" << g->height << ", pointer at "
                << at.x << "," << at.y;
            EXPECT_TRUE(desk().screen().contains({g->x, g->y}));
            EXPECT_TRUE(desk().screen().contains({g->x + g->width - 1, g->y + g->height - 1}));
            // Drawn and settled, as a person sees it before reaching for the keys.
            desk().waitStable(*g, 100ms, 2s);
        }
        return menu;
    }

    // Chooses an item from the open menu and waits until the menu is gone.
    static void chooseAndClose(const std::vector<std::string>& path, rig::WindowId menu)
    {
        grumpel::choose(r(), path);
        EXPECT_TRUE(rig::waitUntil([&] { return !desk().isViewable(menu); }, 3s)) << "the menu stayed open";
    }

    // Waits until `t` + `span` has been recorded, then looks for the clip there.
    static double clipScore(const std::string& name, rig::TimePoint t, Millis span)
    {
        auto& rec = r().recorder();
        rig::waitUntil([&] { return rec.latest() >= t + span; }, span + 5s);
        auto match = rec.findClip(grumpel::clip(name), t, t + span);
        return match ? match->score : 0.0;
    }

    static bool inTaskbar(rig::WindowId w)
    {
        for (const auto& task : desk().taskbar())
            if (task.window == w)
                return true;
        return false;
    }

    static rig::Rig* rig_;
};

rig::Rig* Tray::rig_ = nullptr;

TEST_F(Tray, OneIconInThePanelWithItsTooltip)
{
    auto run = grumpel::start(r());
    ASSERT_TRUE(run.window);
    const pid_t pid = run.program->pid();
    auto icon = waitIcon(pid);
    ASSERT_TRUE(icon) << "no icon of the program in the notification area";
    EXPECT_EQ(iconsOf(pid).size(), 1u);
    EXPECT_EQ(desk().trayIcons().size(), 1u) << "nothing else docks on this desktop";

    auto panel = desk().panelWindow();
    ASSERT_TRUE(panel);
    const auto pg = *desk().geometry(*panel);
    const auto& g = icon->geometry;
    EXPECT_TRUE(pg.contains({g.x, g.y}));
    EXPECT_TRUE(pg.contains({g.x + g.width - 1, g.y + g.height - 1}));
    // It shows a picture, not the bare panel.
    ASSERT_TRUE(desk().waitStable(g, 200ms, 3s));
    const QImage picture = desk().grab(g);
    rig::save(picture, "tray-icon");
    const long drawn = picture.width() * picture.height() - rig::countColor(picture, kPanelBackground, 6);
    EXPECT_GT(drawn, g.width * g.height / 4);

    // Rest the pointer on it: a tooltip of the program comes up by the pointer.
    desk().movePointer(g.center().x - 3, g.center().y - 3);
    std::this_thread::sleep_for(50ms);
    const auto rest = Clock::now();
    desk().movePointer(g.center());
    auto tip = waitPopup(pid, rest, 4s, true);
    ASSERT_TRUE(tip) << "no tooltip after resting on the icon";
    EXPECT_TRUE(isTooltip(tip->window)) << "what came up is not a tooltip";
    std::cout << "[tray] tooltip after " << rig::seconds(tip->viewable - rest) << " s\n";
    const auto tg = desk().geometry(tip->window);
    ASSERT_TRUE(tg);
    EXPECT_TRUE(desk().screen().contains({tg->x, tg->y}));
    EXPECT_TRUE(desk().screen().contains({tg->x + tg->width - 1, tg->y + tg->height - 1}));
    const rig::Rect near{tg->x - 40, tg->y - 40, tg->width + 80, tg->height + 80};
    EXPECT_TRUE(near.contains(g.center()));
    ASSERT_TRUE(desk().waitStable(*tg, 150ms, 3s));
    rig::save(desk().grab(rig::Rect{tg->x - 30, tg->y - 30, tg->width + 60, tg->height + 60}), "tray-tooltip");
    // Its text, read inside the tooltip's frame: it lines up with the words
    // drawn in the desktop's font, and not with near misses.
    const Ink text = inkOf(desk().grab(rig::Rect{tg->x + 2, tg->y + 2, tg->width - 4, tg->height - 4}));
    EXPECT_LT(inkMismatch(text, inkOf(renderText("Grumpel says...", r()))), 0.1)
        << "the tooltip does not read \"Grumpel says...\" (see tray-tooltip.png)";
    for (const char* other : {"Grumpel Says...", "Grumpel says..", "Grumpel says...."})
        EXPECT_GT(inkMismatch(text, inkOf(renderText(other, r()))), 0.3) << other;
}

TEST_F(Tray, RightClickOpensTheQuoteMenuAlsoWhileTheWindowIsHidden)
{
    auto run = grumpel::start(r());
    ASSERT_TRUE(run.window);
    const pid_t pid = run.program->pid();
    auto icon = waitIcon(pid);
    ASSERT_TRUE(icon);

    // With the window on screen.
    auto menu = openMenuFromIcon(run, *icon);
    ASSERT_TRUE(menu);
    auto chosen = Clock::now();
    chooseAndClose({"KickAss", "KickAss2"}, menu->window);
    EXPECT_GT(clipScore("KICKASS2", chosen, 2500ms), 0.9) << "the chosen clip did not play";

    // Hidden through the icon's menu; the icon stays and its menu still works.
    menu = openMenuFromIcon(run, *icon);
    ASSERT_TRUE(menu);
    chooseAndClose({"Show"}, menu->window);
    ASSERT_TRUE(rig::waitUntil([&] { return !desk().isViewable(run.window); }, 3s)) << "Show did not hide the window";
    icon = waitIcon(pid, 2s);
    ASSERT_TRUE(icon) << "the icon went away with the window";
    menu = openMenuFromIcon(run, *icon);
    ASSERT_TRUE(menu) << "no menu from the icon while the window is hidden";
    chosen = Clock::now();
    chooseAndClose({"KickAss", "KickAss3"}, menu->window);
    EXPECT_GT(clipScore("KICKASS3", chosen, 3000ms), 0.9) << "the chosen clip did not play";
    EXPECT_FALSE(desk().isViewable(run.window)) << "playing a clip showed the hidden window";
}

TEST_F(Tray, LeftClicksOnTheIconOpenNothing)
{
    auto run = grumpel::start(r());
    ASSERT_TRUE(run.window);
    const pid_t pid = run.program->pid();
    auto icon = waitIcon(pid);
    ASSERT_TRUE(icon);
    const auto frame = desk().frameGeometry(run.window);
    const auto state = desk().atoms(run.window, "_NET_WM_STATE");
    ASSERT_TRUE(frame);

    struct Case {
        const char* name;
        std::function<void(rig::Point)> act;
    };
    const std::vector<Case> cases = {
        {"left click", [](rig::Point p) { desk().click(p, 1); }},
        {"left double-click", [](rig::Point p) { desk().doubleClick(p.x, p.y, 1); }},
        {"two left clicks apart", [](rig::Point p) {
             desk().click(p, 1);
             std::this_thread::sleep_for(700ms);
             desk().click(p, 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = icon->geometry.center();
        desk().movePointer(p);
        const auto t = Clock::now();
        c.act(p);
        // A tooltip may come up while the pointer rests there; nothing else may.
        auto popup = waitPopup(pid, t, 500ms);
        EXPECT_FALSE(popup) << "a window of type "
                            << (popup ? desk().atoms(popup->window, "_NET_WM_WINDOW_TYPE").front() : "")
                            << " opened";
        EXPECT_TRUE(desk().isViewable(run.window));
        EXPECT_EQ(desk().frameGeometry(run.window), frame);
        EXPECT_EQ(desk().atoms(run.window, "_NET_WM_STATE"), state);
        EXPECT_TRUE(inTaskbar(run.window));
        EXPECT_TRUE(run.program->running());
        // Move off the icon so that no tooltip is left over for the next case.
        desk().movePointer(100, 100);
        rig::waitUntil([&] { return popupsOnScreen(pid).empty(); }, 2s);
    }
    // The icon does answer clicks: the right button still opens the menu.
    auto menu = openMenuFromIcon(run, *icon);
    ASSERT_TRUE(menu);
    desk().key("Escape");
    EXPECT_TRUE(rig::waitUntil([&] { return !desk().isViewable(menu->window); }, 3s));
}

TEST_F(Tray, ShowFromTheIconBringsTheWindowBackWithItsTaskbarEntry)
{
    auto run = grumpel::start(r());
    ASSERT_TRUE(run.window);
    const pid_t pid = run.program->pid();
    auto icon = waitIcon(pid);
    ASSERT_TRUE(icon);
    const auto frame = desk().frameGeometry(run.window);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->x, grumpel::kLeft);
    EXPECT_EQ(frame->y, grumpel::kTop);
    ASSERT_TRUE(inTaskbar(run.window));

    // The menu as it looks with the window shown and hidden.
    auto menuPicture = [&](const rig::MappedWindow& menu) {
        const auto g = *desk().geometry(menu.window);
        desk().waitStable(g, 150ms, 2s);
        return desk().grab(g);
    };

    auto menu = openMenuFromIcon(run, *icon);
    ASSERT_TRUE(menu);
    const QImage shownMenu = menuPicture(*menu);
    rig::save(shownMenu, "tray-menu-window-shown");
    chooseAndClose({"Show"}, menu->window);
    ASSERT_TRUE(rig::waitUntil([&] { return !desk().isViewable(run.window); }, 3s));
    EXPECT_TRUE(rig::waitUntil([&] { return !inTaskbar(run.window); }, 3s)) << "still in the taskbar while hidden";

    menu = openMenuFromIcon(run, *icon);
    ASSERT_TRUE(menu);
    const QImage hiddenMenu = menuPicture(*menu);
    rig::save(hiddenMenu, "tray-menu-window-hidden");
    chooseAndClose({"Show"}, menu->window);
    ASSERT_TRUE(rig::waitUntil([&] { return desk().isViewable(run.window); }, 3s)) << "Show did not bring it back";
    EXPECT_TRUE(rig::waitUntil([&] { return inTaskbar(run.window); }, 3s)) << "not back in the taskbar";
    EXPECT_TRUE(rig::waitUntil([&] { return desk().frameGeometry(run.window) == frame; }, 3s))
        << "back at " << desk().frameGeometry(run.window)->x << "," << desk().frameGeometry(run.window)->y;

    // The two menus differ in the check mark of their first item only.
    ASSERT_EQ(shownMenu.size(), hiddenMenu.size());
    int top = shownMenu.height(), bottom = -1;
    for (int y = 0; y < shownMenu.height(); ++y)
        for (int x = 0; x < shownMenu.width(); ++x)
            if (shownMenu.pixel(x, y) != hiddenMenu.pixel(x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(bottom, 0) << "the menu looks the same whether the window shows or not";
    EXPECT_LT(bottom, shownMenu.height() / 8)
        << "the menus differ below the first item, rows " << top << ".." << bottom;

    // Hidden and shown again three times: still exactly one icon, and it
    // still answers.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (bool visible : {false, true}) {
            menu = openMenuFromIcon(run, *icon);
            ASSERT_TRUE(menu);
            chooseAndClose({"Show"}, menu->window);
            ASSERT_TRUE(rig::waitUntil([&] { return desk().isViewable(run.window) == visible; }, 3s));
            icon = waitIcon(pid, 2s);
            ASSERT_TRUE(icon);
        }
    }
    EXPECT_EQ(iconsOf(pid).size(), 1u);
    EXPECT_EQ(desk().trayIcons().size(), 1u);
    EXPECT_TRUE(rig::waitUntil([&] { return inTaskbar(run.window); }, 3s));
    EXPECT_EQ(desk().frameGeometry(run.window), frame);
}

TEST_F(Tray, SecondExitRemovesTheIconBeforeTheProgramEnds)
{
    auto run = grumpel::start(r());
    ASSERT_TRUE(run.window);
    const pid_t pid = run.program->pid();
    auto icon = waitIcon(pid);
    ASSERT_TRUE(icon);

    // The first Exit only talks back.
    auto menu = openMenuFromIcon(run, *icon);
    ASSERT_TRUE(menu);
    const auto firstExit = Clock::now();
    chooseAndClose({"Exit"}, menu->window);
    EXPECT_GT(clipScore("WOULDCOULD", firstExit, 3500ms), 0.9);
    EXPECT_TRUE(run.program->running());
    auto still = desk().trayIconOf(pid);
    ASSERT_TRUE(still) << "the first Exit took the icon away";
    EXPECT_EQ(still->window, icon->window);
    EXPECT_TRUE(still->viewable);

    // The second one takes the icon away, then the program ends.
    menu = openMenuFromIcon(run, *icon);
    ASSERT_TRUE(menu);
    const auto secondExit = Clock::now();
    chooseAndClose({"Exit"}, menu->window);
    const auto iconGone = desk().waitUnmapped(icon->window, 5s, secondExit);
    const auto status = run.program->waitExit(5s);
    const auto exitSeen = Clock::now();
    ASSERT_TRUE(status) << "still running after the second Exit";
    EXPECT_EQ(*status, 0);
    ASSERT_TRUE(iconGone) << "the icon was not taken down";
    EXPECT_LE(*iconGone, exitSeen);
    // The window goes when the program ends; the icon went first.
    const auto windowGone = desk().waitUnmapped(run.window, 3s, secondExit);
    ASSERT_TRUE(windowGone);
    EXPECT_LE(*iconGone, *windowGone) << "the icon went only with the program's windows";
    EXPECT_FALSE(desk().trayIconOf(pid));
    EXPECT_TRUE(desk().trayIcons().empty());
}

TEST_F(Tray, ClosingTheWindowRemovesTheIconAndEndsTheProgram)
{
    auto run = grumpel::start(r());
    ASSERT_TRUE(run.window);
    const pid_t pid = run.program->pid();
    auto icon = waitIcon(pid);
    ASSERT_TRUE(icon);

    const auto asked = Clock::now();
    desk().close(run.window);
    const auto iconGone = desk().waitUnmapped(icon->window, 5s, asked);
    const auto status = run.program->waitExit(5s);
    const auto exitSeen = Clock::now();
    ASSERT_TRUE(status) << "closing the window did not end the program";
    EXPECT_EQ(*status, 0);
    ASSERT_TRUE(iconGone);
    EXPECT_LE(*iconGone, exitSeen);
    const auto windowGone = desk().waitUnmapped(run.window, 3s, asked);
    ASSERT_TRUE(windowGone);
    EXPECT_LE(*iconGone, *windowGone) << "the icon went only with the program's windows";
    EXPECT_FALSE(desk().trayIconOf(pid));
}

TEST_F(Tray, IconComesBackWhenThePanelIsRestarted)
{
    auto run = grumpel::start(r());
    ASSERT_TRUE(run.window);
    const pid_t pid = run.program->pid();
    auto icon = waitIcon(pid);
    ASSERT_TRUE(icon);
    const auto before = *icon;

    r().stopPanel();
    EXPECT_TRUE(desk().trayIcons().empty());
    EXPECT_TRUE(run.program->running()) << "the program went down with the panel";
    EXPECT_TRUE(desk().isViewable(run.window));

    r().startPanel();
    icon = waitIcon(pid);
    ASSERT_TRUE(icon) << "not docked again after the panel restarted";
    EXPECT_NE(icon->window, before.window) << "a new icon window docks";
    EXPECT_EQ(icon->geometry, before.geometry);
    // Exactly one, also a little later (a second docking would show by now).
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(iconsOf(pid).size(), 1u);
    EXPECT_EQ(desk().trayIcons().size(), 1u);

    // The new icon works like the old one.
    icon = waitIcon(pid);
    ASSERT_TRUE(icon);
    auto menu = openMenuFromIcon(run, *icon);
    ASSERT_TRUE(menu);
    desk().key("Escape");
    EXPECT_TRUE(rig::waitUntil([&] { return !desk().isViewable(menu->window); }, 3s));
}

TEST_F(Tray, WithoutANotificationAreaTheWindowWorksAndTheIconComesWithThePanel)
{
    r().stopPanel();
    ASSERT_FALSE(desk().panelWindow());
    auto run = grumpel::start(r());
    ASSERT_TRUE(run.window) << "no window without a notification area";
    const pid_t pid = run.program->pid();
    EXPECT_TRUE(desk().isViewable(run.window));

    // The window's own menu works.
    const auto client = *desk().geometry(run.window);
    const auto t = Clock::now();
    grumpel::rightClick(r(), client.center());
    auto menu = waitPopup(pid, t, 3s);
    ASSERT_TRUE(menu) << "no menu from the window";
    desk().waitStable(*desk().geometry(menu->window), 100ms, 2s);
    EXPECT_TRUE(desk().geometry(menu->window)->contains({client.center().x + 1, client.center().y + 1}) ||
                desk().geometry(menu->window)->contains(client.center()));
    desk().key("Escape");
    EXPECT_TRUE(rig::waitUntil([&] { return !desk().isViewable(menu->window); }, 3s));

    r().startPanel();
    auto icon = waitIcon(pid);
    ASSERT_TRUE(icon) << "the icon did not appear once a panel started";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(iconsOf(pid).size(), 1u);
    icon = waitIcon(pid);
    ASSERT_TRUE(icon);
    menu = openMenuFromIcon(run, *icon);
    ASSERT_TRUE(menu);
    desk().key("Escape");
    EXPECT_TRUE(rig::waitUntil([&] { return !desk().isViewable(menu->window); }, 3s));
    EXPECT_TRUE(run.program->running());
}

}  // namespace
