// Proves each facility of the desktop rig once, with stock X and sound
// programs standing in for the program under test.
#include "rig/process.h"
#include "testkit/rig.h"
#include "testkit/rig_testing.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using rig::Clock;
using rig::Millis;

namespace {

void reportStartup(const rig::Rig& r)
{
    std::cout << "[rig] started in " << rig::seconds(r.startupTime()) << " s on " << r.display() << "\n";
}

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

// Processes other than ours whose command line mentions `text`.
std::vector<pid_t> processesMentioning(const std::string& text)
{
    std::vector<pid_t> found;
    for (const rig::ProcessInfo& p : rig::processes()) {
        std::string cmdline;
        for (const std::string& arg : rig::commandLineOf(p.pid))
            cmdline += arg + '\0';
        if (p.pid != ::getpid() && cmdline.find(text) != std::string::npos)
            found.push_back(p.pid);
    }
    return found;
}

// A process as it runs now: its PID and when it started. PIDs come round
// again quickly here (pid_max is often 32768, and the suite starts thousands
// of processes), so a process is known by both.
struct Running {
    pid_t pid = 0;
    unsigned long long started = 0;  // clock ticks after boot
};

std::optional<unsigned long long> startTime(pid_t pid)
{
    const auto p = rig::processInfo(pid);
    return p ? std::optional(p->started) : std::nullopt;
}

std::vector<Running> running(const std::vector<pid_t>& pids)
{
    std::vector<Running> out;
    for (pid_t pid : pids)
        out.push_back({pid, startTime(pid).value_or(0)});
    return out;
}

// Whether it is still there, a zombie included.
bool stillThere(const Running& p)
{
    return startTime(p.pid) == p.started;
}

// Processes other than ours that run in the rig's private home: every
// process the rig starts, and whatever they start in turn, has it.
std::vector<pid_t> processesAtHome(const std::filesystem::path& rigDir)
{
    return rig::processesWithVariable("HOME=" + (rigDir / "home").string());
}

// Live (non-zombie) children of this process.
std::vector<pid_t> liveChildren()
{
    std::vector<pid_t> found;
    for (const rig::ProcessInfo& p : rig::processes())
        if (p.parent == ::getpid() && p.state != 'Z')
            found.push_back(p.pid);
    return found;
}

}  // namespace

TEST(RigSelfTest, WindowAppearsWithItsMapTimeAndGeometry)
{
    rig::Rig r;
    reportStartup(r);
    auto& desk = r.desktop();

    rig::Program logo(r, {"xlogo", "-geometry", "200x150+100+120"});
    auto mapped = desk.waitMapped(logo.pid(), 10s);
    ASSERT_TRUE(mapped) << logo.stderrText();
    EXPECT_TRUE(mapped->exact);
    EXPECT_GT(mapped->mapped, logo.execTime());
    EXPECT_GE(mapped->viewable, mapped->mapped);
    EXPECT_LT(mapped->viewable - logo.execTime(), 5s);
    std::cout << "[rig] xlogo viewable " << rig::seconds(mapped->viewable - logo.execTime()) * 1000
              << " ms after exec\n";

    const auto w = mapped->window;
    EXPECT_TRUE(desk.isViewable(w));
    EXPECT_EQ(desk.title(w), "xlogo");
    EXPECT_EQ(desk.wmClass(w), std::make_pair(std::string("xlogo"), std::string("XLogo")));

    auto geometry = desk.geometry(w);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 200);
    EXPECT_EQ(geometry->height, 150);

    // Openbox decorates it: a title bar above, and the frame around the client.
    auto extents = desk.frameExtents(w);
    ASSERT_TRUE(extents);
    EXPECT_GT(extents->top, 10);
    auto frame = desk.frameGeometry(w);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->x, geometry->x - extents->left);
    EXPECT_EQ(frame->y, geometry->y - extents->top);
    EXPECT_EQ(frame->width, geometry->width + extents->left + extents->right);
    EXPECT_EQ(frame->height, geometry->height + extents->top + extents->bottom);

    auto clients = desk.clientList();
    EXPECT_NE(std::find(clients.begin(), clients.end(), w), clients.end());
    auto actions = desk.atoms(w, "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_NE(std::find(actions.begin(), actions.end(), "_NET_WM_ACTION_CLOSE"), actions.end());
    auto tasks = desk.taskbar();
    ASSERT_EQ(tasks.size(), 1u);  // the panel itself is a dock, not a task
    EXPECT_EQ(tasks[0].window, w);
    EXPECT_EQ(tasks[0].title, "xlogo");

    // Resized as a user would, through the window manager.
    desk.resize(w, 320, 240);
    EXPECT_TRUE(rig::waitUntil([&] {
        auto g = desk.geometry(w);
        return g && g->width == 320 && g->height == 240;
    }, 5s));

    // And by dragging the frame's corner with the pointer.
    desk.dragResize(w, 40, 30);
    EXPECT_TRUE(rig::waitUntil([&] {
        auto g = desk.geometry(w);
        return g && g->width == 360 && g->height == 270;
    }, 5s)) << desk.geometry(w)->width << "x" << desk.geometry(w)->height;

    // Closed from the title bar's close action: the program goes away.
    const auto closeAsked = Clock::now();
    desk.close(w);
    auto gone = desk.waitUnmapped(w, 5s, closeAsked);
    ASSERT_TRUE(gone);
    EXPECT_GE(*gone, closeAsked);
    auto status = logo.waitExit(5s);
    EXPECT_TRUE(status);
}

