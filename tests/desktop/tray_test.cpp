// Grumpel's icon in the notification area: that it is there once, showing
// the program's icon, what it says when the pointer rests on it, the quote
// menu it opens with the right button (also while the window is hidden) and
// the lines of its submenus, that other clicks do nothing, and that it goes
// away with the program and comes back with the panel.
#include "grumpel/suite.h"
#include "testkit/screen_text.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

using namespace std::chrono_literals;
using rig::Clock;
using rig::Millis;

namespace {

using screen_text::croppedInkOf;
using screen_text::desktopFont;
using screen_text::Ink;
using screen_text::inkMismatch;
using screen_text::textInk;

// The panel's own background colour in the test panel's configuration.
constexpr QRgb kPanelBackground = qRgb(0x20, 0x20, 0x20);

class Tray : public grumpel::RigSuite {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RigSuite::SetUp());
        // A test that stopped the panel may have ended early.
        if (!desk().panelWindow())
            r().startPanel();
    }

    pid_t pid() const { return run_.program->pid(); }

    // Starts Grumpel and waits until its icon is docked and visible.
    void startDocked()
    {
        run_ = grumpel::start(r());
        ASSERT_TRUE(run_.window);
        icon_ = grumpel::waitIcon(r(), pid());
        ASSERT_TRUE(icon_) << "no icon of the program in the notification area";
    }

    // Icons in the panel belonging to `pid`.
    static std::vector<rig::TrayIcon> iconsOf(pid_t pid)
    {
        std::vector<rig::TrayIcon> out;
        for (const auto& icon : desk().trayIcons())
            if (icon.pid == pid)
                out.push_back(icon);
        return out;
    }

    // The program's popups on screen now.
    static std::vector<rig::WindowId> popupsOnScreen(pid_t pid)
    {
        std::vector<rig::WindowId> out;
        for (auto w : desk().windowsOfPid(pid))
            if (grumpel::isPopupOf(r(), pid, w) && desk().isViewable(w))
                out.push_back(w);
        return out;
    }

    // Right-clicks the icon and waits for the quote menu; checks it opened
    // at the pointer.
    std::optional<rig::MappedWindow> openMenuFromIcon()
    {
        const auto at = icon_->geometry.center();
        const auto t = Clock::now();
        grumpel::rightClick(r(), at);
        auto menu = grumpel::waitPopup(r(), pid(), t, 3s);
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
            // Ready for the keys, as a person sees it before reaching for them.
            grumpel::awaitKeys(r(), *menu);
        }
        return menu;
    }

    // Chooses an item from the open menu and waits until the menu is gone.
    static void chooseAndClose(const std::vector<std::string>& path, rig::WindowId menu)
    {
        grumpel::choose(r(), path);
        EXPECT_TRUE(rig::waitUntil([&] { return !desk().isViewable(menu); }, 3s)) << "the menu stayed open";
    }

    // Opens the icon's menu and chooses an item from it. Returns the time of
    // the choice; nullopt if no menu opened.
    std::optional<rig::TimePoint> chooseFromIcon(const std::vector<std::string>& path)
    {
        const auto menu = openMenuFromIcon();
        if (!menu)
            return std::nullopt;
        const auto chosen = Clock::now();
        chooseAndClose(path, menu->window);
        return chosen;
    }

    // Chooses Show from the icon's menu and waits until the window is shown
    // or hidden as asked; the icon stays through it.
    void showFromIcon(bool visible)
    {
        ASSERT_TRUE(chooseFromIcon({"Show"}));
        ASSERT_TRUE(rig::waitUntil([&] { return desk().isViewable(run_.window) == visible; }, 3s))
            << (visible ? "Show did not bring the window back" : "Show did not hide the window");
        icon_ = grumpel::waitIcon(r(), pid(), 2s);
        ASSERT_TRUE(icon_) << "the icon went away with the window";
    }

    // Closes an open menu with Escape.
    static void escape(const rig::MappedWindow& menu)
    {
        desk().key("Escape");
        EXPECT_TRUE(rig::waitUntil([&] { return !desk().isViewable(menu.window); }, 3s));
    }

    // The icon answers: its menu opens, and closes again with Escape.
    void openAndEscapeIconMenu()
    {
        const auto menu = openMenuFromIcon();
        ASSERT_TRUE(menu);
        escape(*menu);
    }

    // Starts the panel again and waits until the icon docks in it, once.
    void restartPanelAndRedock(const char* notDocked)
    {
        r().startPanel();
        icon_ = grumpel::waitIcon(r(), pid());
        ASSERT_TRUE(icon_) << notDocked;
        // Exactly one, also a little later (a second docking would show by now).
        EXPECT_TRUE(rig::holdsFor([&] { return iconsOf(pid()).size() == 1u; }, 500ms)) << "not one icon";
    }

    // Asked at `asked` to go, the program ends with status 0; its icon is
    // taken down before it ends and before its window goes.
    void expectIconGoesFirst(rig::TimePoint asked, const char* notEnded)
    {
        const auto iconGone = desk().waitUnmapped(icon_->window, 5s, asked);
        const auto status = run_.program->waitExit(5s);
        const auto exitSeen = Clock::now();
        ASSERT_TRUE(status) << notEnded;
        EXPECT_EQ(*status, 0);
        ASSERT_TRUE(iconGone) << "the icon was not taken down";
        EXPECT_LE(*iconGone, exitSeen);
        // The window goes when the program ends; the icon went first.
        const auto windowGone = desk().waitUnmapped(run_.window, 3s, asked);
        ASSERT_TRUE(windowGone);
        EXPECT_LE(*iconGone, *windowGone) << "the icon went only with the program's windows";
        EXPECT_FALSE(desk().trayIconOf(pid()));
    }

    grumpel::Running run_;
    std::optional<rig::TrayIcon> icon_;
};

