// The About box: what it plays and shows, where it opens, how it closes, and
// how the program behaves while it is open (the main window takes no input,
// the icon's menu still works, a second About is refused with an error box).
#include "grumpel/suite.h"
#include "testkit/screen_text.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <thread>

using namespace std::chrono_literals;
using rig::Clock;
using rig::Millis;

namespace {

using screen_text::findText;
using screen_text::Found;
using screen_text::Layout;
using screen_text::textInk;

constexpr int kAboutWidth = 306, kAboutHeight = 135;

// The font the About box is designed in.
QFont aboutFont()
{
    QFont f("MS Sans Serif");
    f.setPixelSize(11);
    return f;
}

class About : public grumpel::RigSuite {
protected:
    static std::optional<rig::MappedWindow> waitTitled(pid_t pid, const std::string& title, rig::TimePoint since,
                                                       Millis timeout = 5s)
    {
        return grumpel::waitTitled(r(), pid, title, since, timeout);
    }

    static std::optional<rig::MappedWindow> openMenuAt(const grumpel::Running& run, rig::Point p)
    {
        return grumpel::openMenuAt(r(), run, p);
    }

    static std::optional<rig::MappedWindow> openAbout(const grumpel::Running& run, rig::Point p,
                                                      rig::TimePoint* chosen = nullptr)
    {
        return grumpel::openAbout(r(), run, p, chosen);
    }

    // Expects the box centred by its frame on the work area, within 2 px.
    static void expectCentred(rig::WindowId box)
    {
        const auto frame = grumpel::framed(r(), box);
        ASSERT_TRUE(frame);
        const auto area = desk().workArea();
        const auto off = grumpel::offCentre(*frame, area);
        std::cout << "[about] frame " << frame->x << "," << frame->y << " " << frame->width << "x" << frame->height
                  << " in the work area " << area.x << "," << area.y << " " << area.width << "x" << area.height
                  << ": centre off by " << off.x << "," << off.y << " px\n";
        EXPECT_LE(std::abs(off.x), 2.0) << "not centred across the work area";
        EXPECT_LE(std::abs(off.y), 2.0) << "not centred down the work area";
    }

    static rig::Point mainCenter(const grumpel::Running& run) { return desk().geometry(run.window)->center(); }