TEST(RigSelfTest, ScreenshotShowsTheWindowAndTheTaskbar)
{
    rig::Rig r;
    auto& desk = r.desktop();
    const QImage before = desk.grab();
    ASSERT_EQ(before.size(), QSize(1280, 800));

    rig::Program logo(r, {"xlogo", "-geometry", "200x150+300+200", "-bg", "white", "-fg", "black"});
    auto mapped = desk.waitMapped(logo.pid(), 10s);
    ASSERT_TRUE(mapped);
    auto g = *desk.geometry(mapped->window);
    ASSERT_TRUE(desk.waitStable(g, 200ms, 5s));

    const QImage shot = desk.grab();
    rig::save(shot, "rig-selftest-xlogo");
    const QImage client = desk.grab(g);
    ASSERT_EQ(client.size(), QSize(200, 150));
    const long white = rig::countColor(client, qRgb(255, 255, 255));
    const long black = rig::countColor(client, qRgb(0, 0, 0));
    EXPECT_GT(white, 200 * 150 / 3);  // the logo's background
    EXPECT_GT(black, 200 * 150 / 10); // the logo itself
    EXPECT_EQ(white + black, 200 * 150) << "a two-colour logo, nothing else";

    // The window's picture is found on screen exactly where the window is.
    auto at = rig::findImage(shot, client);
    ASSERT_TRUE(at);
    EXPECT_EQ(*at, (rig::Point{g.x, g.y}));
    EXPECT_GE(rig::countDifferent(before, shot), 200 * 150 / 3);

    // The panel sits at the bottom and lists the window in its taskbar.
    auto panel = desk.panelWindow();
    ASSERT_TRUE(panel);
    auto pg = *desk.geometry(*panel);
    EXPECT_EQ(pg.y + pg.height, 800);
    EXPECT_EQ(pg.width, 1280);
    const QImage panelShot = desk.grab(pg);
    rig::save(panelShot, "rig-selftest-panel");
    EXPECT_GT(rig::countColor(panelShot, qRgb(0x30, 0x50, 0x80)), 500) << "the active task's button";
}

