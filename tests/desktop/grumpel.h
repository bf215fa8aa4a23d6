// Running the real Grumpel on the rig, and what its tests share: where the
// executable and the original pictures and clips are, the menu as a person
// works it with the keyboard, the program's popups, tray icon and taskbar
// entry as they are seen from outside, the clips it is heard to play, and a
// suite of tests on one rig.
#pragma once

#include "rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace grumpel {

inline std::string executable() { return GRUMPEL_EXE; }
inline std::filesystem::path source(const std::string& relative) { return std::filesystem::path(GRUMPEL_SOURCE_DIR) / relative; }

// The portraits as the program embeds them (RGB32), and a clip by resource name.
inline QImage portrait(const std::string& name) { return rig::loadImage(source("resources/bitmaps/" + name + ".bmp")); }
inline rig::Clip clip(const std::string& name) { return rig::Clip::load(source("resources/clips/" + name + ".wav")); }

// The design position and client size of the main window.
constexpr int kLeft = 622, kTop = 191, kClientWidth = 104, kClientHeight = 89;

struct Running {
    std::unique_ptr<rig::Program> program;
    rig::WindowId window = 0;  // the main window's client window
    rig::TimePoint mapped;
};

// Starts the Grumpel at `exe` (an installed one, say) and waits until its
// main window is viewable.
inline Running start(rig::Rig& r, const std::string& exe, rig::ProgramOptions options = {})
{
    Running run;
    run.program = std::make_unique<rig::Program>(r, std::vector<std::string>{exe}, std::move(options));
    auto w = r.desktop().waitMapped(run.program->pid(), rig::Millis(10000));
    EXPECT_TRUE(w) << "no window; stderr: " << run.program->stderrText();
    if (w) {
        run.window = w->window;
        run.mapped = w->viewable;
    }
    return run;
}

// Starts the Grumpel just built and waits until its main window is viewable.
inline Running start(rig::Rig& r, rig::ProgramOptions options = {})
{
    return start(r, executable(), std::move(options));
}

// The top-level items of the quote menu in display order, separators left
// out, as the keyboard walks them.
inline const std::vector<std::string>& topItems()
{
    static const std::vector<std::string> items = {"Show",      "Follow Your Dreams...", "KickAss", "Threats",
                                                   "Comebacks", "Misc", "About Grumpel Says...", "Exit"};
    return items;
}

inline const std::vector<std::string>& subItems(const std::string& submenu)
{
    static const std::map<std::string, std::vector<std::string>> items = {
        {"KickAss", {"KickAss1", "KickAss2", "KickAss3", "KickAss4"}},
        {"Threats", {"Get Your Bitch Ass...", "I'll Blow Your Head Off...", "Knit Me a Sweater..."}},
        {"Comebacks",
         {"I Would if I Could....", "I'm not Fat...", "Ow, That Hurts...", "Sonnofa...", "Shut the Hell Up...",
          "You Scrawny Weaklings..."}},
        {"Misc", {"Withdrawl...."}},
    };
    return items.at(submenu);
}

// True when the window's client area shows exactly `portrait`, drawn
// unscaled in its middle; the area as grabbed goes to `shot`.
inline bool showsPortrait(rig::Rig& r, rig::WindowId window, const QImage& portrait, QImage* shot = nullptr)
{
    const auto g = r.desktop().geometry(window);
    if (!g)
        return false;
    const QImage grabbed = r.desktop().grab(*g);
    if (shot)
        *shot = grabbed;
    const auto at = rig::findImage(grabbed, portrait);
    return at && *at == rig::Point{(g->width - portrait.width()) / 2, (g->height - portrait.height()) / 2};
}

// Waits until the window shows `portrait`; when it was first seen.
inline std::optional<rig::TimePoint> waitPortrait(rig::Rig& r, rig::WindowId window, const QImage& portrait,
                                                  rig::Millis timeout, QImage* shot = nullptr)
{
    std::optional<rig::TimePoint> seen;
    rig::waitUntil([&] {
        if (!showsPortrait(r, window, portrait, shot))
            return false;
        seen = rig::Clock::now();
        return true;
    }, timeout, rig::Millis(5));
    return seen;
}

