// Grumpel beside a notification-area host on the session bus that fails its
// icon: a StatusNotifierWatcher (status_notifier_watcher.py) that answers
// nothing, one that never answers the icon's registration, one that refuses
// it, and one with no host yet, each on the rig's session bus, with tint2's
// XEmbed tray on the same desktop. Whatever the host does, the window comes
// up, its menu opens at once, the icon docks in the XEmbed tray within a
// couple of seconds and opens the menu there, and standard error holds one
// line of the program's own saying why the icon went there (none where the
// host only had no host registered yet).
#include "grumpel/suite.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

using namespace std::chrono_literals;
using rig::Clock;

namespace {

struct Host {
    const char* name;
    const char* mode;  // the fake watcher's
    const char* said;  // what the program says on standard error
};

void PrintTo(const Host& h, std::ostream* out) { *out << h.name; }

constexpr const char* kNoAnswer =
    "Grumpel: the notification area's host on the session bus (org.kde.StatusNotifierWatcher) does not answer; "
    "the icon goes to a notification area that docks icons (XEmbed) instead\n";
constexpr const char* kNotTaken =
    "Grumpel: the notification area's host on the session bus (org.kde.StatusNotifierWatcher) did not take the "
    "icon in; it goes to a notification area that docks icons (XEmbed) instead\n";

const Host kHosts[] = {
    {"AWatcherThatAnswersNothing", "silent", kNoAnswer},
    {"AWatcherThatNeverAnswersTheRegistration", "deaf", kNotTaken},
    {"AWatcherThatRefusesTheRegistration", "refusing", kNotTaken},
    {"AWatcherWithNoHostYet", "hostless", ""},
};

class TrayHost : public grumpel::RigSuite, public ::testing::WithParamInterface<Host> {
protected:
    static void SetUpTestSuite() { startRig({.sessionBus = true}); }

    // The fake watcher, once it owns the watcher's name on the rig's bus.
    static std::unique_ptr<rig::Program> startWatcher(const char* mode)
    {
        rig::ProgramOptions options;
        options.logName = std::string("watcher-") + mode;
        auto watcher = std::make_unique<rig::Program>(
            r(),
            std::vector<std::string>{"/usr/bin/python3",
                                     grumpel::source("tests/desktop/status_notifier_watcher.py").string(), mode},
            options);
        const bool ready = rig::waitUntil(
            [&] { return watcher->stdoutText().find("ready\n") != std::string::npos || !watcher->running(); }, 10s);
        EXPECT_TRUE(ready && watcher->running()) << "the watcher did not start: " << watcher->stderrText();
        return watcher;
    }

    // Right-clicks at `p` and waits for the program's menu, in the usual
    // time; closes it again.
    static bool menuOpensAt(const grumpel::Running& run, rig::Point p)
    {
        const auto clicked = Clock::now();
        grumpel::rightClick(r(), p);
        const auto menu = grumpel::waitMenu(r(), run, clicked);
        if (!menu)
            return false;
        desk().key("Escape");
        EXPECT_TRUE(desk().waitUnmapped(menu->window, 3s, menu->mapped)) << "Escape left the menu open";
        return true;
    }
};

TEST_P(TrayHost, TheWindowAnswersAtOnceAndTheIconDocksInTheXEmbedTray)
{
    const Host& host = GetParam();
    const auto watcher = startWatcher(host.mode);
    ASSERT_FALSE(HasFailure());

    auto run = grumpel::start(r());
    ASSERT_TRUE(run.window);
    const pid_t pid = run.program->pid();
    EXPECT_LT(rig::seconds(run.mapped - run.program->execTime()), 3.0) << "the window waited for the host";
    // The window's menu opens at once: nothing the program asks the host
    // holds it up.
    const auto g = desk().geometry(run.window);
    ASSERT_TRUE(g);
    EXPECT_TRUE(menuOpensAt(run, g->center())) << "no menu from the window: the program is held up";

    const auto icon = grumpel::waitIcon(r(), pid, 5s);
    ASSERT_TRUE(icon) << "no icon in the XEmbed tray";
    std::cout << "[tray host] icon docked " << rig::seconds(Clock::now() - run.program->execTime())
              << " s after the start\n";
    EXPECT_EQ(desk().trayIcons().size(), 1u);
    EXPECT_TRUE(menuOpensAt(run, icon->geometry.center())) << "no menu from the icon";

    // One line of the program's own says why, once.
    if (*host.said)
        rig::waitUntil([&] { return !run.program->stderrText().empty(); }, 3s);
    EXPECT_EQ(run.program->stderrText(), host.said);
    EXPECT_TRUE(run.program->running());
}

INSTANTIATE_TEST_SUITE_P(Hosts, TrayHost, ::testing::ValuesIn(kHosts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
