// A screen that changes its size while the program runs, as when a person
// chooses a lower resolution: openbox leaves a window where it was, mostly
// off the screen (and one wholly off with a sliver on it), and the program
// moves each of its windows that no longer lies wholly on the screen just
// enough to do so, as it places its window on a small screen as it starts.
// KWin keeps windows on the screen itself, and may put them back where they
// were when the screen grows again: there the window must end on the smaller
// screen and come to rest, whichever of the two moved it. Xvfb's screen has
// one size: the rig runs Xephyr, whose RandR changes it as xrandr asks.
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

template <rig::WindowManager Wm>
class ScreenSize : public grumpel::RigSuite {
protected:
    static void SetUpTestSuite() { startRig({.sound = false, .resizableScreen = true, .wm = Wm}); }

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

    static void shrinkingScreen(bool windowManagerMovesIt);

    // The main window put by a person partly off the screen's right edge, at
    // 1230, 300.
    static bool putPartlyOff(const grumpel::Running& run)
    {
        desk().moveTo(run.window, 1230, 300);
        if (!rig::waitUntil([&] {
                const auto frame = grumpel::framed(r(), run.window);
                return frame && frame->x == 1230 && frame->y == 300;
            }, 3s))
            return false;
        // The program has heard where its window went once it has taken a
        // click made after: its menu, opened and closed.
        const auto menu = grumpel::openMenuAt(r(), run, {1250, 350});
        if (!menu)
            return false;
        desk().key("Escape");
        return desk().waitUnmapped(menu->window, 3s, menu->mapped).has_value();
    }
};

}  // namespace

// 1280 x 1024 to 640 x 480, with the main window at its place, with the
// About box open in the middle of the screen, and with the main window put
// by a person partly off the screen's right edge: the window comes to lie
// in the work area with its size, still drawn; where the window manager
// leaves it to the program, just enough (against the work area's right edge
// and, where it was below it, its bottom). Back at 1280 x 1024, it stays
// there; where the window manager moves it itself (`windowManagerMovesIt`),
// it comes to rest there or back where it was.
template <rig::WindowManager Wm>
void ScreenSize<Wm>::shrinkingScreen(bool windowManagerMovesIt)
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
             return putPartlyOff(run) ? std::optional(run.window) : std::nullopt;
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
        if (!windowManagerMovesIt) {
            // Just enough: against the edge it went past, and where it did
            // not go past one, where it was.
            EXPECT_EQ(after->x, area.x + area.width - before->width) << *after;
            EXPECT_EQ(after->y, std::min(before->y, area.y + area.height - before->height)) << *after;
        }
        EXPECT_TRUE(desk().isViewable(*window));
        if (*window == run.window) {
            EXPECT_TRUE(grumpel::waitPortrait(r(), run.window, grumpel::portrait("RESTING"), 3s))
                << "the face is not drawn whole where the window went";
        }

        r().setScreenSize(1280, 1024);
        workAreaOfScreen(1280, 1024);
        if (windowManagerMovesIt) {
            // Where it comes to rest, for 300 ms in a row.
            std::optional<rig::Rect> rest;
            EXPECT_TRUE(rig::waitUntil([&] {
                const auto now = grumpel::framed(r(), *window);
                const bool same = now && rest && *now == *rest;
                rest = now;
                return same && rig::holdsFor([&] { return grumpel::framed(r(), *window) == rest; }, 300ms);
            }, 5s)) << "the window did not come to rest once the screen grew";
            // Where the window was on the larger screen, or where it went on
            // the smaller one.
            EXPECT_TRUE(rest == before || rest == after)
                << (rest ? *rest : rig::Rect{}) << ", not " << *before << " nor " << *after;
        } else {
            EXPECT_TRUE(rig::holdsFor([&] { return grumpel::framed(r(), *window) == after; }, 300ms))
                << "the window moved as the screen grew";
        }
        EXPECT_TRUE(run.program->running());
    }
}

using ScreenSizeUnderOpenbox = ScreenSize<rig::WindowManager::Openbox>;
using ScreenSizeUnderKWin = ScreenSize<rig::WindowManager::KWin>;

TEST_F(ScreenSizeUnderOpenbox, AWindowTheSmallerScreenLeavesOffIsMovedJustEnoughToLieWhollyOnIt)
{
    shrinkingScreen(false);
}

TEST_F(ScreenSizeUnderKWin, AWindowTheSmallerScreenLeavesOffEndsWhollyOnItAndComesToRest)
{
    shrinkingScreen(true);
}

// A window a person put partly off the screen stays there where the change
// shows no less of it: the screen made shorter below it.
TEST_F(ScreenSizeUnderOpenbox, AWindowPartlyOffStaysWhereTheChangeShowsNoLessOfIt)
{
    r().setScreenSize(1280, 1024);
    workAreaOfScreen(1280, 1024);
    auto run = grumpel::start(r());
    ASSERT_TRUE(run.window);
    ASSERT_TRUE(putPartlyOff(run)) << "the window is not where it is to be";
    const auto before = grumpel::framed(r(), run.window);
    ASSERT_TRUE(before);
    r().setScreenSize(1280, 800);
    ASSERT_GT(workAreaOfScreen(1280, 800).height, before->y + before->height);
    EXPECT_TRUE(rig::holdsFor([&] { return grumpel::framed(r(), run.window) == before; }, 500ms))
        << "the window moved";
    EXPECT_TRUE(run.program->running());
}