// Waits for the quote menu to be on screen, drawn and settled, as a person
// sees it before reaching for the keys, and returns it. The menu is an
// override-redirect popup of the program at least a few items tall; the
// program's tray icon and tooltips are override-redirect windows too.
inline std::optional<rig::MappedWindow> waitMenu(rig::Rig& r, const Running& run, rig::TimePoint since,
                                                 rig::Millis timeout = rig::Millis(3000))
{
    auto& d = r.desktop();
    const auto pid = run.program->pid();
    auto menu = d.waitMapped(
        [&](rig::WindowId w) {
            if (!d.isOverrideRedirect(w) || d.pidOf(w) != pid)
                return false;
            for (const auto& icon : d.trayIcons())
                if (icon.window == w)
                    return false;
            const auto g = d.geometry(w);
            return g && g->height >= 150;
        },
        timeout, since);
    if (menu)
        if (const auto g = d.geometry(menu->window))
            d.waitStable(*g, rig::Millis(100), rig::Millis(2000));
    return menu;
}

// With the menu open, chooses an item by keyboard: {"Exit"} or
// {"Comebacks", "Ow, That Hurts..."}.
inline void choose(rig::Rig& r, const std::vector<std::string>& path)
{
    auto& d = r.desktop();
    const auto& top = topItems();
    const auto at = std::find(top.begin(), top.end(), path.at(0));
    ASSERT_NE(at, top.end()) << path.at(0);
    for (long i = 0; i <= at - top.begin(); ++i) {
        d.key("Down");
        std::this_thread::sleep_for(rig::Millis(15));
    }
    if (path.size() == 1) {
        d.key("Return");
        return;
    }
    d.key("Right");  // opens the submenu on its first item
    std::this_thread::sleep_for(rig::Millis(60));
    const auto& sub = subItems(path[0]);
    const auto s = std::find(sub.begin(), sub.end(), path.at(1));
    ASSERT_NE(s, sub.end()) << path.at(1);
    for (long i = 0; i < s - sub.begin(); ++i) {
        d.key("Down");
        std::this_thread::sleep_for(rig::Millis(15));
    }
    d.key("Return");
}

// A right-button click (press, then release) at a point, as a person makes it.
inline void rightClick(rig::Rig& r, rig::Point p)
{
    auto& d = r.desktop();
    d.movePointer(p);
    d.press(3);
    std::this_thread::sleep_for(rig::Millis(40));
    d.release(3);
}

// The clicks over the tray icon that open nothing, as a person makes them.
struct IconClick {
    const char* name;
    std::function<void(rig::Desktop&, rig::Point)> act;
};

inline const std::vector<IconClick>& clicksThatOpenNothing()
{
    static const std::vector<IconClick> clicks = {
        {"left click", [](rig::Desktop& d, rig::Point p) { d.click(p, 1); }},
        {"left double-click", [](rig::Desktop& d, rig::Point p) { d.doubleClick(p.x, p.y, 1); }},
        {"two left clicks apart", [](rig::Desktop& d, rig::Point p) {
             d.click(p, 1);
             std::this_thread::sleep_for(rig::Millis(700));
             d.click(p, 1);
         }},
        {"middle click", [](rig::Desktop& d, rig::Point p) { d.click(p, 2); }},
    };
    return clicks;
}

// A menu or tooltip of the program: an override-redirect window on the
// root (the docked icon is override-redirect too, but lives in the panel).
inline bool isPopupOf(rig::Rig& r, pid_t pid, rig::WindowId w)
{
    auto& d = r.desktop();
    return d.pidOf(w) == pid && d.isOverrideRedirect(w) && d.parent(w) == d.root();
}

inline bool isTooltip(rig::Rig& r, rig::WindowId w)
{
    const auto types = r.desktop().atoms(w, "_NET_WM_WINDOW_TYPE");
    return std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_TOOLTIP") != types.end();
}

enum class Popup { Menu, MenuOrTooltip };

// The first popup of the program mapped since `since`.
inline std::optional<rig::MappedWindow> waitPopup(rig::Rig& r, pid_t pid, rig::TimePoint since,
                                                  rig::Millis timeout, Popup kind = Popup::Menu)
{
    return r.desktop().waitMapped(
        [&](rig::WindowId w) { return isPopupOf(r, pid, w) && (kind == Popup::MenuOrTooltip || !isTooltip(r, w)); },
        timeout, since);
}