TEST(RigSelfTest, PointerAndKeyboardReachTheWindow)
{
    rig::Rig r;
    auto& desk = r.desktop();
    // xev prints every event its window receives.
    rig::Program xev(r, {"stdbuf", "-oL", "xev", "-geometry", "200x200+200+200", "-event", "button",
                         "-event", "keyboard"});
    auto mapped = desk.waitMapped(xev.pid(), 10s);
    ASSERT_TRUE(mapped) << xev.stderrText();
    auto g = *desk.geometry(mapped->window);
    desk.activate(mapped->window);
    ASSERT_TRUE(rig::waitUntil([&] { return desk.activeWindow() == mapped->window; }, 5s));

    desk.movePointer(g.center());
    EXPECT_EQ(desk.pointer(), g.center());
    desk.press(3);
    ASSERT_TRUE(rig::waitUntil([&] { return count(xev.stdoutText(), "ButtonPress event") == 1; }, 5s));
    EXPECT_EQ(count(xev.stdoutText(), "ButtonRelease event"), 0) << "pressed and held";
    EXPECT_NE(xev.stdoutText().find("button 3"), std::string::npos);
    desk.release(3);
    ASSERT_TRUE(rig::waitUntil([&] { return count(xev.stdoutText(), "ButtonRelease event") == 1; }, 5s));

    desk.doubleClick(g.x + 10, g.y + 10);
    ASSERT_TRUE(rig::waitUntil([&] { return count(xev.stdoutText(), "ButtonPress event") == 3; }, 5s));

    desk.key("shift+a");
    ASSERT_TRUE(rig::waitUntil([&] { return xev.stdoutText().find("(keysym 0x41, A)") != std::string::npos; },
                               5s))
        << xev.stdoutText();
    desk.key("Escape");
    ASSERT_TRUE(rig::waitUntil([&] { return xev.stdoutText().find("Escape") != std::string::npos; }, 5s));
}

TEST(RigSelfTest, TrayIconIsFoundAndRedocksAfterPanelRestart)
{
    rig::Rig r;
    auto& desk = r.desktop();
    rig::Program probe(r, {RIG_TRAY_PROBE});

    auto magentaIn = [&](const rig::Rect& g) {
        return rig::countColor(desk.grab(g), qRgb(255, 0, 255), 8);
    };
    std::optional<rig::TrayIcon> icon;
    ASSERT_TRUE(rig::waitUntil([&] {
        icon = desk.trayIconOf(probe.pid());
        return icon && icon->viewable && magentaIn(icon->geometry) > 0;
    }, 10s)) << probe.stderrText();
    auto panel = *desk.geometry(*desk.panelWindow());
    EXPECT_TRUE(panel.contains({icon->geometry.x, icon->geometry.y}));
    EXPECT_TRUE(panel.contains({icon->geometry.x + icon->geometry.width - 1,
                                icon->geometry.y + icon->geometry.height - 1}));
    EXPECT_EQ(icon->geometry.width, 24);
    EXPECT_EQ(icon->geometry.height, 24);
    EXPECT_GT(magentaIn(icon->geometry), 24 * 24 * 3 / 4);
    EXPECT_EQ(desk.trayIcons().size(), 1u);
    EXPECT_TRUE(desk.taskbar().empty()) << "a tray icon is not a task";

    r.stopPanel();
    EXPECT_FALSE(desk.panelWindow());
    EXPECT_TRUE(desk.trayIcons().empty());
    EXPECT_TRUE(probe.running());

    r.startPanel();
    ASSERT_TRUE(rig::waitUntil([&] {
        icon = desk.trayIconOf(probe.pid());
        return icon && icon->viewable && magentaIn(icon->geometry) > 24 * 24 * 3 / 4;
    }, 10s)) << "not docked again after the panel restarted";
    EXPECT_EQ(desk.trayIcons().size(), 1u);
}

