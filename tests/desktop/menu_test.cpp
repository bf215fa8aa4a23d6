// The quote menu as a person uses it: it opens when the right button is
// released over the window, walks with the keyboard, plays the chosen line,
// waits out a waiting line before it takes input again, cuts a background
// line off with the next one, hides the window with Show and ends the
// program at the second Exit.
#include "grumpel/suite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <thread>

using namespace std::chrono_literals;
using rig::Clock;
using rig::Millis;
using rig::TimePoint;

namespace {

// The sample clock may place a sound slightly before it could have been
// made: allow this much when comparing a clip's start with its cause.
constexpr Millis kEarly{50};

void sleepUntil(TimePoint t) { std::this_thread::sleep_until(t); }

double ms(Clock::duration d) { return rig::seconds(d) * 1000.0; }

Clock::duration secondsToDuration(double s)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

class MenuTest : public grumpel::RigSuite {
protected:
    static void SetUpTestSuite()
    {
        RigSuite::SetUpTestSuite();
        resting_ = new QImage(grumpel::portrait("RESTING"));
        shouting_ = new QImage(grumpel::portrait("SHOUTING"));
    }
    static void TearDownTestSuite()
    {
        RigSuite::TearDownTestSuite();
        delete resting_;
        delete shouting_;
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RigSuite::SetUp());
        ASSERT_FALSE(resting_->isNull());
        ASSERT_FALSE(shouting_->isNull());
    }

    static rig::Recorder& rec() { return rig_->recorder(); }
    static const QImage& face(const std::string& name) { return name == "SHOUTING" ? *shouting_ : *resting_; }

    // Starts the program and waits until its resting face is on screen.
    void startShowingRest()
    {
        run_ = grumpel::start(r());
        ASSERT_TRUE(run_.window);
        client_ = *desk().geometry(run_.window);
        EXPECT_TRUE(waitFace("RESTING", 5s)) << "the resting portrait never showed";
    }

    // A point over the window that keeps the portrait clear: the client
    // area's bottom-right margin. A menu opened here extends right and down,
    // and a hint would show below it, so the portrait stays in sight.
    rig::Point marginPoint() const { return {client_.x + client_.width - 3, client_.y + client_.height - 3}; }

    // True when the client area shows exactly that portrait, centred.
    bool showsFace(const std::string& name, QImage* shot = nullptr)
    {
        return grumpel::showsPortrait(r(), run_.window, face(name), shot);
    }

    // Waits for the face and returns when it was first seen.
    std::optional<TimePoint> waitFace(const std::string& name, Millis timeout, QImage* shot = nullptr)
    {
        return grumpel::waitPortrait(r(), run_.window, face(name), timeout, shot);
    }

    // The shouting face comes up soon after a shouting line is chosen; it is
    // saved as `shotName`.
    void seeShouting(const char* when, const std::string& shotName, QImage* shot = nullptr)
    {
        QImage own;
        if (!shot)
            shot = &own;
        ASSERT_TRUE(waitFace("SHOUTING", 1500ms, shot)) << "no shouting face " << when;
        rig::save(*shot, shotName);
    }

    // The quote menu itself: a popup of the program tall enough for its ten
    // rows, so that a hint or a submenu is never taken for it.
    std::optional<rig::MappedWindow> waitQuoteMenu(TimePoint since, Millis timeout = 3000ms)
    {
        return desk().waitMapped([&](rig::WindowId w) {
            if (!isPopup(w))
                return false;
            auto g = desk().geometry(w);
            return g && g->height >= 150;
        }, timeout, since);
    }

    // A popup of the program: an override-redirect window of its PID. Its
    // icon in the notification area is one too, and is left out.
    bool isPopup(rig::WindowId w)
    {
        auto pid = desk().pidOf(w);
        if (!pid || *pid != run_.program->pid() || !desk().isOverrideRedirect(w))
            return false;
        const auto icons = desk().trayIcons();
        return std::none_of(icons.begin(), icons.end(), [&](const auto& i) { return i.window == w; });
    }