    // The client area of a window once it has stopped changing.
    static QImage picture(rig::WindowId w)
    {
        const auto g = *desk().geometry(w);
        desk().waitStable(g, 200ms, 3s);
        return desk().grab(g);
    }
};

TEST_F(About, OpensCentredWithItsPictureAndPlaysItsClip)
{
    auto run = grumpel::start(r());
    ASSERT_TRUE(run.window);
    rig::TimePoint chosen;
    auto box = openAbout(run, mainCenter(run), &chosen);
    ASSERT_TRUE(box);
    EXPECT_GT(grumpel::clipScore(r(), "KICKASS2", chosen, 2500ms), 0.9) << "About did not play its clip";

    const auto g = desk().geometry(box->window);
    const auto frame = desk().frameGeometry(box->window);
    ASSERT_TRUE(g && frame);
    EXPECT_EQ(g->width, kAboutWidth);
    EXPECT_EQ(g->height, kAboutHeight);
    // Centred as a whole, frame and all, on the screen less the panel.
    expectCentred(box->window);

    const QImage shot = picture(box->window);
    rig::save(shot, "about-box");
    rig::save(desk().grab(*frame), "about-box-framed");
    const auto portrait = rig::findImage(shot, grumpel::portrait("RESTING"));
    ASSERT_TRUE(portrait) << "no resting portrait in the About box";
    EXPECT_EQ(*portrait, (rig::Point{11, 9}));

    // The words, each where the box's design puts it: {text, how it is laid
    // out, the area its ink must lie in (client coordinates)}. The quote is
    // drawn as its label draws it, in the label's box: where the font's two
    // lines are taller than the label (Nimbus Sans's are 15 px, DejaVu
    // Sans's 13), the label cuts off the bottom of the second line.
    struct Words {
        QString text;
        Layout layout;
        rig::Rect area;
    };
    const std::vector<Words> words = {
        // In the middle of the panel, inside its two bevels.
        {"Grumpel Says v1.0", {Layout::Centred, 173, 21}, {122, 10, 173, 21}},
        {"Coded by two lovable scamps:", {}, {136, 48, 170, 15}},
        {"Milo Tattersall & Dot Pemberly", {}, {136, 72, 170, 15}},
        {"\"Follow your dreams, we're living proof. Beefcake!  BEEFCAKE!\"", {Layout::Wrapped, 183, 29},
         {112, 96, 183, 29}},
        {"OK", {}, {16, 104, 75, 25}},
    };
    for (const auto& w : words) {
        SCOPED_TRACE(w.text.toStdString());
        const Found f = findText(shot, textInk(r(), w.text, aboutFont(), w.layout));
        std::cout << "[about] " << w.text.toStdString() << ": " << f.mismatch << " at " << f.at.x << "," << f.at.y
                  << " " << f.at.width << "x" << f.at.height << "\n";
        EXPECT_LT(f.mismatch, 0.15) << "not found";
        EXPECT_TRUE(w.area.contains({f.at.x, f.at.y}) &&
                    w.area.contains({f.at.x + f.at.width - 1, f.at.y + f.at.height - 1}))
            << "found at " << f.at.x << "," << f.at.y << " " << f.at.width << "x" << f.at.height;
        if (w.layout.kind == Layout::Wrapped) {
            EXPECT_GT(f.at.height, 20) << "the sentence is not on two lines";
        }
    }
    // The panel is sunken: inside its raised outer edge, its inner edge is
    // dark at the top and left, light at the bottom and right.
    const int background = qGray(shot.pixel(115, 40));
    auto grey = [&](int x, int y) { return qGray(shot.pixel(x, y)); };
    for (auto [x, y] : {std::pair{200, 9}, {121, 20}})  // inner top, inner left
        EXPECT_LT(grey(x, y), background - 40) << x << "," << y;
    for (auto [x, y] : {std::pair{200, 31}, {295, 20}})  // inner bottom, inner right
        EXPECT_GT(grey(x, y), background) << x << "," << y;
    for (auto [x, y] : {std::pair{200, 8}, {120, 20}})  // outer top, outer left
        EXPECT_GT(grey(x, y), background) << x << "," << y;
    for (auto [x, y] : {std::pair{200, 32}, {296, 20}})  // outer bottom, outer right
        EXPECT_LT(grey(x, y), background - 40) << x << "," << y;
    // The OK button carries a coloured glyph left of its caption.
    long coloured = 0;
    for (int y = 104; y < 129; ++y)
        for (int x = 16; x < 54; ++x) {
            const QRgb c = shot.pixel(x, y);
            coloured += std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)}) > 60;
        }
    EXPECT_GT(coloured, 30) << "no glyph on the OK button";
    // The credit line has one ampersand, not two and not none.
    for (const char* wrong : {"Milo Tattersall && Dot Pemberly", "Milo Tattersall Dot Pemberly"}) {
        const Found f = findText(shot, textInk(r(), wrong, aboutFont()));
        EXPECT_GT(f.mismatch, 0.3) << wrong;
    }
}

