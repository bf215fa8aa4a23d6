// Show from the tray icon's menu, on the window managers of GNOME (Mutter as
// the Wayland compositor it is now, and as an X11 window manager where it
// still is one) and Xfce, which keep a window from taking the focus from the
// one a person works in unless asked at the time of a person's own action: with the window hidden
// and another one covering its place and having the focus, Show puts
// Grumpel's window back on top, with the focus, whether the menu was
// Grumpel's own (an XEmbed tray) or drawn by a StatusNotifierItem host. On
// xfwm4 set not to focus new windows, the window mapped again comes back
// only because the program asks for it.
#include "grumpel/suite.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using rig::Clock;

namespace {

struct Desk {
    const char* name;
    rig::WindowManager wm;
    rig::Panel panel;
    bool focusNewWindows = true;  // xfwm4's setting of that name
};

void PrintTo(const Desk& d, std::ostream* out) { *out << d.name; }

class ShowFromTheIcon : public ::testing::TestWithParam<Desk> {
protected:
    void SetUp() override
    {
        const Desk& d = GetParam();
        rig_ = std::make_unique<rig::Rig>(rig::RigOptions{.sound = false,
                                                          .sessionBus = d.wm == rig::WindowManager::Xfwm4 ||
                                                                        d.panel == rig::Panel::Xfce4Panel,
                                                          .wm = d.wm,
                                                          .panelKind = d.panel});
        if (!d.focusNewWindows) {
            rig::Program set(r(), {"xfconf-query", "-c", "xfwm4", "-p", "/general/focus_new", "-n", "-t", "bool", "-s",
                                   "false"});
            ASSERT_EQ(set.waitExit(10s), 0) << "xfconf-query: " << set.stderrText();
        }
    }

    rig::Rig& r() { return *rig_; }
    rig::Desktop& desk() { return rig_->desktop(); }

    // Where the icon is: docked in tint2's tray, or drawn as the only item
    // of xfce4-panel's status tray.
    std::optional<rig::Point> iconAt(pid_t pid)
    {
        if (GetParam().panel == rig::Panel::Tint2) {
            const auto icon = grumpel::waitIcon(r(), pid);
            return icon ? std::optional(icon->geometry.center()) : std::nullopt;
        }
        std::optional<rig::Rect> area;
        rig::waitUntil([&] {
            const auto tray = desk().statusTray();
            area = tray ? desk().geometry(*tray) : std::nullopt;
            return area && area->width >= 16;
        }, 10s);
        if (!area)
            return std::nullopt;
        desk().waitStable(*area, 150ms, 3s);
        return area->center();
    }

    // Opens the icon's menu, whoever draws it, and chooses Show.
    bool chooseShow(rig::Point icon, pid_t pid)
    {
        const auto t = Clock::now();
        grumpel::rightClick(r(), icon);
        const auto menu = desk().waitMapped(
            [&](rig::WindowId w) {
                const auto g = desk().geometry(w);
                return desk().isOverrideRedirect(w) && desk().parent(w) == desk().root() && g && g->height >= 150 &&
                       (GetParam().panel == rig::Panel::Xfce4Panel || desk().pidOf(w) == pid);
            },
            3s, t);
        if (!menu)
            return false;
        desk().waitStable(*desk().geometry(menu->window), 150ms, 2s);
        grumpel::choose(r(), {"Show"});
        return desk().waitUnmapped(menu->window, 3s, menu->mapped).has_value();
    }

    std::unique_ptr<rig::Rig> rig_;
};

}  // namespace

TEST_P(ShowFromTheIcon, PutsTheWindowBackOnTopWithTheFocus)
{
    auto run = grumpel::start(r());
    ASSERT_TRUE(run.window);
    const QImage resting = grumpel::portrait("RESTING");
    ASSERT_TRUE(grumpel::waitPortrait(r(), run.window, resting, 5s));
    const auto icon = iconAt(run.program->pid());
    ASSERT_TRUE(icon) << "no icon";
    const auto client = desk().geometry(run.window);
    ASSERT_TRUE(client);

    // Hidden from the icon's menu.
    ASSERT_TRUE(chooseShow(*icon, run.program->pid())) << "no menu to hide the window with";
    ASSERT_TRUE(rig::waitUntil([&] { return !desk().isViewable(run.window); }, 3s)) << "the window did not go";

    // Another program's window over its place, given the focus with a click.
    rig::Program cover(r(), {"xlogo", "-geometry",
                             "300x300+" + std::to_string(client->x - 100) + "+" + std::to_string(client->y - 100)});
    const auto covering = desk().waitMapped(cover.pid(), 10s);
    ASSERT_TRUE(covering) << "no xlogo";
    const auto coverArea = desk().geometry(covering->window);
    ASSERT_TRUE(coverArea && coverArea->contains({client->x, client->y}) &&
                coverArea->contains({client->x + client->width - 1, client->y + client->height - 1}))
        << "xlogo does not cover the window's place";
    desk().click(coverArea->center());
    ASSERT_TRUE(rig::waitUntil([&] { return desk().activeWindow() == covering->window; }, 3s))
        << "xlogo did not take the focus";
    std::this_thread::sleep_for(300ms);  // a person's pause before the next move

    // Show, from the icon's menu: back, on top, with the focus.
    ASSERT_TRUE(chooseShow(*icon, run.program->pid())) << "no menu to show the window with";
    EXPECT_TRUE(rig::waitUntil([&] { return desk().isViewable(run.window); }, 3s)) << "the window did not come back";
    EXPECT_TRUE(rig::waitUntil([&] { return desk().activeWindow() == run.window; }, 3s))
        << "the window came back without the focus";
    EXPECT_TRUE(grumpel::waitPortrait(r(), run.window, resting, 3s)) << "the window came back under xlogo";
    const auto stacking = desk().windowList(desk().root(), "_NET_CLIENT_LIST_STACKING");
    const auto at = [&](rig::WindowId w) { return std::find(stacking.begin(), stacking.end(), w) - stacking.begin(); };
    EXPECT_GT(at(run.window), at(covering->window)) << "stacked below xlogo";
    EXPECT_TRUE(run.program->running());
}

// The desks, Mutter's X11 rows only where the installed Mutter still is an
// X11 window manager: a row that cannot run would fail the suite.
std::vector<Desk> desks()
{
    std::vector<Desk> all = {
        {"MutterOnWaylandWithAnXEmbedTray", rig::WindowManager::MutterWayland, rig::Panel::Tint2},
        {"MutterOnWaylandWithAStatusNotifierHost", rig::WindowManager::MutterWayland, rig::Panel::Xfce4Panel},
        {"Xfwm4WithAStatusNotifierHost", rig::WindowManager::Xfwm4, rig::Panel::Xfce4Panel},
        {"Xfwm4FocusingNoNewWindowsWithAnXEmbedTray", rig::WindowManager::Xfwm4, rig::Panel::Tint2, false},
        {"Xfwm4FocusingNoNewWindowsWithAStatusNotifierHost", rig::WindowManager::Xfwm4, rig::Panel::Xfce4Panel, false},
    };
    if (rig::mutterOffersX11()) {
        all.push_back({"MutterWithAnXEmbedTray", rig::WindowManager::Mutter, rig::Panel::Tint2});
        all.push_back({"MutterWithAStatusNotifierHost", rig::WindowManager::Mutter, rig::Panel::Xfce4Panel});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Desks, ShowFromTheIcon, ::testing::ValuesIn(desks()),
                         [](const ::testing::TestParamInfo<Desk>& info) { return std::string(info.param.name); });
