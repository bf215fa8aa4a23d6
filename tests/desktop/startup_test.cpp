// Grumpel as it starts: the main window where it belongs, with its caption,
// class, button hints and taskbar entry with its icon; the greeting on the
// sound server; the resting portrait drawn unscaled in the middle of the
// window; the shouting face after a double-click; the window's hint where
// the pointer rests; and how it behaves after an error at start-up, without
// a sound server or without a display.
#include "grumpel/suite.h"
#include "testkit/screen_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using rig::Millis;

namespace {

// _MOTIF_WM_HINTS fields and bits.
constexpr unsigned long kHintFunctions = 1UL << 0, kHintDecorations = 1UL << 1;
constexpr unsigned long kFuncAll = 1UL << 0, kFuncResize = 1UL << 1, kFuncMove = 1UL << 2,
                        kFuncMinimize = 1UL << 3, kFuncMaximize = 1UL << 4, kFuncClose = 1UL << 5;
constexpr unsigned long kDecorAll = 1UL << 0, kDecorMenu = 1UL << 4, kDecorMinimize = 1UL << 5,
                        kDecorMaximize = 1UL << 6;

int lineCount(const std::string& text)
{
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    if (!text.empty() && text.back() != '\n')
        ++lines;
    return lines;
}

double ms(rig::Clock::duration d) { return rig::seconds(d) * 1000.0; }

class StartupTest : public grumpel::RigSuite {
protected:
    void TearDown() override
    {
        RigSuite::TearDown();
        if (run_.program && run_.program->running())
            run_.program->kill();
        run_ = {};
    }

    // Starts Grumpel and waits until its client area shows the program's
    // drawing and has stopped changing.
    void startGrumpel()
    {
        run_ = grumpel::start(*rig_);
        ASSERT_TRUE(run_.window);
        ASSERT_TRUE(rig::waitUntil([&] { return client().width == grumpel::kClientWidth; }, 5s));
        ASSERT_TRUE(rig_->desktop().waitStable(client(), 300ms, 5s));
    }

    rig::Rect client() { return rig_->desktop().geometry(run_.window).value_or(rig::Rect{}); }

    grumpel::Running run_;
};

TEST_F(StartupTest, MainWindowOpensInPlaceWithCaptionClassHintsAndTaskbarEntry)
{
    startGrumpel();
    auto& desk = rig_->desktop();
    const auto w = run_.window;

    EXPECT_TRUE(desk.isViewable(w));
    auto frame = desk.frameGeometry(w);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->x, grumpel::kLeft);
    EXPECT_EQ(frame->y, grumpel::kTop);
    const auto inside = client();
    EXPECT_EQ(inside.width, grumpel::kClientWidth);
    EXPECT_EQ(inside.height, grumpel::kClientHeight);
    if (auto extents = desk.frameExtents(w)) {
        EXPECT_EQ(inside.x, frame->x + extents->left);
        EXPECT_EQ(inside.y, frame->y + extents->top);
    }

    rig::save(desk.grab(), "startup-screen");

    EXPECT_EQ(desk.title(w), "Grumpel Says...");
    EXPECT_EQ(desk.wmClass(w).second, "Grumpel");