TEST_F(Tray, OneIconInThePanelWithItsTooltip)
{
    ASSERT_NO_FATAL_FAILURE(startDocked());
    EXPECT_EQ(iconsOf(pid()).size(), 1u);
    EXPECT_EQ(desk().trayIcons().size(), 1u) << "nothing else docks on this desktop";

    auto panel = desk().panelWindow();
    ASSERT_TRUE(panel);
    const auto pg = *desk().geometry(*panel);
    const auto& g = icon_->geometry;
    EXPECT_TRUE(pg.contains({g.x, g.y}));
    EXPECT_TRUE(pg.contains({g.x + g.width - 1, g.y + g.height - 1}));
    // It shows the program's icon at the size the panel gives its icons
    // (systray_icon_size in the rig's tint2rc), on the panel's background:
    // tint2 gives the icon's window that size, and Qt scales the icon into it.
    EXPECT_EQ(g.width, 24);
    EXPECT_EQ(g.height, 24);
    QImage picture;
    grumpel::IconDifference d;
    const bool icon = rig::waitUntil([&] {
        picture = desk().grab(g);
        return grumpel::showsIcon(picture, kPanelBackground, grumpel::IconScaling::Premultiplied, &d);
    }, 3s, 50ms);
    rig::save(picture, "tray-icon");
    rig::save(grumpel::iconAsShown(g.width, kPanelBackground, grumpel::IconScaling::Premultiplied),
              "tray-icon-expected");
    std::cout << "[tray] icon against the program's: worst pixel " << d.worstPixel << ", worst block " << d.worstBlock
              << "\n";
    EXPECT_TRUE(icon) << "the tray shows another picture than the program's icon (tray-icon.png against "
                         "tray-icon-expected.png): a pixel differs by "
                      << d.worstPixel << ", a block by " << d.worstBlock << " on average";

    // Rest the pointer on it: a tooltip of the program comes up by the pointer.
    desk().movePointer(g.center().x - 3, g.center().y - 3);
    std::this_thread::sleep_for(50ms);  // coming to rest, as a hand does
    const auto rest = Clock::now();
    desk().movePointer(g.center());
    auto tip = grumpel::waitPopup(r(), pid(), rest, 4s, grumpel::Popup::MenuOrTooltip);
    ASSERT_TRUE(tip) << "no tooltip after resting on the icon";
    EXPECT_TRUE(grumpel::isTooltip(r(), tip->window)) << "what came up is not a tooltip";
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
    const Ink text = croppedInkOf(desk().grab(rig::Rect{tg->x + 2, tg->y + 2, tg->width - 4, tg->height - 4}));
    const QFont font = desktopFont(r());
    EXPECT_LT(inkMismatch(text, textInk(r(), "Grumpel says...", font)), 0.1)
        << "the tooltip does not read \"Grumpel says...\" (see tray-tooltip.png)";
    for (const char* other : {"Grumpel Says...", "Grumpel says..", "Grumpel says...."})
        EXPECT_GT(inkMismatch(text, textInk(r(), other, font)), 0.3) << other;
}