TEST(RigSelfTest, PlayedToneIsRecordedWholeAfterTheProgramStarts)
{
    rig::Rig r;
    reportStartup(r);
    auto& rec = r.recorder();
    const auto latency = rec.sinkLatencyUsec(rig::Rig::sinkName);
    ASSERT_TRUE(latency);
    std::cout << "[rig] sink latency " << *latency / 1000.0 << " ms\n";

    const rig::Clip tone = rig::Clip::tone(440, 1.0);
    const auto wav = r.dir() / "tone.wav";
    tone.save(wav);
    const rig::Clip reread = rig::Clip::load(wav);
    ASSERT_EQ(reread.rate, 44100);
    ASSERT_EQ(reread.samples.size(), tone.samples.size());

    // Nothing but silence before anyone plays.
    const auto quietFrom = Clock::now();
    ASSERT_TRUE(rig::waitUntil([&] { return rec.latest() >= quietFrom + 200ms; }, 2s)) << "the recording stalls";
    EXPECT_LT(rec.peak(quietFrom, quietFrom + 200ms), 0.001f);

    rig::Program play(r, {"paplay", wav.string()});
    auto first = rec.waitSoundAfter(play.execTime(), 10s);
    ASSERT_TRUE(first) << play.stderrText();
    EXPECT_GT(*first, play.execTime());
    auto end = rec.waitSilence(*first, 300ms, 10s);
    ASSERT_TRUE(end);
    auto status = play.waitExit(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << play.stderrText();

    auto spans = rec.soundSpans(play.execTime(), Clock::now());
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_NEAR(spans[0].seconds(), 1.0, 0.1);
    EXPECT_LE(spans[0].start, *first);
    EXPECT_LT(*first - spans[0].start, 25ms);
    std::cout << "[rig] paplay: sound " << rig::seconds(*first - play.execTime()) * 1000
              << " ms after exec, " << spans[0].seconds() << " s long\n";

    auto match = rec.findClip(tone, play.execTime(), Clock::now());
    ASSERT_TRUE(match);
    EXPECT_GT(match->score, 0.95);
    // A pure tone matches itself shifted by whole periods almost as well, and
    // sample times are good to about one 10 ms fragment.
    EXPECT_LT(std::chrono::abs(match->start - spans[0].start), 15ms);
    std::cout << "[rig] clip match score " << match->score << "\n";

    // A different clip does not match as well.
    auto other = rec.findClip(rig::Clip::tone(620, 1.0), play.execTime(), Clock::now());
    ASSERT_TRUE(other);
    EXPECT_LT(other->score, 0.5);
}

// Every recorded sample lies on one sample clock: each short piece of a
// played noise burst (which, unlike speech or a tone, matches itself nowhere
// but in its own place) is found where the whole burst's start puts it, to
// a fraction of a millisecond, whichever way the server split what it sent.
// The server mixes in the short periods the recorder asks for, whatever the
// player's buffer, and hands each over to the recorder in two pieces. The
// player keeps its own two seconds of buffer: with a short one (30 ms) it
// underran on a busy machine, and the server played silence in the burst.
TEST(RigSelfTest, RecordedSamplesKeepTheirPlaceOnTheSampleClock)
{
    rig::Rig r;
    auto& rec = r.recorder();
    rig::Clip noise;
    noise.rate = 44100;
    noise.samples.resize(44100);
    std::uint32_t seed = 12345;
    for (float& v : noise.samples) {
        seed = seed * 1664525u + 1013904223u;
        v = 0.3f * (float(seed >> 8) / float(1u << 24) * 2.0f - 1.0f);
    }
    const auto wav = r.dir() / "noise.wav";
    noise.save(wav);
    // Let the recording get going, so that it holds the burst from its start.
    const auto going = Clock::now();
    ASSERT_TRUE(rig::waitUntil([&] { return rec.latest() >= going + 200ms; }, 2s)) << "the recording stalls";

    rig::Program play(r, {"paplay", wav.string()});
    ASSERT_TRUE(rec.waitSoundAfter(play.execTime(), 10s)) << play.stderrText();
    auto status = play.waitExit(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << play.stderrText();
    ASSERT_TRUE(rig::waitUntil([&] { return rec.latest() > Clock::now() - 100ms; }, 2s));

    // The server may mix a new stream into a period it had already handed
    // over (and handed it over again): its start can lie that little before
    // the player's start on the sample clock.
    const auto whole = rec.findClip(noise, play.execTime() - 30ms, Clock::now());
    ASSERT_TRUE(whole);
    EXPECT_GT(whole->score, 0.95);
    // Pieces of 20 ms after the first, which may have lost up to a period to
    // the server mixing the stream in late.
    constexpr int pieces = 50;
    constexpr std::size_t length = 882;
    static_assert(pieces * length == 44100);
    double worst = 0;
    for (int k = 1; k < pieces; ++k) {
        rig::Clip part;
        part.rate = noise.rate;
        part.samples.assign(noise.samples.begin() + long(k * length), noise.samples.begin() + long((k + 1) * length));
        const auto at = whole->start + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(double(k * length) / noise.rate));
        const auto m = rec.findClip(part, at - 30ms, at + 50ms);
        ASSERT_TRUE(m);
        EXPECT_GT(m->score, 0.8) << "piece " << k;
        const double off = rig::seconds(m->start - at) * 1000;
        worst = std::max(worst, std::abs(off));
        EXPECT_LT(std::abs(off), 1.0) << "piece " << k << " lies " << off << " ms from its place";
    }
    std::cout << "[rig] noise pieces: worst placement " << worst << " ms off\n";
}

TEST(RigSelfTest, BareRigHasOnlyTheXServer)
{
    rig::Rig r({.windowManager = false, .panel = false, .sound = false});
    reportStartup(r);
    EXPECT_EQ(r.servicePids().size(), 1u);
    EXPECT_THROW(r.recorder(), std::logic_error);
    EXPECT_FALSE(r.desktop().selectionOwner("WM_S0"));
    EXPECT_FALSE(r.desktop().panelWindow());

    rig::Program logo(r, {"xlogo", "-geometry", "120x100+10+10"});
    auto mapped = r.desktop().waitMapped(logo.pid(), 10s);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(r.desktop().parent(mapped->window), r.desktop().root()) << "no frame without a window manager";
    EXPECT_EQ(r.desktop().geometry(mapped->window)->width, 120);
    // Without a frame, the outside of the window is where it asked to be (xlogo has a 1 px border).
    EXPECT_EQ(r.desktop().frameGeometry(mapped->window), (rig::Rect{10, 10, 122, 102}));
    EXPECT_FALSE(r.desktop().frameExtents(mapped->window));
}

TEST(RigSelfTest, StoppingTheRigLeavesNothingBehind)
{
    std::vector<Running> services;
    std::filesystem::path dir;
    Running leftRunning;
    {
        rig::Rig r;
        services = running(r.servicePids());
        dir = r.dir();
        ASSERT_EQ(services.size(), 4u);
        for (const auto& p : services)
            EXPECT_TRUE(stillThere(p)) << "service " << p.pid << " is not running";
        rig::Program logo(r, {"xlogo"});
        leftRunning = running({logo.pid()}).front();
        ASSERT_TRUE(r.desktop().waitMapped(logo.pid(), 10s));
        EXPECT_FALSE(processesAtHome(dir).empty());
    }
    for (const auto& p : services)
        EXPECT_FALSE(stillThere(p)) << "service " << p.pid << " still there";
    EXPECT_FALSE(stillThere(leftRunning));
    EXPECT_TRUE(processesAtHome(dir).empty());
    EXPECT_TRUE(liveChildren().empty());
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(RigSelfTest, SessionBusIsTheRigsOwnAndGoesWithIt)
{
    std::vector<Running> services;
    std::string address;
    {
        rig::Rig r({.windowManager = false, .panel = false, .sound = false, .sessionBus = true});
        services = running(r.servicePids());
        address = r.sessionBusAddress();
        ASSERT_EQ(services.size(), 2u);
        EXPECT_NE(address.find(r.dir().string()), std::string::npos) << address;
        EXPECT_EQ(r.env().at("DBUS_SESSION_BUS_ADDRESS"), address);
        // A program on the rig reaches it.
        rig::Program ask(r, {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId"});
        const auto status = ask.waitExit(5s);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0) << ask.stderrText();
        EXPECT_NE(ask.stdoutText().find("string"), std::string::npos) << ask.stdoutText();
    }
    for (const auto& p : services)
        EXPECT_FALSE(stillThere(p)) << "service " << p.pid << " still there";
    // Without one, programs find no bus at all.
    rig::Rig bare({.windowManager = false, .panel = false, .sound = false});
    EXPECT_TRUE(bare.sessionBusAddress().empty());
    rig::Program ask(bare, {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId"});
    const auto status = ask.waitExit(5s);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
}

TEST(RigSelfTest, AccessibilityBusAndRegistryAreTheRigsOwnAndGoWithIt)
{
    std::vector<Running> services;
    std::string dir;
    {
        rig::Rig r({.windowManager = false, .panel = false, .sound = false, .accessibility = true});
        services = running(r.servicePids());
        dir = r.dir().string();
        ASSERT_EQ(services.size(), 4u);  // X server, session bus, bus launcher, registry
        EXPECT_FALSE(r.sessionBusAddress().empty()) << "accessibility comes with a session bus";
        const std::string address = r.accessibilityBusAddress();
        EXPECT_NE(address.find(r.dir().string()), std::string::npos) << address;
        auto reply = [&](std::vector<std::string> argv) {
            rig::Program call(r, std::move(argv));
            const auto status = call.waitExit(5s);
            EXPECT_EQ(status, 0) << call.stderrText();
            std::string out = call.stdoutText();
            out.erase(0, out.find_first_not_of(" \n"));
            out.erase(out.find_last_not_of(" \n") + 1);
            return out;
        };
        // A program on the rig finds the accessibility bus through the
        // session bus, as assistive technology does ...
        EXPECT_EQ(reply({"dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
                         "org.a11y.Bus.GetAddress"}),
                  address);
        // ... and on it the registry the rig started, not one the bus started.
        const std::string owner =
            reply({"dbus-send", "--bus=" + address, "--print-reply=literal", "--dest=org.freedesktop.DBus",
                   "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                   "string:org.a11y.atspi.Registry"});
        ASSERT_EQ(owner.rfind("uint32 ", 0), 0u) << owner;
        const pid_t registry = std::stoi(owner.substr(7));
        EXPECT_TRUE(std::any_of(services.begin(), services.end(), [&](const Running& p) { return p.pid == registry; }))
            << registry;
    }
    for (const auto& p : services)
        EXPECT_FALSE(stillThere(p)) << "service " << p.pid << " still there";
    // The accessibility bus itself, the launcher's child (which listens in
    // the rig's directory), went with it.
    std::vector<pid_t> left;
    EXPECT_TRUE(rig::waitUntil([&] { return (left = processesMentioning(dir)).empty(); }, 3s))
        << "still running: " << left.size() << ", first " << left.front();
}

TEST(RigSelfTest, XfceDesktopComesUpDocksXEmbedIconsAndLeavesNothingBehind)
{
    std::vector<Running> services;
    std::filesystem::path dir;
    {
        rig::Rig r({.sound = false, .sessionBus = true, .wm = rig::WindowManager::Xfwm4,
                    .panelKind = rig::Panel::Xfce4Panel});
        reportStartup(r);
        services = running(r.servicePids());
        dir = r.dir();
        ASSERT_EQ(services.size(), 4u);
        auto& desk = r.desktop();
        EXPECT_TRUE(desk.selectionOwner("WM_S0"));
        const auto panel = desk.panelWindow();
        ASSERT_TRUE(panel);
        EXPECT_EQ(desk.wmClass(*panel).second, "Xfce4-panel");
        const auto tray = desk.statusTray();
        ASSERT_TRUE(tray);
        const auto panelArea = *desk.geometry(*panel);
        EXPECT_TRUE(panelArea.contains(desk.geometry(*tray)->center()));
        EXPECT_TRUE(r.statusNotifierHostRegistered());
        EXPECT_TRUE(desk.trayIcons().empty()) << "the status tray's own window is no icon";

        // A program that finds no session bus shows an XEmbed icon, which
        // docks in the status tray.
        rig::ProgramOptions noBus;
        noBus.setEnv["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (dir / "no-bus").string();
        rig::Program probe(r, {RIG_TRAY_PROBE}, noBus);
        std::optional<rig::TrayIcon> icon;
        ASSERT_TRUE(rig::waitUntil([&] {
            icon = desk.trayIconOf(probe.pid());
            return icon && icon->viewable &&
                   rig::countColor(desk.grab(icon->geometry), qRgb(255, 0, 255), 8) > 0;
        }, 10s)) << probe.stderrText();
        // The status tray grows leftwards for the icon, a moment after it
        // docked.
        EXPECT_TRUE(rig::waitUntil([&] {
            icon = desk.trayIconOf(probe.pid());
            const auto trayArea = desk.geometry(*desk.statusTray());
            return icon && trayArea && trayArea->contains({icon->geometry.x, icon->geometry.y});
        }, 3s)) << "the icon is not inside the status tray";
        EXPECT_EQ(desk.trayIcons().size(), 1u);
    }
    for (const auto& p : services)
        EXPECT_FALSE(stillThere(p)) << "service " << p.pid << " still there";
    // Nor what the bus and the panel started: xfconfd, the plugin's process.
    EXPECT_TRUE(rig::waitUntil([&] { return processesAtHome(dir).empty(); }, 3s));
    EXPECT_TRUE(liveChildren().empty());
}

// Mutter as GNOME runs it now: the Wayland compositor, with its Xwayland as
// the desktop's X server, which wants the cookie Mutter gave it; the panel
// and the windows on it, stacked as the compositor shows them; and all of it
// gone with the rig.
TEST(RigSelfTest, MutterOnWaylandIsTheXServerShowsItsWindowsAndLeavesNothingBehind)
{
    std::vector<Running> services;
    Running xwayland;
    std::filesystem::path dir;
    {
        rig::Rig r({.sound = false, .wm = rig::WindowManager::MutterWayland});
        reportStartup(r);
        services = running(r.servicePids());
        dir = r.dir();
        ASSERT_EQ(services.size(), 3u) << "mutter, tint2 and the session bus";
        auto& desk = r.desktop();
        ASSERT_TRUE(desk.selectionOwner("WM_S0"));

        // The X server is the compositor's Xwayland, with the cookie of the
        // rig's environment.
        const auto servers = processesMentioning(std::string("Xwayland\0", 9) + r.display() + '\0');
        ASSERT_EQ(servers.size(), 1u);
        xwayland = running(servers).front();
        const auto info = rig::processInfo(xwayland.pid);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->parent, services.front().pid) << "not mutter's child";
        for (pid_t pid : processesAtHome(dir))
            EXPECT_NE(rig::detail::readFile("/proc/" + std::to_string(pid) + "/comm"), "Xvfb\n");
        EXPECT_EQ(r.env().at("XAUTHORITY"), r.xauthority().string());
        EXPECT_TRUE(std::filesystem::exists(r.dir() / "runtime" / r.env().at("WAYLAND_DISPLAY")));
        EXPECT_EQ(r.env().count("QT_QPA_PLATFORM"), 0u);
        rig::ProgramOptions noCookie;
        noCookie.unsetEnv = {"XAUTHORITY"};
        rig::Program refused(r, {"xdpyinfo"}, noCookie);
        EXPECT_NE(refused.waitExit(5s), 0) << "Xwayland let in a client without the cookie";

        // xlogo, then a blue one over part of it: the screen shows each where
        // it is, the later on top, and the panel at the bottom.
        rig::Program logo(r, {"xlogo", "-geometry", "200x150+100+120"});
        const auto mapped = desk.waitMapped(logo.pid(), 10s);
        ASSERT_TRUE(mapped) << logo.stderrText();
        const auto g = *desk.geometry(mapped->window);
        ASSERT_TRUE(desk.waitStable(g, 200ms, 5s));
        const QImage client = desk.grab(g);
        const long white = rig::countColor(client, qRgb(255, 255, 255));
        const long black = rig::countColor(client, qRgb(0, 0, 0));
        EXPECT_GT(white, 200 * 150 / 3);
        EXPECT_GT(black, 200 * 150 / 10);
        EXPECT_EQ(white + black, 200 * 150) << "a two-colour logo, nothing else";
        const QImage shot = desk.grab();
        rig::save(shot, "rig-selftest-mutter-wayland");
        const auto at = rig::findImage(shot, client);
        ASSERT_TRUE(at);
        EXPECT_EQ(*at, (rig::Point{g.x, g.y}));
        const auto frame = desk.frameExtents(mapped->window);
        ASSERT_TRUE(frame);
        EXPECT_GT(frame->top, 10) << "Mutter's title bar";
        EXPECT_GT(rig::countDifferent(desk.grab(g.x, g.y - frame->top, g.width, frame->top),
                                      QImage(g.width, frame->top, QImage::Format_RGB32)),
                  0)
            << "the title bar is not drawn";

        rig::Program cover(r, {"xlogo", "-bg", "blue", "-fg", "yellow", "-geometry",
                               "100x100+" + std::to_string(g.x + 150) + "+" + std::to_string(g.y + 50)});
        const auto over = desk.waitMapped(cover.pid(), 10s);
        ASSERT_TRUE(over);
        const auto og = *desk.geometry(over->window);
        ASSERT_TRUE(desk.waitStable(og, 200ms, 5s));
        const QImage top = desk.grab(og);
        EXPECT_GT(rig::countColor(top, qRgb(0, 0, 255)), 100 * 100 / 3);
        EXPECT_GT(rig::countColor(top, qRgb(255, 255, 0)), 100 * 100 / 10);
        const auto overAt = rig::findImage(desk.grab(), top);
        ASSERT_TRUE(overAt) << "the window on top is not shown whole";
        EXPECT_EQ(*overAt, (rig::Point{og.x, og.y}));
        EXPECT_FALSE(rig::findImage(desk.grab(), client)) << "the window below is shown whole";

        const auto panel = desk.panelWindow();
        ASSERT_TRUE(panel);
        const auto pg = *desk.geometry(*panel);
        EXPECT_EQ(pg.y + pg.height, 800);
        EXPECT_GT(rig::countColor(desk.grab(pg), qRgb(0x30, 0x50, 0x80)), 500) << "the active task's button";
    }
    for (const auto& p : services)
        EXPECT_FALSE(stillThere(p)) << "service " << p.pid << " still there";
    EXPECT_TRUE(rig::waitUntil([&] { return !stillThere(xwayland) || startTime(xwayland.pid) == std::nullopt; }, 3s))
        << "Xwayland still there";
    EXPECT_TRUE(rig::waitUntil([&] { return processesAtHome(dir).empty(); }, 3s));
    EXPECT_TRUE(liveChildren().empty());
    EXPECT_FALSE(std::filesystem::exists(dir));
}

// On Wayland the rig's pointer and keys go through the compositor: they
// reach an X program where they were sent, and Mutter's own key bindings
// see them, which XTest's never do there.
TEST(RigSelfTest, MutterOnWaylandTakesPointerAndKeysThroughItself)
{
    rig::Rig r({.sound = false, .wm = rig::WindowManager::MutterWayland});
    auto& desk = r.desktop();
    rig::Program xev(r, {"stdbuf", "-oL", "xev", "-geometry", "200x200+200+200", "-event", "button", "-event",
                         "keyboard"});
    const auto mapped = desk.waitMapped(xev.pid(), 10s);
    ASSERT_TRUE(mapped) << xev.stderrText();
    const auto g = *desk.geometry(mapped->window);
    desk.activate(mapped->window);
    ASSERT_TRUE(rig::waitUntil([&] { return desk.activeWindow() == mapped->window; }, 5s));

    // Each click lands where the pointer was sent, far and near, with its
    // button: xev's button events, as "button N at X,Y" on the root.
    const auto buttonEvents = [&] {
        std::vector<std::string> seen;
        const std::regex event(R"((ButtonPress|ButtonRelease) event[^\n]*\n[^\n]*root:\((\d+),(\d+)\),\n[^\n]*button (\d))");
        const std::string text = xev.stdoutText();
        for (std::sregex_iterator it(text.begin(), text.end(), event), end; it != end; ++it)
            seen.push_back((*it)[1].str() + " " + (*it)[4].str() + " at " + (*it)[2].str() + "," + (*it)[3].str());
        return seen;
    };
    const rig::Point places[] = {g.center(), {g.x + 5, g.y + 190}, {g.x + 190, g.y + 7}, {g.x + 6, g.y + 6}};
    std::vector<std::string> expected;
    for (const auto& p : places) {
        const int button = expected.size() % 4 ? 1 : 3;
        desk.movePointer(p);
        EXPECT_EQ(desk.pointer(), p);
        desk.click(p, button);
        for (const char* what : {"ButtonPress ", "ButtonRelease "})
            expected.push_back(what + std::to_string(button) + " at " + std::to_string(p.x) + "," +
                               std::to_string(p.y));
        EXPECT_TRUE(rig::waitUntil([&] { return buttonEvents().size() >= expected.size(); }, 5s));
    }
    EXPECT_EQ(buttonEvents(), expected) << xev.stdoutText();

    desk.key("shift+a");
    EXPECT_TRUE(rig::waitUntil([&] { return xev.stdoutText().find("(keysym 0x41, A)") != std::string::npos; }, 5s))
        << xev.stdoutText();

    // Alt+F4 is Mutter's: it closes the window, and xev ends.
    desk.keyPress("alt");
    desk.key("F4");
    desk.keyRelease("alt");
    EXPECT_TRUE(xev.waitExit(5s)) << "Alt+F4 did not reach Mutter";
}