    // No system menu, minimise or maximise button: the hints ask for none of
    // them. The close action stays, and with it moving and resizing the
    // sizeable window: window managers that honour the hints' actions
    // (Mutter, KWin) would otherwise refuse Alt+F4 and a taskbar's Close,
    // and closing the window is one of the program's two ways to end. The
    // hints have no close button apart from the action, so where a window
    // manager draws one from it, the window has a close button.
    const auto hints = grumpel::cardinals(*rig_, w, "_MOTIF_WM_HINTS");
    ASSERT_GE(hints.size(), 3u) << "no _MOTIF_WM_HINTS on the main window";
    const unsigned long flags = hints[0], functions = hints[1], decorations = hints[2];
    std::cout << "[startup] _MOTIF_WM_HINTS flags 0x" << std::hex << flags << " functions 0x" << functions
              << " decorations 0x" << decorations << std::dec << "\n";
    ASSERT_TRUE(flags & kHintFunctions) << "the functions field is not in force";
    EXPECT_FALSE(functions & kFuncAll) << "ALL inverts the meaning of the other bits";
    EXPECT_FALSE(functions & kFuncMinimize);
    EXPECT_FALSE(functions & kFuncMaximize);
    EXPECT_TRUE(functions & kFuncClose) << "the window manager would refuse to close the window";
    EXPECT_TRUE(functions & kFuncMove);
    EXPECT_TRUE(functions & kFuncResize) << "the window is sizeable";
    if (flags & kHintDecorations) {
        EXPECT_FALSE(decorations & kDecorAll);
        EXPECT_FALSE(decorations & kDecorMenu);
        EXPECT_FALSE(decorations & kDecorMinimize);
        EXPECT_FALSE(decorations & kDecorMaximize);
    }

    // The taskbar lists it, with its icon.
    bool listed = false;
    ASSERT_TRUE(rig::waitUntil([&] {
        for (const auto& task : desk.taskbar())
            if (task.window == w)
                listed = task.title == "Grumpel Says...";
        return listed;
    }, 3s)) << "not in the taskbar under its caption";
    // _NET_WM_ICON: width, height, then that many ARGB pixels: the
    // program's icon, pixel for pixel where it is not wholly transparent.
    EXPECT_TRUE(desk.hasProperty(w, "_NET_WM_ICON"));
    const auto icon = grumpel::cardinals(*rig_, w, "_NET_WM_ICON");
    ASSERT_GE(icon.size(), 2u) << "no window icon";
    const unsigned long iw = icon[0], ih = icon[1];
    const QImage own = grumpel::icon();
    EXPECT_EQ(iw, unsigned(own.width()));
    EXPECT_EQ(ih, unsigned(own.height()));
    if (iw == unsigned(own.width()) && ih == unsigned(own.height())) {
        ASSERT_GE(icon.size(), 2 + iw * ih);
        long differ = 0;
        for (unsigned long i = 0; i < iw * ih; ++i) {
            const QRgb want = own.pixel(int(i % iw), int(i / iw));
            const unsigned long got = icon[2 + i] & 0xffffffffUL;
            differ += qAlpha(want) == 0 ? (got >> 24) != 0 : got != want;
        }
        EXPECT_EQ(differ, 0) << "pixels of the window's icon that are not the program's icon's";
    }

    // The taskbar draws it in the task's button, which tint2 names on the
    // window: inside the button's 1 px border and 2 px padding (the rig's
    // tint2rc), a square as tall as what is left, on the button's colour,
    // scaled by tint2 (imlib2) from the window's icon.
    const auto button = grumpel::taskButton(*rig_, w);
    ASSERT_TRUE(button) << "tint2 gave the window no _NET_WM_ICON_GEOMETRY";
    constexpr int kInset = 3;
    const rig::Rect iconArea{button->x + kInset, button->y + kInset, button->height - 2 * kInset,
                             button->height - 2 * kInset};
    QImage shown;
    grumpel::IconDifference d;
    const bool drawn = rig::waitUntil([&] {
        const QImage task = desk.grab(*button);
        shown = task.copy(kInset, kInset, iconArea.width, iconArea.height);
        return grumpel::showsIcon(shown, task.pixel(1, 1), grumpel::IconScaling::Straight, &d);
    }, 3s, 50ms);
    rig::save(shown, "startup-task-icon");
    std::cout << "[startup] task icon " << iconArea.width << "x" << iconArea.height
              << " against the program's: worst pixel " << d.worstPixel << ", worst block " << d.worstBlock << "\n";
    EXPECT_TRUE(drawn) << "the taskbar shows another picture than the program's icon (startup-task-icon.png): a "
                          "pixel differs by "
                       << d.worstPixel << ", a block by " << d.worstBlock << " on average";
}