// A managed window of the program with this title, mapped since `since`.
inline std::optional<rig::MappedWindow> waitTitled(rig::Rig& r, pid_t pid, const std::string& title,
                                                   rig::TimePoint since, rig::Millis timeout = rig::Millis(5000))
{
    auto& d = r.desktop();
    return d.waitMapped(
        [&](rig::WindowId w) {
            if (d.pidOf(w) != pid || d.isOverrideRedirect(w) || d.title(w) != title)
                return false;
            auto list = d.clientList();
            return std::find(list.begin(), list.end(), w) != list.end();
        },
        timeout, since);
}

// Right-clicks at a point and waits for the program's menu (or a tooltip),
// drawn and settled, as a person sees it before reaching for the keys.
inline std::optional<rig::MappedWindow> openMenuAt(rig::Rig& r, const Running& run, rig::Point p)
{
    const auto t = rig::Clock::now();
    rightClick(r, p);
    auto menu = waitPopup(r, run.program->pid(), t, rig::Millis(3000), Popup::MenuOrTooltip);
    if (menu)
        r.desktop().waitStable(*r.desktop().geometry(menu->window), rig::Millis(100), rig::Millis(2000));
    return menu;
}

// Chooses About from the menu opened at `p` and waits for the box, with the
// keyboard's focus and drawn. `chosen` gets the time of the choice.
inline std::optional<rig::MappedWindow> openAbout(rig::Rig& r, const Running& run, rig::Point p,
                                                  rig::TimePoint* chosen = nullptr)
{
    auto& d = r.desktop();
    auto menu = openMenuAt(r, run, p);
    EXPECT_TRUE(menu) << "no menu";
    if (!menu)
        return std::nullopt;
    const auto t = rig::Clock::now();
    if (chosen)
        *chosen = t;
    choose(r, {"About Grumpel Says..."});
    auto box = waitTitled(r, run.program->pid(), "About", t);
    EXPECT_TRUE(box) << "no About box";
    if (box) {
        EXPECT_TRUE(rig::waitUntil([&] { return d.activeWindow() == box->window; }, rig::Millis(3000)))
            << "the About box did not take the focus";
        d.waitStable(*d.geometry(box->window), rig::Millis(100), rig::Millis(2000));
    }
    return box;
}

// The whole window as a person sees it: the client area with the frame the
// window manager reports around it (_NET_FRAME_EXTENTS), or, without
// that, the frame window. (A compositing window manager's frame window
// also holds its invisible borders and shadows.)
inline std::optional<rig::Rect> framed(rig::Rig& r, rig::WindowId w)
{
    auto& d = r.desktop();
    const auto client = d.geometry(w);
    const auto extents = d.frameExtents(w);
    if (!client || !extents)
        return d.frameGeometry(w);
    return rig::Rect{client->x - extents->left, client->y - extents->top,
                     client->width + extents->left + extents->right, client->height + extents->top + extents->bottom};
}

// How far the middle of `inner` lies from the middle of `outer`, in pixels
// (halves where a size is odd).
struct Offset {
    double x = 0, y = 0;
};
inline Offset offCentre(const rig::Rect& inner, const rig::Rect& outer)
{
    return {inner.x + inner.width / 2.0 - (outer.x + outer.width / 2.0),
            inner.y + inner.height / 2.0 - (outer.y + outer.height / 2.0)};
}

inline bool allows(rig::Rig& r, rig::WindowId w, const std::string& action)
{
    const auto actions = r.desktop().atoms(w, "_NET_WM_ALLOWED_ACTIONS");
    return std::find(actions.begin(), actions.end(), "_NET_WM_ACTION_" + action) != actions.end();
}