TEST_F(About, OkAndEnterCloseItAndItReopensWhereItWasLeft)
{
    auto run = grumpel::start(r());
    ASSERT_TRUE(run.window);

    // Closed with the OK button.
    auto box = openAbout(run, mainCenter(run));
    ASSERT_TRUE(box);
    const QImage first = picture(box->window);
    const auto g = *desk().geometry(box->window);
    const auto clicked = Clock::now();
    desk().click(g.x + 16 + 75 / 2, g.y + 104 + 25 / 2);
    EXPECT_TRUE(desk().waitUnmapped(box->window, 3s, clicked)) << "OK did not close the box";
    // The main window takes input again.
    auto menu = openMenuAt(run, mainCenter(run));
    ASSERT_TRUE(menu) << "the main window is still blocked after the box closed";
    desk().key("Escape");
    ASSERT_TRUE(rig::waitUntil([&] { return !desk().isViewable(menu->window); }, 3s));

    // Closed with Enter.
    box = openAbout(run, mainCenter(run));
    ASSERT_TRUE(box);
    const auto centred = desk().frameGeometry(box->window);
    auto pressed = Clock::now();
    desk().key("Return");
    EXPECT_TRUE(desk().waitUnmapped(box->window, 3s, pressed)) << "Enter did not close the box";

    // Moved, closed and opened again: where it was left, looking the same.
    box = openAbout(run, mainCenter(run));
    ASSERT_TRUE(box);
    EXPECT_EQ(desk().frameGeometry(box->window), centred) << "it opens centred until it is moved";
    desk().moveTo(box->window, 120, 140);
    ASSERT_TRUE(rig::waitUntil([&] {
        auto f = desk().frameGeometry(box->window);
        return f && f->x == 120 && f->y == 140;
    }, 3s)) << "the window manager did not move it";
    const QImage moved = picture(box->window);
    pressed = Clock::now();
    desk().key("Return");
    ASSERT_TRUE(desk().waitUnmapped(box->window, 3s, pressed));

    box = openAbout(run, mainCenter(run));
    ASSERT_TRUE(box);
    const auto again = desk().frameGeometry(box->window);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->x, 120);
    EXPECT_EQ(again->y, 140);
    const auto ag = desk().geometry(box->window);
    EXPECT_EQ(ag->width, kAboutWidth);
    EXPECT_EQ(ag->height, kAboutHeight);
    const QImage reopened = picture(box->window);
    rig::save(reopened, "about-box-reopened");
    EXPECT_EQ(rig::findImage(reopened, grumpel::portrait("RESTING")), (rig::Point{11, 9}));
    // The same pictures, but for the faint shading a button takes while the
    // toolkit believes the pointer is over it.
    constexpr int kShading = 16;
    EXPECT_EQ(rig::countDifferent(first, moved, kShading), 0) << "moving it changed what it shows";
    EXPECT_EQ(rig::countDifferent(moved, reopened, kShading), 0) << "opened again, it shows something else";
    if (rig::countDifferent(first, moved, kShading) || rig::countDifferent(moved, reopened, kShading)) {
        rig::save(first, "about-box-first-open");
        rig::save(moved, "about-box-moved");
    }
    pressed = Clock::now();
    desk().key("Return");
    EXPECT_TRUE(desk().waitUnmapped(box->window, 3s, pressed));
    EXPECT_TRUE(run.program->running());
    EXPECT_TRUE(desk().isViewable(run.window));
}

