// A screen that changes its size while the program runs, as when a person
// chooses a lower resolution: openbox leaves a window where it was, mostly
// off the screen (and one wholly off with a sliver on it), and the program
// moves each of its windows that no longer lies wholly on the screen just
// enough to do so, as it places its window on a small screen as it starts.
// Xvfb's screen has one size: the rig runs Xephyr, whose RandR changes it as
// xrandr asks.
#include "grumpel/suite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

using namespace std::chrono_literals;
using rig::Clock;

namespace rig {
std::ostream& operator<<(std::ostream& out, const Rect& r)
{
    return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}
}  // namespace rig

namespace {

bool inside(const rig::Rect& inner, const rig::Rect& outer)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

class ScreenSize : public grumpel::RigSuite {
protected:
    static void SetUpTestSuite() { startRig({.sound = false, .resizableScreen = true}); }

    // Waits until the desktop has taken in a screen of that size, the panel
    // along its bottom and the window manager's work area the rest of it;
    // returns that area.
    static rig::Rect workAreaOfScreen(int width, int height)
    {
        std::optional<rig::Rect> bar;
        rig::Rect area;
        EXPECT_TRUE(rig::waitUntil([&] {
            const auto panel = desk().panelWindow();
            bar = panel ? desk().geometry(*panel) : std::nullopt;
            area = desk().workArea();
            return bar && *bar == rig::Rect{0, height - bar->height, width, bar->height} &&
                   area == rig::Rect{0, 0, width, height - bar->height};
        }, 5s)) << "the panel is at " << (bar ? *bar : rig::Rect{}) << ", the work area " << area;
        return area;
    }
};

}  // namespace

// 1280 x 1024 to 640 x 480, with the main window at its place, with the
// About box open in the middle of the screen, and with the main window put
// by a person partly off the screen's right edge: the window comes to lie
// in the work area, against its right edge and, where it was below it, its
// bottom, with its size, still drawn. Back at 1280 x 1024, it stays there.
TEST_F(ScreenSize, AWindowTheSmallerScreenLeavesOffIsMovedJustEnoughToLieWhollyOnIt)
{
    struct Case {
        const char* name;
        // The window to follow, made ready on the program's main window.
        std::function<std::optional<rig::WindowId>(const grumpel::Running&)> window;
    };
    const Case cases[] = {
        {"the main window", [](const grumpel::Running& run) { return std::optional(run.window); }},
        {"the About box", [](const grumpel::Running& run) -> std::optional<rig::WindowId> {
             const auto box = grumpel::openAbout(r(), run, desk().geometry(run.window)->center());
             return box ? std::optional(box->window) : std::nullopt;
         }},
        {"the main window partly off the screen", [](const grumpel::Running& run) -> std::optional<rig::WindowId> {
             desk().moveTo(run.window, 1230, 300);
             if (!rig::waitUntil([&] {
                     const auto frame = grumpel::framed(r(), run.window);
                     return frame && frame->x == 1230 && frame->y == 300;
                 }, 3s))
                 return std::nullopt;
             // The program has heard where its window went once it has
             // taken a click made after: its menu, opened and closed.
             const auto menu = grumpel::openMenuAt(r(), run, {1250, 350});
             if (!menu)
                 return std::nullopt;
             desk().key("Escape");
             if (!desk().waitUnmapped(menu->window, 3s, menu->mapped))
                 return std::nullopt;
             return run.window;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r().setScreenSize(1280, 1024);
        workAreaOfScreen(1280, 1024);
        auto run = grumpel::start(r());
        ASSERT_TRUE(run.window);
        const auto window = c.window(run);
        ASSERT_TRUE(window) << "the window is not where it is to be";
        std::optional<rig::Rect> before;
        ASSERT_TRUE(rig::waitUntil([&] { return (before = grumpel::framed(r(), *window)).has_value(); }, 3s));
        ASSERT_GT(before->x + before->width, 640) << "the window would lie on the smaller screen already";

        r().setScreenSize(640, 480);
        const rig::Rect area = workAreaOfScreen(640, 480);
        std::optional<rig::Rect> after;
        EXPECT_TRUE(rig::waitUntil([&] {
            after = grumpel::framed(r(), *window);
            return after && inside(*after, area);
        }, 3s)) << "the window is at " << (after ? *after : rig::Rect{}) << ", the work area " << area;
        ASSERT_TRUE(after);
        EXPECT_EQ(after->width, before->width);
        EXPECT_EQ(after->height, before->height);
        // Just enough: against the edge it went past, and where it did not
        // go past one, where it was.
        EXPECT_EQ(after->x, area.x + area.width - before->width) << *after;
        EXPECT_EQ(after->y, std::min(before->y, area.y + area.height - before->height)) << *after;
        EXPECT_TRUE(desk().isViewable(*window));
        if (*window == run.window) {
            EXPECT_TRUE(grumpel::waitPortrait(r(), run.window, grumpel::portrait("RESTING"), 3s))
                << "the face is not drawn whole where the window went";
        }

        r().setScreenSize(1280, 1024);
        workAreaOfScreen(1280, 1024);
        EXPECT_TRUE(rig::holdsFor([&] { return grumpel::framed(r(), *window) == after; }, 300ms))
            << "the window moved as the screen grew";
        EXPECT_TRUE(run.program->running());
    }
}