    std::optional<rig::MappedWindow> waitPopup(TimePoint since, Millis timeout, rig::WindowId besides = 0)
    {
        return desk().waitMapped([&](rig::WindowId w) { return w != besides && isPopup(w); }, timeout, since);
    }

    std::vector<rig::WindowId> popupsOnScreen()
    {
        std::vector<rig::WindowId> found;
        for (auto w : desk().windowsOfPid(run_.program->pid()))
            if (isPopup(w) && desk().isViewable(w))
                found.push_back(w);
        return found;
    }

    // Opens the menu with a right click in the margin and chooses `path` with
    // the keyboard. Returns the time the choice was made (after its Return key).
    std::optional<TimePoint> chooseFromMenu(const std::vector<std::string>& path)
    {
        const rig::Point at = marginPoint();
        const auto clicked = Clock::now();
        grumpel::rightClick(r(), at);
        auto menu = waitQuoteMenu(clicked);
        EXPECT_TRUE(menu) << "no menu after a right click at " << at.x << "," << at.y;
        if (!menu)
            return std::nullopt;
        grumpel::choose(r(), path);
        desk().sync();
        const auto chosen = Clock::now();
        EXPECT_TRUE(desk().waitUnmapped(menu->window, 2000ms, menu->mapped)) << "the menu stayed open";
        return chosen;
    }

    // Where the clip was heard since it was chosen at `chosen`, in what has
    // been recorded up to now (waited for), nullopt if not at all; checks
    // that it is the clip, and that it did not begin before it was chosen.
    static std::optional<rig::ClipMatch> heardAfter(const rig::Clip& clip, TimePoint chosen, const char* notHeard)
    {
        const auto now = Clock::now();
        EXPECT_TRUE(rig::waitUntil([&] { return rec().latest() >= now; }, 2s)) << "the recording stalls";
        const auto match = grumpel::findSettled(rec(), clip, chosen - 50ms, now);
        if (match) {
            EXPECT_GT(match->score, 0.9) << notHeard;
            EXPECT_GE(match->start, chosen - kEarly) << "it played before it was chosen";
        }
        return match;
    }

    static QImage* resting_;
    static QImage* shouting_;
    grumpel::Running run_;
    rig::Rect client_;
};

QImage* MenuTest::resting_ = nullptr;
QImage* MenuTest::shouting_ = nullptr;

rig::Rect unite(const rig::Rect& a, const rig::Rect& b)
{
    const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    const int right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
    return {x, y, right - x, bottom - y};
}

using grumpel::kSettled;
using grumpel::slice;

float rms(const std::vector<float>& v)
{
    double sum = 0;
    for (float s : v)
        sum += double(s) * s;
    return v.empty() ? 0.f : float(std::sqrt(sum / double(v.size())));
}

constexpr double kPiece = 0.04;  // seconds

// Walks the clip in short pieces and tells for each audible one (by its
// offset in the clip) whether it was heard just where it would lie if the
// clip, starting at `start`, played on undisturbed: its best placement in
// the stretch around that point must be within kPlaced of it. Voiced speech
// repeats every few milliseconds, so a piece moved by a gap or a stall can
// still match well a pitch period away; the stretch searched is wider than
// that, so the real placement wins and gives the displacement away.
constexpr Millis kPlaced{2};
constexpr Millis kAround{25};

// Where the clip heard after `from` started, placed by its 0.3 s from
// kSettled on (grumpel/sound.h: a stream's first piece is out of place at
// the monitor); nullopt unless that stretch is found with `score` or better.
// The pieces are walked from the second on, for the same reason.
std::optional<TimePoint> clipStart(const rig::Recorder& rec, const rig::Clip& clip, TimePoint from, double score = 0.9)
{
    const auto m = grumpel::findSettled(rec, clip, from, rec.latest(), kSettled + 0.3);
    if (!m || m->score <= score)
        return std::nullopt;
    return m->start;
}