TEST_F(StartupTest, GreetingReachesTheSoundServerAsTheWindowOpens)
{
    auto& rec = rig_->recorder();
    startGrumpel();
    const auto exec = run_.program->execTime();

    auto first = rec.waitSoundAfter(exec, 10s);
    ASSERT_TRUE(first) << "no sound at all after the start; stderr: " << run_.program->stderrText();
    ASSERT_TRUE(rec.waitSilence(exec, 500ms, 15s));

    const double viewableMs = ms(run_.mapped - exec);
    const double soundMs = ms(*first - exec);
    std::cout << "[startup] exec -> window viewable " << viewableMs << " ms, exec -> first greeting sound "
              << soundMs << " ms\n";
    RecordProperty("exec_to_viewable_ms", std::to_string(viewableMs));
    RecordProperty("exec_to_first_sound_ms", std::to_string(soundMs));
    EXPECT_LE(*first - run_.mapped, 300ms) << "the greeting should start while the window opens, not after";

    const auto spans = rec.soundSpans(exec - 50ms, exec + 10s);
    ASSERT_FALSE(spans.empty());
    const double length = rig::seconds(spans.back().end - spans.front().start);
    std::cout << "[startup] greeting: " << spans.size() << " span(s), " << length << " s from first start to last end\n";
    EXPECT_NEAR(length, 7.25, 0.25);

    // The sample clock places a stream's first samples when the sink took
    // them, which can be a little before exec plus the time to make them:
    // the clip is looked for from just before exec.
    auto match = grumpel::findSettled(rec, grumpel::clip("FOLLOW"), exec - 50ms, exec + 10s);
    ASSERT_TRUE(match);
    std::cout << "[startup] FOLLOW match score " << match->score << "\n";
    EXPECT_GT(match->score, 0.8) << "what played is not the greeting clip";
    EXPECT_LT(std::abs(ms(match->start - spans.front().start)), 100.0)
        << "the clip's placement and the first sound disagree";
}

TEST_F(StartupTest, RestingPortraitIsDrawnUnscaledInTheMiddleWhateverTheSize)
{
    startGrumpel();
    auto& desk = rig_->desktop();
    const QImage resting = grumpel::portrait("RESTING");
    ASSERT_EQ(resting.size(), QSize(90, 82));

    struct Size {
        int width, height;
        bool drag;  // by the frame's corner with the pointer, else through the window manager
        const char* shot;
    };
    const Size sizes[] = {
        {grumpel::kClientWidth, grumpel::kClientHeight, false, "startup-resting-104x89"},
        {200, 150, true, "startup-resting-200x150"},
        {171, 120, false, "startup-resting-171x120"},  // odd margins: the extra pixel goes to one side
    };
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.shot);
        const auto now = client();
        if (size.width != now.width || size.height != now.height) {
            if (size.drag)
                desk.dragResize(run_.window, size.width - now.width, size.height - now.height);
            else
                desk.resize(run_.window, size.width, size.height);
            ASSERT_TRUE(rig::waitUntil([&] {
                const auto g = client();
                return g.width == size.width && g.height == size.height;
            }, 5s)) << "now " << client().width << "x" << client().height;
            ASSERT_TRUE(desk.waitStable(client(), 300ms, 5s));
        }
        const auto area = client();
        const QImage shot = desk.grab(area);
        rig::save(shot, size.shot);
        ASSERT_EQ(shot.size(), QSize(size.width, size.height));

        auto at = rig::findImage(shot, resting);
        ASSERT_TRUE(at) << "the resting portrait is not on screen pixel for pixel";
        const int cx = (size.width - resting.width()) / 2, cy = (size.height - resting.height()) / 2;
        EXPECT_NEAR(at->x, cx, 1);
        EXPECT_NEAR(at->y, cy, 1);

        // Around it, one background colour that is not the portrait's black.
        const QRgb margin = shot.pixel(0, 0);
        EXPECT_NE(qRed(margin) + qGreen(margin) + qBlue(margin), 0) << "margins are black";
        long marginPixels = 0, marginOther = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const bool inPortrait = x >= at->x && x < at->x + resting.width() && y >= at->y &&
                                        y < at->y + resting.height();
                if (inPortrait)
                    continue;
                ++marginPixels;
                marginOther += (shot.pixel(x, y) & 0xffffff) != (margin & 0xffffff);
            }
        EXPECT_GT(marginPixels, 0);
        EXPECT_EQ(marginOther, 0) << "the margins are not all one colour";
    }
}