TEST_F(About, WhileOpenTheWindowIsBlockedButTheIconsMenuWorks)
{
    // With Qt's own messages let through (the program drops them otherwise),
    // none may come of what the program asks of Qt here; the X backing
    // store's, which come of the X server's memory, are left out.
    rig::ProgramOptions options;
    options.setEnv["QT_LOGGING_RULES"] = "qt.qpa.xcb.warning=false";
    auto run = grumpel::start(r(), options);
    ASSERT_TRUE(run.window);
    const pid_t pid = run.program->pid();
    auto icon = grumpel::waitIcon(r(), pid);
    ASSERT_TRUE(icon);
    rig::TimePoint opened;
    auto box = openAbout(run, mainCenter(run), &opened);
    ASSERT_TRUE(box);
    // Its clip over, so that the next one heard is a new one.
    ASSERT_TRUE(r().recorder().waitSilence(opened, 300ms, 5s));
    const auto frame = desk().frameGeometry(box->window);
    const auto hints = grumpel::cardinals(r(), box->window, "_MOTIF_WM_HINTS");
    ASSERT_GE(hints.size(), 3u);

    // A right-click over the main window opens nothing.
    auto t = Clock::now();
    grumpel::rightClick(r(), mainCenter(run));
    EXPECT_FALSE(grumpel::waitPopup(r(), pid, t, 700ms, grumpel::Popup::MenuOrTooltip)) << "a menu opened over the blocked window";
    EXPECT_TRUE(desk().isViewable(box->window));

    // The icon's menu does open; About from it is refused with an error box,
    // after its clip played.
    auto menu = openMenuAt(run, icon->geometry.center());
    ASSERT_TRUE(menu) << "no menu from the icon while the box is open";
    const auto chosen = Clock::now();
    grumpel::choose(r(), {"About Grumpel Says..."});
    auto error = waitTitled(pid, "Grumpel", chosen);
    ASSERT_TRUE(error) << "no error box";
    EXPECT_GT(grumpel::clipScore(r(), "KICKASS2", chosen, 2500ms), 0.9) << "the second About did not play its clip";
    const QImage errorShot = picture(error->window);
    rig::save(errorShot, "about-refused");
    rig::save(desk().grab(*desk().frameGeometry(error->window)), "about-refused-framed");
    // It says why, with the error sign and an OK button: the sign on the
    // left; beside it, the message as the first line, read exactly, then
    // the button.
    const QFont boxFont = screen_text::desktopFont(r());  // a message box has the desktop's font
    const auto read = grumpel::readErrorBox(errorShot);
    EXPECT_GT(read.signPixels, 100) << "no error sign";
    ASSERT_FALSE(read.lines.empty()) << "no words beside the error sign";
    const auto& said = read.lines[0];
    const QString message = "Cannot make a visible window modal.";
    const int difference = screen_text::lineDifference(r(), read.beside, said, message, boxFont);
    std::cout << "[about] the error box's first line against \"" << message.toStdString() << "\": a pixel differs by "
              << difference << "\n";
    EXPECT_LE(difference, screen_text::kExact) << "the error box does not say \"" << message.toStdString()
                                               << "\" (about-refused.png)";
    const Found ok = findText(errorShot, textInk(r(), "OK", boxFont));
    EXPECT_LT(ok.mismatch, 0.15) << "no OK button";
    EXPECT_GT(ok.at.y, said.box.y + said.box.height) << "the OK button is below the message";

    EXPECT_TRUE(rig::waitUntil([&] { return desk().activeWindow() == error->window; }, 3s))
        << "the error box did not take the focus";
    auto pressed = Clock::now();
    desk().key("Return");
    EXPECT_TRUE(desk().waitUnmapped(error->window, 3s, pressed)) << "Enter did not dismiss the error box";
    EXPECT_TRUE(rig::holdsFor([&] { return desk().isViewable(box->window); }, 300ms))
        << "the About box went with the error box";
    // It still asks for the frame it had, and has it.
    EXPECT_EQ(grumpel::cardinals(r(), box->window, "_MOTIF_WM_HINTS"), hints);
    EXPECT_EQ(desk().frameGeometry(box->window), frame) << "the About box has another frame now";
    EXPECT_FALSE(grumpel::allows(r(), box->window, "RESIZE")) << "the About box can be resized now";
    EXPECT_TRUE(run.program->running());

    // The About box still works: it has the keyboard back, so Enter closes
    // it, and the main window takes input again.
    EXPECT_TRUE(rig::waitUntil([&] { return desk().activeWindow() == box->window; }, 3s))
        << "the About box did not get the focus back";
    pressed = Clock::now();
    desk().key("Return");
    EXPECT_TRUE(desk().waitUnmapped(box->window, 3s, pressed)) << "the About box no longer closes";
    auto after = openMenuAt(run, mainCenter(run));
    ASSERT_TRUE(after) << "the main window is still blocked";
    desk().key("Escape");
    EXPECT_TRUE(rig::waitUntil([&] { return !desk().isViewable(after->window); }, 3s));
    EXPECT_TRUE(run.program->running());
    EXPECT_EQ(run.program->stderrText(), "") << "Qt had something to say";
}