std::vector<std::pair<double, bool>> piecesHeard(const rig::Recorder& rec, const rig::Clip& clip, TimePoint start,
                                                 double piece = kPiece)
{
    std::vector<std::pair<double, bool>> heard;
    for (double t = piece; t + piece <= clip.seconds(); t += piece) {
        const rig::Clip part = slice(clip, t, t + piece);
        if (rms(part.samples) < 0.005)
            continue;  // silence: nothing to tell
        const auto at = start + secondsToDuration(t);
        const auto m = rec.findClip(part, at - kAround, at + secondsToDuration(piece) + kAround);
        heard.emplace_back(t, m && m->score > 0.8 && std::chrono::abs(m->start - at) <= kPlaced);
    }
    return heard;
}

// The first clip, heard from `firstStart`, is heard undisturbed up to where
// the second begins (`second`, placed as heard) and not at all after that;
// the second plays alone to its end, and nothing follows it within `listen`
// of its start.
void expectCutThenAlone(const rig::Recorder& rec, const rig::Clip& first, const std::string& firstName,
                        TimePoint firstStart, const rig::Clip& secondClip, const rig::ClipMatch& second,
                        const std::string& secondName, Millis listen)
{
    const double cutAt = rig::seconds(second.start - firstStart);
    int before = 0, after = 0;
    for (const auto& [t, ok] : piecesHeard(rec, first, firstStart)) {
        if (t + kPiece <= cutAt - 0.05) {
            ++before;
            EXPECT_TRUE(ok) << firstName << " not heard " << t << " s into it, before " << secondName << " began";
        } else if (t >= cutAt + 0.05) {
            ++after;
            EXPECT_FALSE(ok) << firstName << " still heard " << t << " s into it, after " << secondName << " began";
        }
    }
    EXPECT_GT(before, 5);
    EXPECT_GT(after, 10);
    const auto spans = rec.soundSpans(second.start + 5ms, second.start + listen, 0.02f, 300ms);
    ASSERT_FALSE(spans.empty());
    EXPECT_NEAR(rig::seconds(spans.front().end - second.start), secondClip.seconds(), 0.1);
    EXPECT_EQ(spans.size(), 1u);
}

}  // namespace