TEST_F(StartupTest, DoubleClickShowsTheShoutingFaceAndASecondChangesNothing)
{
    startGrumpel();
    auto& desk = rig_->desktop();
    const QImage resting = grumpel::portrait("RESTING");
    const QImage shouting = grumpel::portrait("SHOUTING");
    ASSERT_NE(rig::countDifferent(resting, shouting), 0);
    const auto area = client();
    const rig::Point portraitAt{(area.width - shouting.width()) / 2, (area.height - shouting.height()) / 2};

    const QImage before = desk.grab(area);
    rig::save(before, "startup-before-double-click");
    ASSERT_EQ(rig::findImage(before, resting), portraitAt);

    desk.doubleClick(area.x + area.width / 2, area.y + area.height / 2);
    ASSERT_TRUE(rig::waitUntil([&] { return rig::findImage(desk.grab(area), shouting).has_value(); }, 3s))
        << "no shouting face after a double-click on the portrait";
    ASSERT_TRUE(desk.waitStable(area, 300ms, 5s));
    const QImage first = desk.grab(area);
    rig::save(first, "startup-after-double-click");
    EXPECT_EQ(rig::findImage(first, shouting), portraitAt);
    EXPECT_FALSE(rig::findImage(first, resting));
    EXPECT_EQ(rig::countDifferent(first.copy(0, 0, 1, area.height), before.copy(0, 0, 1, area.height)), 0)
        << "the margin changed colour";

    desk.doubleClick(area.x + area.width / 2, area.y + area.height / 2);
    EXPECT_TRUE(rig::holdsFor([&] { return rig::countDifferent(first, desk.grab(area)) == 0; }, 600ms))
        << "a second double-click changed the window";
    rig::save(desk.grab(area), "startup-after-second-double-click");
    EXPECT_TRUE(run_.program->running());
}