TEST_F(Tray, RightClickOpensTheQuoteMenuAlsoWhileTheWindowIsHidden)
{
    ASSERT_NO_FATAL_FAILURE(startDocked());

    // With the window on screen.
    auto chosen = chooseFromIcon({"KickAss", "KickAss2"});
    ASSERT_TRUE(chosen);
    EXPECT_GT(grumpel::clipScore(r(), "KICKASS2", *chosen, 2500ms), 0.9) << "the chosen clip did not play";

    // Hidden through the icon's menu; the icon stays and its menu still works.
    ASSERT_NO_FATAL_FAILURE(showFromIcon(false));
    chosen = chooseFromIcon({"KickAss", "KickAss3"});
    ASSERT_TRUE(chosen) << "no menu from the icon while the window is hidden";
    EXPECT_GT(grumpel::clipScore(r(), "KICKASS3", *chosen, 3000ms), 0.9) << "the chosen clip did not play";
    EXPECT_FALSE(desk().isViewable(run_.window)) << "playing a clip showed the hidden window";
}

TEST_F(Tray, LeftAndMiddleClicksOnTheIconOpenNothing)
{
    ASSERT_NO_FATAL_FAILURE(startDocked());
    const auto frame = desk().frameGeometry(run_.window);
    const auto state = desk().atoms(run_.window, "_NET_WM_STATE");
    ASSERT_TRUE(frame);

    for (const auto& c : grumpel::clicksThatOpenNothing()) {
        SCOPED_TRACE(c.name);
        const auto p = icon_->geometry.center();
        desk().movePointer(p);
        const auto t = Clock::now();
        c.act(desk(), p);
        // A tooltip may come up while the pointer rests there; nothing else may.
        auto popup = grumpel::waitPopup(r(), pid(), t, 500ms);
        EXPECT_FALSE(popup) << "a window of type "
                            << (popup ? desk().atoms(popup->window, "_NET_WM_WINDOW_TYPE").front() : "")
                            << " opened";
        EXPECT_TRUE(desk().isViewable(run_.window));
        EXPECT_EQ(desk().frameGeometry(run_.window), frame);
        EXPECT_EQ(desk().atoms(run_.window, "_NET_WM_STATE"), state);
        EXPECT_TRUE(grumpel::inTaskbar(r(), run_.window));
        EXPECT_TRUE(run_.program->running());
        // Move off the icon so that no tooltip is left over for the next case.
        desk().movePointer(100, 100);
        rig::waitUntil([&] { return popupsOnScreen(pid()).empty(); }, 2s);
    }
    // The icon does answer clicks: the right button still opens the menu.
    openAndEscapeIconMenu();
}

TEST_F(Tray, ShowFromTheIconBringsTheWindowBackWithItsTaskbarEntry)
{
    ASSERT_NO_FATAL_FAILURE(startDocked());
    const auto frame = desk().frameGeometry(run_.window);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->x, grumpel::kLeft);
    EXPECT_EQ(frame->y, grumpel::kTop);
    auto listed = [&] { return grumpel::inTaskbar(r(), run_.window); };
    ASSERT_TRUE(listed());

    // The menu as it looks with the window shown and hidden.
    auto menuPicture = [&](const rig::MappedWindow& menu) {
        const auto g = *desk().geometry(menu.window);
        desk().waitStable(g, 150ms, 2s);
        return desk().grab(g);
    };

    auto menu = openMenuFromIcon();
    ASSERT_TRUE(menu);
    const QImage shownMenu = menuPicture(*menu);
    rig::save(shownMenu, "tray-menu-window-shown");
    chooseAndClose({"Show"}, menu->window);
    ASSERT_TRUE(rig::waitUntil([&] { return !desk().isViewable(run_.window); }, 3s));
    EXPECT_TRUE(rig::waitUntil([&] { return !listed(); }, 3s)) << "still in the taskbar while hidden";

    menu = openMenuFromIcon();
    ASSERT_TRUE(menu);
    const QImage hiddenMenu = menuPicture(*menu);
    rig::save(hiddenMenu, "tray-menu-window-hidden");
    chooseAndClose({"Show"}, menu->window);
    ASSERT_TRUE(rig::waitUntil([&] { return desk().isViewable(run_.window); }, 3s)) << "Show did not bring it back";
    EXPECT_TRUE(rig::waitUntil(listed, 3s)) << "not back in the taskbar";
    EXPECT_TRUE(rig::waitUntil([&] { return desk().frameGeometry(run_.window) == frame; }, 3s))
        << "back at " << desk().frameGeometry(run_.window)->x << "," << desk().frameGeometry(run_.window)->y;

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
        for (bool visible : {false, true})
            ASSERT_NO_FATAL_FAILURE(showFromIcon(visible));
    }
    EXPECT_EQ(iconsOf(pid()).size(), 1u);
    EXPECT_EQ(desk().trayIcons().size(), 1u);
    EXPECT_TRUE(rig::waitUntil(listed, 3s));
    EXPECT_EQ(desk().frameGeometry(run_.window), frame);
}