// The values of a CARDINAL array property, as xprop reads them from the
// rig's display; empty if the window has no such property.
inline std::vector<unsigned long> cardinals(const rig::Rig& r, rig::WindowId window, const std::string& property)
{
    const std::string command = "DISPLAY=" + r.display() + " xprop -id " + std::to_string(window) + " -f " +
                                property + " 32c " + property + " 2>/dev/null";
    std::vector<unsigned long> values;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return values;
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    ::pclose(pipe);
    // "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x6, 0xe, 0x0, 0x0"
    const auto eq = out.find(" = ");
    if (eq == std::string::npos)
        return values;
    std::istringstream list(out.substr(eq + 3));
    std::string item;
    try {
        while (std::getline(list, item, ','))
            values.push_back(std::stoul(item, nullptr, 0));
    } catch (const std::exception&) {
        ADD_FAILURE() << "xprop gave no CARDINALs for " << property << ": " << out;
    }
    return values;
}

// Waits until the program's icon is docked in the panel and visible.
inline std::optional<rig::TrayIcon> waitIcon(rig::Rig& r, pid_t pid, rig::Millis timeout = rig::Millis(10000))
{
    std::optional<rig::TrayIcon> icon;
    rig::waitUntil([&] {
        icon = r.desktop().trayIconOf(pid);
        return icon && icon->viewable && icon->geometry.width > 0 && icon->geometry.height > 0;
    }, timeout);
    if (icon && !icon->viewable)
        return std::nullopt;
    return icon;
}

inline bool inTaskbar(rig::Rig& r, rig::WindowId w)
{
    for (const auto& task : r.desktop().taskbar())
        if (task.window == w)
            return true;
    return false;
}

// The part of a clip from `from` to `to` seconds.
inline rig::Clip slice(const rig::Clip& clip, double from, double to)
{
    rig::Clip part;
    part.rate = clip.rate;
    const auto a = std::size_t(std::clamp(from, 0.0, clip.seconds()) * clip.rate);
    const auto b = std::size_t(std::clamp(to, 0.0, clip.seconds()) * clip.rate);
    part.samples.assign(clip.samples.begin() + long(a), clip.samples.begin() + long(b));
    return part;
}

// The first ~10 ms of any stream reach the sink's monitor out of place: the
// sound server rewinds the sink to mix a new stream in at once, and what it
// had already handed the monitor stays there (paplay's streams show the same;
// a sound card plays them right). A clip is therefore looked for, and placed,
// by what follows its first kSettled seconds.
constexpr double kSettled = 0.1;

// Where the clip heard between t1 and t2 started, placed by all of it after
// kSettled, and how well that matched.
inline std::optional<rig::ClipMatch> findSettled(const rig::Recorder& rec, const rig::Clip& c, rig::TimePoint t1,
                                                 rig::TimePoint t2)
{
    auto m = rec.findClip(slice(c, kSettled, c.seconds()), t1, t2);
    if (m)
        m->start -= std::chrono::duration_cast<rig::Clock::duration>(std::chrono::duration<double>(kSettled));
    return m;
}

// Waits until `t` + `span` has been recorded, then looks for the clip there;
// its score, 0 if it is not found at all.
inline double clipScore(rig::Rig& r, const std::string& name, rig::TimePoint t, rig::Millis span)
{
    auto& rec = r.recorder();
    rig::waitUntil([&] { return rec.latest() >= t + span; }, span + rig::Millis(5000));
    auto match = findSettled(rec, clip(name), t, t + span);
    return match ? match->score : 0.0;
}

// A suite of tests on one rig, started before its first test and stopped
// after its last. A rig that does not come up fails each test of the suite
// with what went wrong: GoogleTest skips every test of a suite whose
// SetUpTestSuite fails, and a skip would hide the fault. A suite's own SetUp
// begins with RigSuite::SetUp().
class RigSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startRig(); }
    static void TearDownTestSuite() { stopRig(); }

    // For a suite's own SetUpTestSuite, on a rig of other components.
    static void startRig(const rig::RigOptions& options = {})
    {
        try {
            rig_ = new rig::Rig(options);
        } catch (const std::exception& e) {
            failure_ = e.what();
        }
    }
    static void stopRig()
    {
        delete rig_;
        rig_ = nullptr;
        failure_.clear();
    }

    void SetUp() override { ASSERT_TRUE(rig_) << "the rig did not start: " << failure_; }

    static rig::Rig& r() { return *rig_; }
    static rig::Desktop& desk() { return rig_->desktop(); }

    inline static rig::Rig* rig_ = nullptr;
    inline static std::string failure_;
};

}  // namespace grumpel
