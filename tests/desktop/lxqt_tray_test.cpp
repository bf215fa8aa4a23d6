// Grumpel's icon on LXQt's panel, a StatusNotifierItem host on openbox that
// draws the icon's menu by itself, from the menu the program exports over
// D-Bus, and opens it when the right button comes up: the icon with the
// program's face, the quote menu on the release and not on the press, the
// commands behind its items, and left and middle clicks that open nothing.
#include "grumpel/suite.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using rig::Clock;

namespace {

class LxqtTray : public grumpel::RigSuite {
protected:
    static void SetUpTestSuite() { startRig({.sessionBus = true, .panelKind = rig::Panel::LxqtPanel}); }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RigSuite::SetUp());
        run_ = grumpel::start(r());
        ASSERT_TRUE(run_.window);
        ASSERT_TRUE(rig::waitUntil([&] { return (icon_ = iconArea()) && icon_->width >= 16; }, 10s))
            << "no icon on the panel";
        desk().waitStable(*icon_, 150ms, 3s);
        icon_ = iconArea();
        ASSERT_TRUE(icon_);
    }

    // Where the panel draws the program's item: it draws nothing else (the
    // rig's panel has the status notifier alone).
    std::optional<rig::Rect> iconArea()
    {
        const auto panel = desk().panelWindow();
        const auto area = panel ? desk().geometry(*panel) : std::nullopt;
        if (!area)
            return std::nullopt;
        const QImage shot = desk().grab(*area);
        const QRgb background = shot.pixel(shot.width() - 1, shot.height() - 1);
        int left = shot.width(), top = shot.height(), right = -1, bottom = -1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) != background) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        if (right < 0)
            return std::nullopt;
        return rig::Rect{area->x + left, area->y + top, right - left + 1, bottom - top + 1};
    }

    // The host's menu: a popup menu window of the panel's process, as tall as
    // the quote menu.
    std::optional<rig::MappedWindow> waitHostMenu(rig::TimePoint since, rig::Millis timeout = 3s)
    {
        const auto panel = desk().panelWindow();
        const auto host = panel ? desk().pidOf(*panel) : std::nullopt;
        auto menu = desk().waitMapped(
            [&](rig::WindowId w) {
                const auto g = desk().geometry(w);
                return host && desk().isOverrideRedirect(w) && desk().pidOf(w) == host && g && g->height >= 150;
            },
            timeout, since);
        if (menu)
            desk().waitStable(*desk().geometry(menu->window), 150ms, 2s);
        return menu;
    }

    grumpel::Running run_;
    std::optional<rig::Rect> icon_;
};

}  // namespace

// The item is the program's face, as the panel draws an icon of the size it
// shows: the program's icon scaled so, smoothly, on the panel's background.
TEST_F(LxqtTray, TheIconIsTheProgramsFace)
{
    const QImage drawn = desk().grab(*icon_);
    const QImage icon = rig::loadImage(grumpel::source("resources/icons/MAINICON.ico"));
    ASSERT_FALSE(icon.isNull());
    // The icon's box: the drawn part is its picture less its transparent edge.
    const int side = std::max(drawn.width(), drawn.height());
    QImage expected(side, side, QImage::Format_RGB32);
    const QImage panelShot = desk().grab(*desk().geometry(*desk().panelWindow()));
    expected.fill(panelShot.pixel(panelShot.width() - 1, panelShot.height() - 1));
    {
        QPainter p(&expected);
        p.drawImage(0, 0, icon.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    // Where in that box the drawn part lies, and how far it is from it.
    double best = 1e9;
    for (int dy = 0; dy + drawn.height() <= side; ++dy)
        for (int dx = 0; dx + drawn.width() <= side; ++dx) {
            double sum = 0;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x) {
                    const QRgb a = drawn.pixel(x, y), b = expected.pixel(x + dx, y + dy);
                    sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
                }
            best = std::min(best, sum / (3.0 * drawn.width() * drawn.height()));
        }
    if (best > 8)
        rig::save(drawn, "lxqt-icon-drawn"), rig::save(expected, "lxqt-icon-expected");
    EXPECT_LE(best, 8.0) << "the panel draws something else than the program's icon (mean difference " << best << ")";
}

// The quote menu opens when the right button comes up over the item, not
// while it is held down, and its items run the program's commands: a line
// heard, Show hiding the window and bringing it back.
TEST_F(LxqtTray, TheHostsMenuOpensOnTheReleaseAndItsItemsRunTheCommands)
{
    ASSERT_TRUE(r().recorder().waitSilence(run_.mapped, 300ms, 15s)) << "the greeting did not end";
    auto open = [&]() -> std::optional<rig::MappedWindow> {
        desk().movePointer(icon_->center());
        desk().press(3);
        const auto pressed = Clock::now();
        const bool early = waitHostMenu(pressed, 500ms).has_value();
        EXPECT_FALSE(early) << "the menu opened while the button was held down";
        const auto released = Clock::now();
        desk().release(3);
        return early ? std::nullopt : waitHostMenu(released);
    };
    auto menu = open();
    ASSERT_TRUE(menu) << "no menu on the release";
    const auto chosen = Clock::now();
    grumpel::choose(r(), {"KickAss", "KickAss2"});
    EXPECT_TRUE(desk().waitUnmapped(menu->window, 3s, menu->mapped)) << "the host's menu stayed open";
    EXPECT_GT(grumpel::clipScore(r(), "KICKASS2", chosen, 3000ms), 0.9) << "the line chosen was not heard";

    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "Show again" : "Show");
        menu = open();
        ASSERT_TRUE(menu) << "no menu";
        grumpel::choose(r(), {"Show"});
        EXPECT_TRUE(rig::waitUntil([&] { return desk().isViewable(run_.window) == shown; }, 3s))
            << (shown ? "the window did not come back" : "the window did not go");
    }
    EXPECT_TRUE(run_.program->running());
    // Taken in by the host, the item stayed all along, and the program said
    // nothing.
    EXPECT_EQ(run_.program->stderrText(), "");
}

TEST_F(LxqtTray, LeftAndMiddleClicksOnTheItemOpenNothing)
{
    for (const auto& click : grumpel::clicksThatOpenNothing()) {
        SCOPED_TRACE(click.name);
        const auto t = Clock::now();
        click.act(desk(), icon_->center());
        EXPECT_FALSE(waitHostMenu(t, 800ms)) << "the host opened the menu";
        EXPECT_FALSE(grumpel::waitPopup(r(), run_.program->pid(), t, 200ms)) << "the program opened a popup";
        EXPECT_TRUE(desk().isViewable(run_.window));
    }
    EXPECT_TRUE(run_.program->running());
}