// In an XEmbed tray the icon's menu is the program's own: walked from the
// keyboard, each submenu opens beside it and shows its lines, each read
// exactly off the screen (the first one highlighted, as the keyboard leaves
// it), and Left closes it again.
TEST_F(Tray, EachSubmenuOfTheIconsMenuShowsItsLines)
{
    ASSERT_NO_FATAL_FAILURE(startDocked());
    const auto menu = openMenuFromIcon();
    ASSERT_TRUE(menu);
    const QFont font = desktopFont(r());
    const auto& top = grumpel::topItems();
    bool first = true;
    for (const std::string name : {"KickAss", "Threats", "Comebacks", "Misc"}) {
        SCOPED_TRACE(name);
        // Down to the submenu's item (the first from where nothing is
        // highlighted yet, the others one below the last), then Right.
        const auto at = std::find(top.begin(), top.end(), name);
        ASSERT_NE(at, top.end());
        for (long i = 0; i < (first ? at - top.begin() + 1 : 1); ++i) {
            desk().key("Down");
            std::this_thread::sleep_for(15ms);  // a quick typist's pace
        }
        first = false;
        const auto asked = Clock::now();
        desk().key("Right");
        const auto sub = desk().waitMapped(
            [&](rig::WindowId w) {
                return w != menu->window && grumpel::isPopupOf(r(), pid(), w) && !grumpel::isTooltip(r(), w);
            },
            3s, asked);
        ASSERT_TRUE(sub) << "Right opened no submenu";
        const auto g = desk().geometry(sub->window);
        ASSERT_TRUE(g);
        ASSERT_TRUE(desk().waitStable(*g, 150ms, 3s));
        const QImage picture = desk().grab(*g);
        const std::string shot = "tray-submenu-" + name;
        rig::save(picture, shot);

        const auto& items = grumpel::subItems(name);
        const auto lines = screen_text::linesOf(picture, 3);
        EXPECT_EQ(lines.size(), items.size()) << "lines of words in the submenu (" << shot << ".png)";
        for (std::size_t i = 0; i < std::min(lines.size(), items.size()); ++i) {
            const int difference =
                screen_text::lineDifference(r(), picture, lines[i], QString::fromStdString(items[i]), font);
            std::cout << "[tray] " << name << ", line " << i << " against \"" << items[i] << "\": a pixel differs by "
                      << difference << "\n";
            EXPECT_LE(difference, screen_text::kExact)
                << "line " << i << " does not read \"" << items[i] << "\" (" << shot << ".png)";
        }

        const auto closed = Clock::now();
        desk().key("Left");
        EXPECT_TRUE(desk().waitUnmapped(sub->window, 3s, closed)) << "Left left the submenu open";
        EXPECT_TRUE(desk().isViewable(menu->window)) << "Left closed the menu";
    }
    escape(*menu);
    EXPECT_TRUE(run_.program->running());
}