// Resting the pointer on the window, over either face, brings up the
// window's hint, "Grumpel Says...", by the pointer: the pictures have none
// of their own and show their window's. It goes when the pointer leaves.
TEST_F(StartupTest, ThePointerRestingOnTheWindowShowsItsHintOverEitherFace)
{
    startGrumpel();
    auto& desk = rig_->desktop();
    const pid_t pid = run_.program->pid();
    const QFont font = screen_text::desktopFont(*rig_);
    const QString hint = "Grumpel Says...";
    const rig::Point away{client().x - 100, client().y + client().height + 100};  // the bare desktop

    struct Case {
        const char* face;
        rig::Point offset;  // in the client area
    };
    const Case cases[] = {{"RESTING", {30, 40}}, {"SHOUTING", {70, 30}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("over the ") + c.face + " portrait");
        const auto area = client();
        if (std::string(c.face) == "SHOUTING") {
            desk.doubleClick(area.x + area.width / 2, area.y + area.height / 2);
            desk.movePointer(away);  // off the window: no hint comes before the one asked for
            ASSERT_TRUE(grumpel::waitPortrait(*rig_, run_.window, grumpel::portrait("SHOUTING"), 3s))
                << "no shouting face after a double-click";
        }
        ASSERT_TRUE(grumpel::showsPortrait(*rig_, run_.window, grumpel::portrait(c.face)));
        const rig::Point p{area.x + c.offset.x, area.y + c.offset.y};
        const auto tip = grumpel::restForTooltip(*rig_, pid, p);
        ASSERT_TRUE(tip) << "no hint after resting on the window";
        const auto g = desk.geometry(tip->window);
        ASSERT_TRUE(g);
        const rig::Rect near{g->x - 40, g->y - 40, g->width + 80, g->height + 80};
        EXPECT_TRUE(near.contains(p)) << "the hint is at " << g->x << "," << g->y << ", the pointer at " << p.x << ","
                                      << p.y;
        const QImage picture = desk.grab(*g);
        const std::string shot = std::string("startup-hint-over-") + c.face;
        rig::save(picture, shot);
        // One line inside its frame, read exactly.
        const auto lines = screen_text::linesOf(picture, 2);
        ASSERT_EQ(lines.size(), 1u) << "lines of words in the hint (" << shot << ".png)";
        const int difference = screen_text::lineDifference(*rig_, picture, lines[0], hint, font);
        EXPECT_LE(difference, screen_text::kExact)
            << "the hint does not read \"" << hint.toStdString() << "\" (" << shot << ".png): a pixel differs by "
            << difference;

        const auto left = rig::Clock::now();
        desk.movePointer(away);
        EXPECT_TRUE(desk.waitUnmapped(tip->window, 3s, left)) << "the hint stayed after the pointer left";
    }
    EXPECT_TRUE(run_.program->running());
}

// An error that escapes start-up (here the main window's definition names a
// property it does not have) is shown in the application's error box; once it
// is closed the program ends, with status 0 as its entry returns. Nothing of
// the main window was made, and the greeting never started.
TEST_F(StartupTest, AnErrorEscapingStartUpIsShownThenTheProgramEndsWithStatusZero)
{
    auto& desk = rig_->desktop();
    rig::Program program(*rig_, {GRUMPEL_FAULTY_START_EXE});
    auto box = desk.waitMapped(program.pid(), 10s);
    ASSERT_TRUE(box) << "no window; stderr: " << program.stderrText();
    EXPECT_EQ(desk.title(box->window), "Grumpel") << "the box is captioned with the application's title";
    const auto g = desk.geometry(box->window);
    ASSERT_TRUE(g);
    ASSERT_TRUE(desk.waitStable(*g, 200ms, 3s));
    const QImage shot = desk.grab(*g);
    rig::save(shot, "startup-error-box");
    // Beside the error sign, the error with its line, read exactly.
    const QFont font = screen_text::desktopFont(*rig_);
    const auto read = grumpel::readErrorBox(shot);
    EXPECT_GT(read.signPixels, 100) << "no error sign";
    ASSERT_FALSE(read.lines.empty()) << "no words beside the error sign (see startup-error-box.png)";
    const int difference = screen_text::lineDifference(
        *rig_, read.beside, read.lines[0], "MainUnit.dfm:2: unknown property Colour of TForm1.", font);
    EXPECT_LE(difference, screen_text::kExact)
        << "the box does not give the error with its line (see startup-error-box.png): a pixel differs by "
        << difference;
    for (auto w : desk.windowsOfPid(program.pid()))
        EXPECT_NE(desk.title(w), "Grumpel Says...") << "the main window was made";
    EXPECT_FALSE(rig_->recorder().firstSoundAfter(program.execTime())) << "the greeting played";

    EXPECT_TRUE(rig::waitUntil([&] { return desk.activeWindow() == box->window; }, 3s)) << "the box has no focus";
    desk.key("Return");
    const auto status = program.waitExit(5s);
    ASSERT_TRUE(status) << "still running after the error box closed";
    EXPECT_EQ(*status, 0);
}

