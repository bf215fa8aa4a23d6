// Grumpel under the window managers of the big desktops, which read the
// program's hints more strictly than openbox: Mutter (GNOME) and KWin (KDE),
// each beside the test panel. Mutter as GNOME runs it now, the Wayland
// compositor with Grumpel on its Xwayland, and as an X11 window manager
// where the installed Mutter still is one. Closing the window ends the
// program there too, and each frames and places the two windows as the
// program asks: what the window manager decided is read from outside, in
// the actions it allows (_NET_WM_ALLOWED_ACTIONS) and where it put the
// windows.
#include "grumpel/suite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <thread>

using namespace std::chrono_literals;
using rig::Clock;

namespace {

constexpr int kAboutWidth = 306, kAboutHeight = 135;

const char* nameOf(rig::WindowManager wm)
{
    switch (wm) {
    case rig::WindowManager::Mutter:
        return "mutter";
    case rig::WindowManager::MutterWayland:
        return "mutter-wayland";
    case rig::WindowManager::KWin:
        return "kwin";
    default:
        return "openbox";
    }
}

template <rig::WindowManager Wm>
class Under : public grumpel::RigSuite {
public:
    struct Way {
        const char* name;
        std::function<void(rig::WindowId)> close;
    };

    static void altF4(rig::WindowId)
    {
        // Alt held a moment before F4, as a person's hand does it.
        desk().keyPress("alt");
        std::this_thread::sleep_for(60ms);
        desk().key("F4");
        std::this_thread::sleep_for(60ms);
        desk().keyRelease("alt");
    }

    // What a taskbar's Close sends.
    static void taskbarClose(rig::WindowId w) { desk().close(w); }

    // The ways of an X11 desktop: the keys, and a taskbar's Close.
    static std::vector<Way> x11Ways() { return {{"Alt+F4", altF4}, {"_NET_CLOSE_WINDOW", taskbarClose}}; }

    // The close button, where GNOME's title bar has it: at its right end, as
    // wide as the bar is high.
    static void closeButton(rig::WindowId w)
    {
        const auto frame = grumpel::framed(r(), w);
        const auto extents = desk().frameExtents(w);
        ASSERT_TRUE(frame && extents && extents->top > 10) << "no title bar";
        desk().waitStable(*frame, 150ms, 2s);
        desk().click(frame->x + frame->width - extents->top / 2, frame->y + extents->top / 2);
    }

protected:
    static void SetUpTestSuite() { startRig({.wm = Wm}); }

    // Closing the window, as a person does it, ends the program with status
    // 0, and its icon leaves the panel.
    static void closingEndsTheProgram(const std::vector<Way>& ways)
    {
        for (const auto& way : ways) {
            SCOPED_TRACE(way.name);
            auto run = grumpel::start(r());
            ASSERT_TRUE(run.window);
            const auto icon = grumpel::waitIcon(r(), run.program->pid());
            ASSERT_TRUE(icon) << "no icon in the panel";
            ASSERT_TRUE(rig::waitUntil([&] { return desk().activeWindow() == run.window; }, 3s))
                << "the window did not get the focus";
            const auto asked = Clock::now();
            ASSERT_NO_FATAL_FAILURE(way.close(run.window));
            const auto status = run.program->waitExit(5s);
            ASSERT_TRUE(status) << nameOf(Wm) << " did not let the window be closed";
            EXPECT_EQ(*status, 0);
            EXPECT_TRUE(desk().waitUnmapped(icon->window, 3s, asked)) << "the icon stayed";
            EXPECT_FALSE(desk().trayIconOf(run.program->pid()));
        }
    }

    // The main window can be moved, resized and closed, but has no minimise
    // or maximise (where the window manager honours that); the About box
    // opens centred on the work area, can be moved and closed but not
    // resized, and keeps the keyboard when the main window is clicked, which
    // gets it back once the box is closed.
    static void framesAndPlacesTheWindowsAsAsked(bool honoursMinimiseAndMaximise)
    {
        auto run = grumpel::start(r());
        ASSERT_TRUE(run.window);
        const auto main = run.window;
        ASSERT_TRUE(rig::waitUntil([&] { return !desk().atoms(main, "_NET_WM_ALLOWED_ACTIONS").empty(); }, 3s));
        std::cout << "[" << nameOf(Wm) << "] main window allows:";
        for (const auto& a : desk().atoms(main, "_NET_WM_ALLOWED_ACTIONS"))
            std::cout << " " << a;
        std::cout << "\n";
        for (const char* action : {"CLOSE", "MOVE", "RESIZE"})
            EXPECT_TRUE(grumpel::allows(r(), main, action)) << "the main window cannot " << action;
        if (honoursMinimiseAndMaximise) {
            for (const char* action : {"MINIMIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT"})
                EXPECT_FALSE(grumpel::allows(r(), main, action)) << "the main window can " << action;
        }
        const auto frame = grumpel::framed(r(), main);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->x, grumpel::kLeft);
        EXPECT_EQ(frame->y, grumpel::kTop);
        desk().waitStable(*frame, 200ms, 3s);
        rig::save(desk().grab(*frame), std::string(nameOf(Wm)) + "-main-window");