// Clicks on the icon while a waiting line holds the program wait for it:
// once the line is over they are handled in the order they came, the
// double-click doing nothing and the right-click then opening the menu.
TEST_F(Tray, ClicksDuringAWaitingLineAreHandledInOrderAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(startDocked());
    const rig::Clip line = grumpel::clip("BUTTLICK");
    const auto frame = desk().frameGeometry(run_.window);
    const auto chosen = chooseFromIcon({"Comebacks", "Ow, That Hurts..."});
    ASSERT_TRUE(chosen);
    // Clicks a person makes while the line holds the program: a
    // double-click a moment in, and a right-click after it.
    std::this_thread::sleep_for(300ms);
    const auto p = icon_->geometry.center();
    const auto clicked = Clock::now();
    desk().doubleClick(p.x, p.y, 1);
    std::this_thread::sleep_for(150ms);
    grumpel::rightClick(r(), p);
    const auto clicksDone = Clock::now();
    ASSERT_LT(clicksDone, *chosen + 1200ms) << "too slow to click while the line played";
    EXPECT_TRUE(popupsOnScreen(pid()).empty()) << "a menu opened while the line played";

    auto menu = grumpel::waitPopup(r(), pid(), clicked, 5s);
    ASSERT_TRUE(menu) << "the right-click made during the line was lost";
    auto& rec = r().recorder();
    const auto match = grumpel::findSettled(rec, line, *chosen - 50ms, rec.latest());
    ASSERT_TRUE(match && match->score > 0.9) << "the line was not heard";
    const auto lineEnd = match->start + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(line.seconds()));
    EXPECT_GE(menu->mapped, lineEnd - 50ms) << "the menu opened before the line ended";
    // One menu, and it stays: nothing queued after the right-click closed it.
    EXPECT_TRUE(rig::holdsFor([&] { return desk().isViewable(menu->window) && popupsOnScreen(pid()).size() == 1u; },
                              500ms))
        << "the menu closed by itself, or another came";
    EXPECT_EQ(desk().frameGeometry(run_.window), frame) << "the double-click moved or changed the window";
    EXPECT_TRUE(desk().isViewable(run_.window));
    escape(*menu);
    EXPECT_TRUE(run_.program->running());
}

TEST_F(Tray, SecondExitRemovesTheIconBeforeTheProgramEnds)
{
    ASSERT_NO_FATAL_FAILURE(startDocked());

    // The first Exit only talks back.
    const auto firstExit = chooseFromIcon({"Exit"});
    ASSERT_TRUE(firstExit);
    EXPECT_GT(grumpel::clipScore(r(), "WOULDCOULD", *firstExit, 3500ms), 0.9);
    EXPECT_TRUE(run_.program->running());
    auto still = desk().trayIconOf(pid());
    ASSERT_TRUE(still) << "the first Exit took the icon away";
    EXPECT_EQ(still->window, icon_->window);
    EXPECT_TRUE(still->viewable);

    // The second one takes the icon away, then the program ends.
    const auto secondExit = chooseFromIcon({"Exit"});
    ASSERT_TRUE(secondExit);
    ASSERT_NO_FATAL_FAILURE(expectIconGoesFirst(*secondExit, "still running after the second Exit"));
    EXPECT_TRUE(desk().trayIcons().empty());
}

TEST_F(Tray, ClosingTheWindowRemovesTheIconAndEndsTheProgram)
{
    ASSERT_NO_FATAL_FAILURE(startDocked());

    const auto asked = Clock::now();
    desk().close(run_.window);
    expectIconGoesFirst(asked, "closing the window did not end the program");
}

TEST_F(Tray, IconComesBackWhenThePanelIsRestarted)
{
    ASSERT_NO_FATAL_FAILURE(startDocked());
    const auto before = *icon_;

    const auto stopping = Clock::now();
    r().stopPanel();
    EXPECT_TRUE(desk().trayIcons().empty());
    // Let go by the panel, the icon's window does not stay on the screen.
    const auto stray = grumpel::waitPopup(r(), pid(), stopping, 1s, grumpel::Popup::MenuOrTooltip);
    EXPECT_FALSE(stray) << "the icon came up on the screen without its panel";
    EXPECT_TRUE(popupsOnScreen(pid()).empty());
    EXPECT_TRUE(run_.program->running()) << "the program went down with the panel";
    EXPECT_TRUE(desk().isViewable(run_.window));

    ASSERT_NO_FATAL_FAILURE(restartPanelAndRedock("not docked again after the panel restarted"));
    EXPECT_NE(icon_->window, before.window) << "a new icon window docks";
    EXPECT_EQ(icon_->geometry, before.geometry);
    EXPECT_EQ(desk().trayIcons().size(), 1u);

    // The new icon works like the old one.
    icon_ = grumpel::waitIcon(r(), pid());
    ASSERT_TRUE(icon_);
    openAndEscapeIconMenu();
}