// A display name that cannot be reached: a number far above any server here,
// checked to have no socket.
std::string unusedDisplay()
{
    for (int n = 4097; n < 4200; ++n)
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)))
            return ":" + std::to_string(n);
    return ":4097";
}

TEST_F(StartupTest, WithoutADisplayItSaysSoInOneLineAndEndsWithStatusOne)
{
    struct Case {
        const char* name;
        std::string display;  // empty: DISPLAY is not set at all
        std::string mentions;
        std::vector<std::string> arguments;  // the program reads none: Qt's own options must not act
    };
    const std::string missing = unusedDisplay();
    const Case cases[] = {
        {"unset", "", "DISPLAY", {}},
        {"unreachable", missing, missing, {}},
        {"unreachable, Qt told to draw off screen", missing, missing, {"-platform", "offscreen"}},
        {"unset, Qt told the rig's display", "", "DISPLAY", {"-display", rig_->display()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dir = rig_->dir() / (std::string("nodisplay-") + c.name);
        std::filesystem::create_directories(dir);
        rig::ProgramOptions options;
        options.unsetEnv = {"WAYLAND_DISPLAY"};
        if (c.display.empty())
            options.unsetEnv.push_back("DISPLAY");
        else
            options.setEnv["DISPLAY"] = c.display;
        options.workingDirectory = dir;
        options.logName = std::string("grumpel-nodisplay-") + c.name;
        std::vector<std::string> argv{grumpel::executable()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        rig::Program program(*rig_, argv, options);

        const auto status = program.waitExit(5s);
        ASSERT_TRUE(status) << "still running without a display";
        EXPECT_EQ(*status, 1) << (*status > 128 ? "ended by a signal" : "wrong exit status");
        const std::string err = program.stderrText();
        std::cout << "[startup] no display (" << c.name << "): status " << *status << ", stderr: " << err;
        EXPECT_EQ(lineCount(err), 1) << err;
        EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
        EXPECT_NE(err.find("display"), std::string::npos) << err;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            EXPECT_EQ(entry.path().filename().string().rfind("core", 0), std::string::npos)
                << "core file " << entry.path();
        EXPECT_TRUE(rig_->desktop().windowsOfPid(program.pid()).empty());
    }
}

// Without a sound server the program still runs, and says so once.
TEST(StartupWithoutSound, StartsShowsItsWindowAndSaysOnceThatSoundIsOff)
{
    rig::Rig r(rig::RigOptions{.sound = false});
    auto run = grumpel::start(r);
    ASSERT_TRUE(run.window);
    auto& desk = r.desktop();
    EXPECT_TRUE(desk.isViewable(run.window));
    EXPECT_EQ(desk.title(run.window), "Grumpel Says...");
    auto g = desk.geometry(run.window);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, grumpel::kClientWidth);
    EXPECT_EQ(g->height, grumpel::kClientHeight);
    ASSERT_TRUE(desk.waitStable(*g, 300ms, 5s));
    const QImage shot = desk.grab(*g);
    rig::save(shot, "startup-without-sound");
    EXPECT_TRUE(rig::findImage(shot, grumpel::portrait("RESTING")));

    // Past the greeting's length, so that a second complaint would have come.
    const auto left = std::chrono::ceil<rig::Millis>(run.program->execTime() + 8s - rig::Clock::now());
    EXPECT_TRUE(rig::holdsFor([&] { return run.program->running(); }, left)) << run.program->stderrText();
    const std::string err = run.program->stderrText();
    std::cout << "[startup] stderr without sound: " << err;
    EXPECT_EQ(lineCount(err), 1) << err;
    int said = 0;
    for (auto pos = err.find("sound is off"); pos != std::string::npos; pos = err.find("sound is off", pos + 1))
        ++said;
    EXPECT_EQ(said, 1) << err;
    const auto status = run.program->kill();
    EXPECT_TRUE(status);
}

}  // namespace
