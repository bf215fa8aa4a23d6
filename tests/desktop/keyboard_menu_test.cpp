// The quote menu from the keyboard: the Menu key or Shift+F10 over the main
// window, which has the focus, opens it at the top-left corner of the
// window's client area, and it is worked with the arrows, Enter and Escape
// as when the mouse opened it, on openbox and on GNOME as it runs now (Mutter
// the Wayland compositor, the keys coming through it to Grumpel on
// Xwayland). While a waiting line holds the program, the key waits its turn
// like a click.
#include "grumpel/suite.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using rig::Clock;

namespace {

template <rig::WindowManager Wm>
class KeyboardMenuOn : public grumpel::RigSuite {
protected:
    static void SetUpTestSuite() { startRig({.wm = Wm}); }

    // Gives the main window the focus, as a click on its title would.
    void focusMain(const grumpel::Running& run)
    {
        desk().activate(run.window);
        ASSERT_TRUE(rig::waitUntil([&] { return desk().activeWindow() == run.window; }, 3s))
            << "the main window did not take the focus";
    }

    // Presses the key and waits for the program's menu.
    std::optional<rig::MappedWindow> openWith(const grumpel::Running& run, const std::string& key,
                                              rig::Millis timeout = 3s)
    {
        const auto pressed = Clock::now();
        desk().key(key);
        return grumpel::waitMenu(r(), run, pressed, timeout);
    }

    void menuKeyAndShiftF10OpenItAtTheClientAreasCorner();
};

using KeyboardMenu = KeyboardMenuOn<rig::WindowManager::Openbox>;
using KeyboardMenuUnderMutterOnWayland = KeyboardMenuOn<rig::WindowManager::MutterWayland>;

}  // namespace

template <rig::WindowManager Wm>
void KeyboardMenuOn<Wm>::menuKeyAndShiftF10OpenItAtTheClientAreasCorner()
{
    auto run = grumpel::start(r());
    ASSERT_TRUE(run.window);
    const auto client = desk().geometry(run.window);
    ASSERT_TRUE(client);
    ASSERT_TRUE(r().recorder().waitSilence(run.mapped, 300ms, 15s)) << "the greeting did not end";
    struct Case {
        const char* key;
        std::vector<std::string> line;  // chosen with the arrows and Enter
        const char* clip;
    };
    const Case cases[] = {
        {"Menu", {"KickAss", "KickAss1"}, "KICKASS1"},
        {"shift+F10", {"KickAss", "KickAss3"}, "KICKASS3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_NO_FATAL_FAILURE(focusMain(run));
        const auto menu = openWith(run, c.key);
        ASSERT_TRUE(menu) << "no menu";
        const auto at = desk().geometry(menu->window);
        ASSERT_TRUE(at);
        EXPECT_EQ((rig::Point{at->x, at->y}), (rig::Point{client->x, client->y}))
            << "not at the top-left corner of the client area";
        // Escape closes it, and nothing is played.
        const auto escaped = Clock::now();
        desk().key("Escape");
        EXPECT_TRUE(desk().waitUnmapped(menu->window, 2s, menu->mapped)) << "Escape left the menu open";
        EXPECT_FALSE(r().recorder().waitSoundAfter(escaped, 700ms)) << "something played";

        ASSERT_NO_FATAL_FAILURE(focusMain(run));
        const auto again = openWith(run, c.key);
        ASSERT_TRUE(again) << "no menu the second time";
        const auto chosen = Clock::now();
        grumpel::choose(r(), c.line);
        EXPECT_TRUE(desk().waitUnmapped(again->window, 2s, again->mapped));
        EXPECT_GT(grumpel::clipScore(r(), c.clip, chosen, 2500ms), 0.9) << "the line chosen was not heard";
    }
}

TEST_F(KeyboardMenu, TheMenuKeyAndShiftF10OpenItAtTheClientAreasCorner)
{
    menuKeyAndShiftF10OpenItAtTheClientAreasCorner();
}

TEST_F(KeyboardMenuUnderMutterOnWayland, TheMenuKeyAndShiftF10OpenItAtTheClientAreasCorner)
{
    menuKeyAndShiftF10OpenItAtTheClientAreasCorner();
}

// The key pressed while "Ow, That Hurts..." (1.72 s) holds the program opens
// the menu once the line has played, not before.
TEST_F(KeyboardMenu, TheKeyWaitsWhileAWaitingLineHoldsTheProgram)
{
    auto run = grumpel::start(r());
    ASSERT_TRUE(run.window);
    ASSERT_TRUE(r().recorder().waitSilence(run.mapped, 300ms, 15s)) << "the greeting did not end";
    ASSERT_NO_FATAL_FAILURE(focusMain(run));
    const auto menu = openWith(run, "Menu");
    ASSERT_TRUE(menu);
    const auto before = Clock::now();
    grumpel::choose(r(), {"Comebacks", "Ow, That Hurts..."});
    desk().sync();
    const auto chosen = Clock::now();
    ASSERT_TRUE(grumpel::waitPortrait(r(), run.window, grumpel::portrait("SHOUTING"), 1500ms)) << "no shouting face";
    std::this_thread::sleep_until(chosen + 300ms);
    const auto later = openWith(run, "Menu", 5s);
    ASSERT_TRUE(later) << "the key pressed during the line was lost";
    const double length = grumpel::clip("BUTTLICK").seconds();
    EXPECT_GE(rig::seconds(later->mapped - before), length - 0.05) << "the menu opened while the line held the program";
    desk().key("Escape");
}