        const auto box = grumpel::openAbout(r(), run, desk().geometry(main)->center());
        ASSERT_TRUE(box);
        const auto w = box->window;
        std::cout << "[" << nameOf(Wm) << "] About box allows:";
        for (const auto& a : desk().atoms(w, "_NET_WM_ALLOWED_ACTIONS"))
            std::cout << " " << a;
        std::cout << "\n";
        for (const char* action : {"CLOSE", "MOVE"})
            EXPECT_TRUE(grumpel::allows(r(), w, action)) << "the About box cannot " << action;
        for (const char* action : {"RESIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT"})
            EXPECT_FALSE(grumpel::allows(r(), w, action)) << "the About box can " << action;
        const auto g = desk().geometry(w);
        const auto aboutFrame = grumpel::framed(r(), w);
        ASSERT_TRUE(g && aboutFrame);
        EXPECT_EQ(g->width, kAboutWidth);
        EXPECT_EQ(g->height, kAboutHeight);
        const auto area = desk().workArea();
        const auto off = grumpel::offCentre(*aboutFrame, area);
        std::cout << "[" << nameOf(Wm) << "] About frame " << aboutFrame->x << "," << aboutFrame->y << " "
                  << aboutFrame->width << "x" << aboutFrame->height << ", work area " << area.width << "x"
                  << area.height << ": centre off by " << off.x << "," << off.y << " px\n";
        EXPECT_LE(std::abs(off.x), 2.0);
        EXPECT_LE(std::abs(off.y), 2.0);
        desk().waitStable(*aboutFrame, 200ms, 3s);
        rig::save(desk().grab(*aboutFrame), std::string(nameOf(Wm)) + "-about-box");

        // Asked to resize, it keeps its size.
        desk().resize(w, kAboutWidth + 120, kAboutHeight + 60);
        EXPECT_TRUE(rig::holdsFor([&] {
            const auto g = desk().geometry(w);
            return g && g->width == kAboutWidth && g->height == kAboutHeight;
        }, 500ms)) << "the About box took another size";

        // Clicks on the main window leave the keyboard in the box.
        const auto boxKeepsTheFocus = [&] { return desk().activeWindow() == w; };
        desk().click(desk().geometry(main)->center(), 1);
        EXPECT_TRUE(rig::holdsFor(boxKeepsTheFocus, 300ms)) << "the main window took the focus at a click";
        grumpel::rightClick(r(), desk().geometry(main)->center());
        EXPECT_TRUE(rig::holdsFor(boxKeepsTheFocus, 300ms)) << "the main window took the focus at a right-click";
        const auto pressed = Clock::now();
        desk().key("Return");
        EXPECT_TRUE(desk().waitUnmapped(w, 3s, pressed)) << "Enter did not close the About box";
        EXPECT_TRUE(rig::waitUntil([&] { return desk().activeWindow() == main; }, 2s))
            << "the main window did not get the focus back";
        EXPECT_TRUE(run.program->running());
    }

};

using UnderMutter = Under<rig::WindowManager::Mutter>;
using UnderMutterOnWayland = Under<rig::WindowManager::MutterWayland>;
using UnderKWin = Under<rig::WindowManager::KWin>;

// A GNOME user on Wayland has no taskbar to close a window from: Alt+F4 or
// the title bar's button.
TEST_F(UnderMutterOnWayland, ClosingTheWindowEndsTheProgramAndTakesTheIconAway)
{
    closingEndsTheProgram({{"Alt+F4", altF4}, {"the close button", closeButton}});
}

TEST_F(UnderMutterOnWayland, FramesAndPlacesTheWindowsAsAsked) { framesAndPlacesTheWindowsAsAsked(true); }

TEST_F(UnderKWin, ClosingTheWindowEndsTheProgramAndTakesTheIconAway)
{
    closingEndsTheProgram(x11Ways());
}

// KWin offers minimising and maximising whatever the hints say: it reads
// only the close, move and resize actions from them.
TEST_F(UnderKWin, FramesAndPlacesTheWindowsAsAsked) { framesAndPlacesTheWindowsAsAsked(false); }

// Mutter as an X11 window manager, where the installed one still is one:
// registered only there, as a test that cannot run would fail the suite.
class UnderMutterClosing : public UnderMutter {
    void TestBody() override { closingEndsTheProgram(x11Ways()); }
};
class UnderMutterFraming : public UnderMutter {
    void TestBody() override { framesAndPlacesTheWindowsAsAsked(true); }
};

const bool underMutterOnX11 = [] {
    if (rig::mutterOffersX11()) {
        ::testing::RegisterTest("UnderMutter", "ClosingTheWindowEndsTheProgramAndTakesTheIconAway", nullptr, nullptr,
                                __FILE__, __LINE__, []() -> UnderMutter* { return new UnderMutterClosing; });
        ::testing::RegisterTest("UnderMutter", "FramesAndPlacesTheWindowsAsAsked", nullptr, nullptr, __FILE__,
                                __LINE__, []() -> UnderMutter* { return new UnderMutterFraming; });
    }
    return true;
}();

}  // namespace