// The press alone opens nothing; the release opens the menu at the pointer,
// over either face. Its captions, the check on Show and a submenu are saved
// as pictures; Escape closes a submenu, then the menu.
TEST_F(MenuTest, RightButtonReleaseOpensTheMenuAtThePointerOverEitherFace)
{
    ASSERT_NO_FATAL_FAILURE(startShowingRest());

    struct Case {
        std::string face;
        rig::Point offset;  // in the client area
    };
    const Case cases[] = {{"RESTING", {30, 40}}, {"SHOUTING", {70, 20}}};
    for (const auto& c : cases) {
        SCOPED_TRACE("over the " + c.face + " portrait");
        if (c.face == "SHOUTING") {
            desk().doubleClick(client_.x + 50, client_.y + 45);
            ASSERT_TRUE(waitFace("SHOUTING", 2s)) << "a double-click did not make it shout";
        } else {
            ASSERT_TRUE(showsFace("RESTING"));
        }
        const rig::Point p{client_.x + c.offset.x, client_.y + c.offset.y};
        desk().movePointer(p);
        const auto pressed = Clock::now();
        desk().press(3);
        // Held a while, as a person may.
        EXPECT_TRUE(rig::holdsFor([&] { return popupsOnScreen().empty(); }, 400ms))
            << "a popup opened while the right button was held";
        EXPECT_FALSE(waitPopup(pressed, 1ms));

        const auto released = Clock::now();
        desk().release(3);
        auto menu = waitQuoteMenu(released);
        ASSERT_TRUE(menu) << "the release opened no menu";
        EXPECT_GE(menu->mapped, released);
        const auto g = desk().geometry(menu->window);
        ASSERT_TRUE(g);
        EXPECT_TRUE(g->contains(p) || (std::abs(g->x - p.x) <= 3 && std::abs(g->y - p.y) <= 3))
            << "menu at " << g->x << "," << g->y << " " << g->width << "x" << g->height << ", pointer at " << p.x
            << "," << p.y;
        ASSERT_TRUE(desk().waitStable(*g, 150ms, 3s));
        const QImage menuShot = desk().grab(*g);
        rig::save(menuShot, "menu-over-" + c.face);
        // A menu is drawn: not one flat colour.
        EXPECT_LT(rig::countColor(menuShot, menuShot.pixel(menuShot.width() / 2, 2), 8),
                  long(menuShot.width()) * menuShot.height() * 95 / 100);

        // Down to Comebacks (past Show, the greeting, KickAss and Threats) and into it.
        const auto keys = Clock::now();
        for (int i = 0; i < 5; ++i) {
            desk().key("Down");
            std::this_thread::sleep_for(15ms);  // a quick typist's pace
        }
        desk().key("Right");
        auto sub = waitPopup(keys, 3000ms, menu->window);
        ASSERT_TRUE(sub) << "Right on Comebacks opened no submenu";
        const auto sg = desk().geometry(sub->window);
        ASSERT_TRUE(sg);
        EXPECT_GE(sg->x, g->x + g->width / 2) << "the submenu opens beside the menu";
        const auto both = unite(*g, *sg);
        ASSERT_TRUE(desk().waitStable(both, 150ms, 3s));
        rig::save(desk().grab(both), "menu-comebacks-over-" + c.face);

        // Escape backs out of the submenu, then closes the menu; nothing is chosen.
        const auto escaped = Clock::now();
        desk().key("Escape");
        EXPECT_TRUE(desk().waitUnmapped(sub->window, 2000ms, escaped)) << "Escape left the submenu open";
        EXPECT_TRUE(desk().isViewable(menu->window)) << "the first Escape closes only the submenu";
        desk().key("Escape");
        EXPECT_TRUE(desk().waitUnmapped(menu->window, 2000ms, escaped)) << "Escape left the menu open";
        EXPECT_TRUE(rig::waitUntil([&] { return popupsOnScreen().empty(); }, 2000ms));
        desk().movePointer(marginPoint());  // a hint, should one come, shows clear of the portrait
        EXPECT_TRUE(waitFace(c.face, 2s)) << "the face changed though nothing was chosen";
        EXPECT_TRUE(run_.program->running());
    }
}

// A waiting line holds the program with the shouting face for the whole
// clip; a right click meanwhile opens the menu only once the clip is over.
TEST_F(MenuTest, WaitingLineShoutsPlaysWholeAndHoldsTheMenuUntilItEnds)
{
    ASSERT_NO_FATAL_FAILURE(startShowingRest());
    const rig::Clip buttlick = grumpel::clip("BUTTLICK");
    ASSERT_NEAR(buttlick.seconds(), 1.72, 0.01);
    const rig::Point p = marginPoint();

    auto chosen = chooseFromMenu({"Comebacks", "Ow, That Hurts..."});
    ASSERT_TRUE(chosen);
    QImage shot;
    ASSERT_NO_FATAL_FAILURE(seeShouting("while the line plays", "menu-waiting-line-shouting", &shot));

    // A right click while the line plays.
    sleepUntil(*chosen + 600ms);
    const auto clicked = Clock::now();
    grumpel::rightClick(r(), p);
    EXPECT_TRUE(rig::holdsFor([&] { return popupsOnScreen().empty(); }, 200ms)) << "a menu opened while the line played";
    EXPECT_TRUE(showsFace("SHOUTING", &shot)) << "the face changed before the line ended";
    rig::save(shot, "menu-waiting-line-after-click");

    auto menu = waitQuoteMenu(clicked, 5000ms);
    ASSERT_TRUE(menu) << "the click made during the line was lost";

    const auto match = heardAfter(buttlick, *chosen, "the line was not heard");
    ASSERT_TRUE(match);
    EXPECT_LT(match->start, *chosen + 1000ms);
    const auto spans = rec().soundSpans(match->start + 5ms, match->start + 3s, 0.02f, 300ms);
    ASSERT_FALSE(spans.empty());
    EXPECT_NEAR(spans.front().seconds(), buttlick.seconds(), 0.1) << "not played whole";
    EXPECT_NEAR(rig::seconds(spans.front().end - match->start), buttlick.seconds(), 0.1);
    EXPECT_EQ(spans.size(), 1u) << "more sound after the line";

    const auto clipEnd = match->start + secondsToDuration(buttlick.seconds());
    EXPECT_GE(menu->mapped, clipEnd - 50ms)
        << "the menu opened " << ms(clipEnd - menu->mapped) << " ms before the line ended";
    EXPECT_LT(menu->mapped, clipEnd + 1500ms);
    std::cout << "[menu] waiting line: menu opened " << ms(menu->mapped - clipEnd) << " ms after the clip's end\n";

    // At the pointer, where the click was.
    const auto g = desk().geometry(menu->window);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->contains(p) || (std::abs(g->x - p.x) <= 3 && std::abs(g->y - p.y) <= 3));

    // Rest again once the line is over.
    EXPECT_TRUE(waitFace("RESTING", 2s, &shot)) << "still shouting after the line";
    desk().key("Escape");
    EXPECT_TRUE(desk().waitUnmapped(menu->window, 2000ms, menu->mapped));
    EXPECT_TRUE(waitFace("RESTING", 2s, &shot));
    rig::save(shot, "menu-waiting-line-over");
}