// A modal box keeps the keyboard: a click on the window it blocks, or the
// icon's menu coming and going, leaves the focus in the box, so that Enter
// still closes it.
TEST_F(About, KeepsTheKeyboardWhenTheWindowItBlocksOrTheIconIsClicked)
{
    auto run = grumpel::start(r());
    ASSERT_TRUE(run.window);
    const auto icon = grumpel::waitIcon(r(), run.program->pid());
    ASSERT_TRUE(icon);

    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const std::vector<Case> cases = {
        {"left click on the main window", [&] { desk().click(mainCenter(run), 1); }},
        {"right click on the main window", [&] { grumpel::rightClick(r(), mainCenter(run)); }},
        {"the icon's menu opened and closed", [&] {
             const auto menu = openMenuAt(run, icon->geometry.center());
             ASSERT_TRUE(menu) << "no menu from the icon";
             desk().key("Escape");
             ASSERT_TRUE(rig::waitUntil([&] { return !desk().isViewable(menu->window); }, 3s));
         }},
        {"a line chosen from the icon's menu", [&] {
             const auto menu = openMenuAt(run, icon->geometry.center());
             ASSERT_TRUE(menu) << "no menu from the icon";
             grumpel::choose(r(), {"KickAss", "KickAss1"});
             ASSERT_TRUE(rig::waitUntil([&] { return !desk().isViewable(menu->window); }, 3s));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto box = openAbout(run, mainCenter(run));
        ASSERT_TRUE(box);
        c.act();
        // A person's Enter comes a moment later.
        std::this_thread::sleep_for(300ms);
        const auto active = desk().activeWindow();
        EXPECT_EQ(active, box->window) << "the focus went to window " << (active ? *active : 0) << " (main window "
                                       << run.window << ")";
        const auto pressed = Clock::now();
        desk().key("Return");
        if (!desk().waitUnmapped(box->window, 3s, pressed)) {
            ADD_FAILURE() << "Enter did not close the About box";
            // Closed with its button instead, for the next case.
            const auto g = *desk().geometry(box->window);
            desk().click(g.x + 16 + 75 / 2, g.y + 104 + 25 / 2);
            ASSERT_TRUE(rig::waitUntil([&] { return !desk().isViewable(box->window); }, 3s));
        }
        // Closed, it hands the keyboard back to the main window.
        EXPECT_TRUE(rig::waitUntil([&] { return desk().activeWindow() == run.window; }, 2s))
            << "the main window did not get the focus back";
    }
    EXPECT_TRUE(run.program->running());
}

TEST_F(About, OpensCentredFromTheIconWhileTheWindowIsHiddenAndClosesWithEnter)
{
    auto run = grumpel::start(r());
    ASSERT_TRUE(run.window);
    const auto icon = grumpel::waitIcon(r(), run.program->pid());
    ASSERT_TRUE(icon);
    const auto menu = openMenuAt(run, icon->geometry.center());
    ASSERT_TRUE(menu);
    grumpel::choose(r(), {"Show"});
    ASSERT_TRUE(rig::waitUntil([&] { return !desk().isViewable(run.window); }, 3s)) << "Show did not hide the window";

    const auto box = openAbout(run, icon->geometry.center());
    ASSERT_TRUE(box) << "no About box from the icon while the window is hidden";
    EXPECT_TRUE(desk().isViewable(box->window));
    expectCentred(box->window);
    const QImage shot = picture(box->window);
    rig::save(shot, "about-box-window-hidden");
    EXPECT_EQ(rig::findImage(shot, grumpel::portrait("RESTING")), (rig::Point{11, 9}));
    EXPECT_FALSE(desk().isViewable(run.window)) << "the About box brought the hidden window back";

    const auto pressed = Clock::now();
    desk().key("Return");
    EXPECT_TRUE(desk().waitUnmapped(box->window, 3s, pressed)) << "Enter did not close the box";
    EXPECT_TRUE(rig::holdsFor([&] { return !desk().isViewable(run.window); }, 300ms))
        << "closing the About box brought the hidden window back";
    EXPECT_TRUE(run.program->running());
}

// The box has a fixed size: the window manager offers no resizing, and
// asked to resize it anyway, by message or by dragging its corner, leaves
// it as it is.
TEST_F(About, KeepsItsSizeWhenTheWindowManagerIsAskedToResizeIt)
{
    auto run = grumpel::start(r());
    ASSERT_TRUE(run.window);
    const auto box = openAbout(run, mainCenter(run));
    ASSERT_TRUE(box);
    const auto w = box->window;
    EXPECT_FALSE(grumpel::allows(r(), w, "RESIZE")) << "the window manager offers to resize it";
    EXPECT_TRUE(grumpel::allows(r(), w, "MOVE"));
    EXPECT_TRUE(grumpel::allows(r(), w, "CLOSE"));

    const auto keepsItsSize = [&] {
        const auto g = desk().geometry(w);
        return g && g->width == kAboutWidth && g->height == kAboutHeight;
    };
    desk().resize(w, kAboutWidth + 120, kAboutHeight + 60);
    EXPECT_TRUE(rig::holdsFor(keepsItsSize, 300ms)) << "resized when the window manager was asked to";
    desk().dragResize(w, 60, 40);
    EXPECT_TRUE(rig::holdsFor(keepsItsSize, 500ms)) << "resized by its corner";
    EXPECT_EQ(rig::findImage(picture(w), grumpel::portrait("RESTING")), (rig::Point{11, 9}));

    const auto pressed = Clock::now();
    desk().key("Return");
    EXPECT_TRUE(desk().waitUnmapped(w, 3s, pressed));
    EXPECT_TRUE(run.program->running());
}

}  // namespace