// A notification area that lets go of the icon it docked puts its window
// back on the root window, on the screen: one that crashes, where it kept
// its icons in its save-set (as GTK's do), leaves that to the X server; one
// that will not show the icon does it itself (rig_xembed_tray stands in for
// both). The icon goes from there at once, and docks in the panel that
// comes next.
TEST_F(Tray, IconLetGoByItsTrayLeavesTheScreenAndDocksInTheNext)
{
    struct Case {
        const char* name;
        std::vector<std::string> tray;
        bool crash;  // killed once the icon is docked
    };
    const Case cases[] = {
        {"a tray that crashes", {RIG_XEMBED_TRAY}, true},
        {"a tray that will not show the icon", {RIG_XEMBED_TRAY, "--let-go"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r().stopPanel();
        rig::Program tray(r(), c.tray);
        ASSERT_TRUE(rig::waitUntil([&] { return tray.stdoutText().find("manager ") != std::string::npos; }, 5s))
            << "the stand-in tray did not start: " << tray.stderrText();
        run_ = grumpel::start(r());
        ASSERT_TRUE(run_.window);
        // Docked there: the stand-in names the program's window.
        rig::WindowId icon = 0;
        ASSERT_TRUE(rig::waitUntil([&] {
            const std::string out = tray.stdoutText();
            const auto at = out.find("docked 0x");
            if (at != std::string::npos)
                icon = std::stoul(out.substr(at + 7), nullptr, 16);
            return icon != 0;
        }, 5s)) << "not docked in the stand-in tray";
        if (c.crash) {
            ASSERT_TRUE(rig::waitUntil([&] { return desk().isViewable(icon); }, 3s));
            EXPECT_EQ(desk().pidOf(icon), pid());
            EXPECT_NE(desk().parent(icon), desk().root());
            EXPECT_TRUE(popupsOnScreen(pid()).empty());
            tray.kill(SIGKILL);
        }
        ASSERT_TRUE(run_.program->running()) << "the program went down with the tray";
        EXPECT_TRUE(rig::waitUntil([&] { return popupsOnScreen(pid()).empty(); }, 1s))
            << "the icon stayed on the screen without its tray";
        EXPECT_TRUE(desk().isViewable(run_.window));
        tray.kill();

        ASSERT_NO_FATAL_FAILURE(restartPanelAndRedock("not docked in the panel that came next"));
        EXPECT_TRUE(popupsOnScreen(pid()).empty());
        openAndEscapeIconMenu();
    }
}

TEST_F(Tray, WithoutANotificationAreaTheWindowWorksAndTheIconComesWithThePanel)
{
    r().stopPanel();
    ASSERT_FALSE(desk().panelWindow());
    run_ = grumpel::start(r());
    ASSERT_TRUE(run_.window) << "no window without a notification area";
    EXPECT_TRUE(desk().isViewable(run_.window));

    // The window's own menu works.
    const auto client = *desk().geometry(run_.window);
    const auto t = Clock::now();
    grumpel::rightClick(r(), client.center());
    auto menu = grumpel::waitPopup(r(), pid(), t, 3s);
    ASSERT_TRUE(menu) << "no menu from the window";
    desk().waitStable(*desk().geometry(menu->window), 100ms, 2s);
    EXPECT_TRUE(desk().geometry(menu->window)->contains({client.center().x + 1, client.center().y + 1}) ||
                desk().geometry(menu->window)->contains(client.center()));
    escape(*menu);

    ASSERT_NO_FATAL_FAILURE(restartPanelAndRedock("the icon did not appear once a panel started"));
    icon_ = grumpel::waitIcon(r(), pid());
    ASSERT_TRUE(icon_);
    ASSERT_NO_FATAL_FAILURE(openAndEscapeIconMenu());
    EXPECT_TRUE(run_.program->running());
}

}  // namespace