// A background line is cut off where the next one begins, and the next one
// plays whole.
TEST_F(MenuTest, NextLineCutsOffTheBackgroundLine)
{
    ASSERT_NO_FATAL_FAILURE(startShowingRest());
    const rig::Clip first = grumpel::clip("KICKASS4");
    const rig::Clip second = grumpel::clip("KICKASS1");
    ASSERT_NEAR(first.seconds(), 1.42, 0.01);
    ASSERT_NEAR(second.seconds(), 0.88, 0.01);

    auto chosen1 = chooseFromMenu({"KickAss", "KickAss4"});
    ASSERT_TRUE(chosen1);
    std::optional<TimePoint> heard;
    ASSERT_TRUE(rig::waitUntil([&] { return (heard = clipStart(rec(), first, *chosen1 - 50ms)).has_value(); },
                               3000ms, 20ms))
        << "KickAss4 was not heard";
    EXPECT_TRUE(showsFace("RESTING")) << "a background line does not shout";

    auto chosen2 = chooseFromMenu({"KickAss", "KickAss1"});
    ASSERT_TRUE(chosen2);
    ASSERT_LT(*chosen2, *heard + 1000ms) << "too slow to catch the first line playing";
    // Played out, and recorded.
    const auto playedOut = *chosen2 + Millis(long(second.seconds() * 1000)) + 600ms;
    ASSERT_TRUE(rig::waitUntil([&] { return rec().latest() >= playedOut; }, 10s)) << "the recording stalls";

    const auto m2 = heardAfter(second, *chosen2, "KickAss1 not heard whole");
    ASSERT_TRUE(m2);

    // The first line is heard undisturbed up to where the second begins,
    // and not at all after that, nor after the second ends.
    const double secondAt = rig::seconds(m2->start - *heard);
    std::cout << "[menu] KickAss1 began " << secondAt << " s into KickAss4\n";
    EXPECT_LT(secondAt, first.seconds() - 0.3) << "the second line came too late to cut the first off";
    ASSERT_NO_FATAL_FAILURE(expectCutThenAlone(rec(), first, "KickAss4", *heard, second, *m2, "KickAss1", 2s));
    EXPECT_TRUE(showsFace("RESTING"));
}

// Show hides the window and takes it out of the taskbar; nothing of it stays
// on screen.
TEST_F(MenuTest, ShowHidesTheWindowAndItsTaskbarEntry)
{
    // What the desktop shows where the window will be, before it opens.
    const rig::Rect expected{grumpel::kLeft, grumpel::kTop, grumpel::kClientWidth + 2, grumpel::kClientHeight + 25};
    ASSERT_TRUE(desk().waitStable(expected, 200ms, 3s));
    const QImage background = desk().grab();

    ASSERT_NO_FATAL_FAILURE(startShowingRest());
    const auto frame = desk().frameGeometry(run_.window);
    ASSERT_TRUE(frame);
    EXPECT_GT(rig::countDifferent(background.copy(frame->x, frame->y, frame->width, frame->height),
                                  desk().grab(*frame)), frame->width * frame->height / 2)
        << "the window does not show";
    auto listed = [&] { return grumpel::inTaskbar(r(), run_.window); };
    ASSERT_TRUE(rig::waitUntil(listed, 3000ms)) << "not in the taskbar to begin with";

    auto chosen = chooseFromMenu({"Show"});
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(desk().waitUnmapped(run_.window, 3000ms, run_.mapped)) << "the window stayed";
    EXPECT_TRUE(rig::waitUntil([&] { return !desk().isViewable(run_.window); }, 3000ms));

    EXPECT_TRUE(rig::waitUntil([&] {
        const auto clients = desk().clientList();
        if (std::find(clients.begin(), clients.end(), run_.window) == clients.end())
            return true;
        const auto state = desk().atoms(run_.window, "_NET_WM_STATE");
        return std::find(state.begin(), state.end(), "_NET_WM_STATE_SKIP_TASKBAR") != state.end();
    }, 3000ms)) << "still a task in _NET_CLIENT_LIST";
    EXPECT_FALSE(listed()) << "the taskbar still lists it";
    for (const auto& t : desk().taskbar())
        EXPECT_NE(t.title, "Grumpel Says...");

    // Its place shows the desktop again.
    ASSERT_TRUE(desk().waitStable(*frame, 200ms, 3s));
    const QImage place = desk().grab(*frame);
    rig::save(place, "menu-show-hidden");
    EXPECT_FALSE(rig::findImage(place, *resting_)) << "the resting portrait is still on screen";
    EXPECT_FALSE(rig::findImage(place, *shouting_));
    EXPECT_EQ(rig::countDifferent(background.copy(frame->x, frame->y, frame->width, frame->height), place), 0)
        << "the window's place does not show the desktop";
    EXPECT_TRUE(run_.program->running());
}

// The first Exit retorts with the shouting face and the program stays; the
// second ends it.
TEST_F(MenuTest, FirstExitRetortsSecondExitEnds)
{
    ASSERT_NO_FATAL_FAILURE(startShowingRest());
    const rig::Clip retort = grumpel::clip("WOULDCOULD");
    ASSERT_NEAR(retort.seconds(), 2.17, 0.01);

    auto chosen = chooseFromMenu({"Exit"});
    ASSERT_TRUE(chosen);
    ASSERT_NO_FATAL_FAILURE(seeShouting("at the first Exit", "menu-first-exit-shouting"));
    const auto rested = waitFace("RESTING", 5s);
    ASSERT_TRUE(rested) << "still shouting after the retort";

    const auto match = heardAfter(retort, *chosen, "the first Exit did not retort");
    ASSERT_TRUE(match);
    const auto clipEnd = match->start + secondsToDuration(retort.seconds());
    EXPECT_GE(*rested, clipEnd - 100ms) << "the face rested before the retort ended";
    EXPECT_TRUE(run_.program->running()) << "the first Exit ended the program";
    EXPECT_TRUE(desk().isViewable(run_.window));
    EXPECT_TRUE(rig::holdsFor([&] { return run_.program->running(); }, 300ms)) << "it ended after the retort";

    const auto second = chooseFromMenu({"Exit"});
    ASSERT_TRUE(second);
    const auto status = run_.program->waitExit(5000ms);
    ASSERT_TRUE(status) << "the second Exit did not end the program";
    EXPECT_EQ(*status, 0) << run_.program->stderrText();
}

// The same retort chosen as a line does not count as an Exit.
TEST_F(MenuTest, RetortChosenAsALineIsNoExit)
{
    ASSERT_NO_FATAL_FAILURE(startShowingRest());
    const rig::Clip retort = grumpel::clip("WOULDCOULD");

    struct Step {
        std::vector<std::string> path;
        const char* what;
    };
    const Step steps[] = {{{"Comebacks", "I Would if I Could...."}, "the line"}, {{"Exit"}, "the first Exit"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        auto chosen = chooseFromMenu(step.path);
        ASSERT_TRUE(chosen);
        EXPECT_TRUE(waitFace("SHOUTING", 1500ms)) << "no shouting face";
        ASSERT_TRUE(waitFace("RESTING", 5s)) << "still shouting";
        const auto match = heardAfter(retort, *chosen, "the retort was not heard");
        ASSERT_TRUE(match);
        EXPECT_TRUE(run_.program->running()) << "the program ended";
        EXPECT_TRUE(desk().isViewable(run_.window));
    }
}

// A waiting line chosen while the greeting still plays cuts the greeting off
// where it begins, plays whole with the shouting face, and nothing of the
// greeting comes back after it.
TEST_F(MenuTest, WaitingLineCutsOffTheGreeting)
{
    const rig::Clip greeting = grumpel::clip("FOLLOW");
    const rig::Clip line = grumpel::clip("BUTTLICK");
    ASSERT_NEAR(greeting.seconds(), 7.25, 0.01);
    ASSERT_NO_FATAL_FAILURE(startShowingRest());
    const auto exec = run_.program->execTime();

    std::optional<TimePoint> greeted;
    ASSERT_TRUE(rig::waitUntil([&] { return (greeted = clipStart(rec(), greeting, exec)).has_value(); }, 3000ms,
                               20ms))
        << "the greeting was not heard";

    auto chosen = chooseFromMenu({"Comebacks", "Ow, That Hurts..."});
    ASSERT_TRUE(chosen);
    ASSERT_LT(*chosen, *greeted + 5s) << "too slow to catch the greeting playing";
    ASSERT_NO_FATAL_FAILURE(seeShouting("while the line plays", "menu-greeting-cut-off-shouting"));
    ASSERT_TRUE(waitFace("RESTING", 5s)) << "still shouting after the line";

    const auto match = heardAfter(line, *chosen, "the waiting line was not heard whole");
    ASSERT_TRUE(match);
    std::cout << "[menu] the waiting line began " << rig::seconds(match->start - *greeted)
              << " s into the greeting\n";
    // The line alone, then silence: the greeting does not resume.
    expectCutThenAlone(rec(), greeting, "the greeting", *greeted, line, *match, "the line", 4s);
}

// With the shouting face already up (after a double-click), a waiting line
// chosen from a menu opened over the face changes nothing on the window, yet
// the face shows whole while the line holds the program: where the menu was
// is drawn again before the line starts.
TEST_F(MenuTest, WhereTheMenuCoveredTheFaceIsDrawnAgainBeforeAWaitingLine)
{
    ASSERT_NO_FATAL_FAILURE(startShowingRest());
    desk().doubleClick(client_.x + 50, client_.y + 45);
    ASSERT_TRUE(waitFace("SHOUTING", 2s)) << "a double-click did not make it shout";

    // Opened at the face's top left, the menu covers most of it.
    const rig::Point at{client_.x + 10, client_.y + 8};
    const auto clicked = Clock::now();
    grumpel::rightClick(r(), at);
    auto menu = waitQuoteMenu(clicked);
    ASSERT_TRUE(menu);
    const auto g = desk().geometry(menu->window);
    ASSERT_TRUE(g && g->x < client_.x + client_.width / 2 && g->y < client_.y + client_.height / 2)
        << "the menu does not cover the face";
    grumpel::choose(r(), {"Threats", "Knit Me a Sweater..."});
    ASSERT_TRUE(desk().waitUnmapped(menu->window, 2000ms, menu->mapped));

    // While the line plays (9.89 s) nothing but the program's repaint
    // before it can have drawn the window.
    QImage shot;
    EXPECT_TRUE(rig::waitUntil([&] { return showsFace("SHOUTING", &shot); }, 1s))
        << "the face is not whole on the screen during the line";
    rig::save(shot, "menu-face-under-closed-menu");
    ASSERT_TRUE(waitFace("RESTING", 12s)) << "still shouting after the line";
}
