// When the X server goes away under the program, whatever it was doing, it
// ends cleanly: one line on standard error, a status that says it failed, no
// crash and no core file.
#include "grumpel/suite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <thread>

using namespace std::chrono_literals;
using rig::Clock;

namespace {

int lineCount(const std::string& text)
{
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines + (!text.empty() && text.back() != '\n');
}

bool showsFace(rig::Rig& r, rig::WindowId window, const std::string& name)
{
    const auto g = r.desktop().geometry(window);
    return g && rig::findImage(r.desktop().grab(*g), grumpel::portrait(name)).has_value();
}

// Opens the quote menu with a right-click in the window's bottom-right margin.
std::optional<rig::MappedWindow> openMenu(rig::Rig& r, const grumpel::Running& run)
{
    const auto g = *r.desktop().geometry(run.window);
    const auto t = Clock::now();
    grumpel::rightClick(r, {g.x + g.width - 3, g.y + g.height - 3});
    return grumpel::waitMenu(r, run, t);
}

enum class Doing { Idle, WaitingLine, MenuOpen, AboutOpen };

}  // namespace

TEST(DisplayLost, TheProgramEndsCleanlyWhateverItWasDoing)
{
    struct Case {
        const char* name;
        Doing doing;
    };
    const Case cases[] = {
        {"idle", Doing::Idle},
        {"during a waiting line", Doing::WaitingLine},
        {"with the menu open", Doing::MenuOpen},
        {"with the About box open", Doing::AboutOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig::Rig r;
        const auto dir = r.dir() / "work";
        std::filesystem::create_directories(dir);
        rig::ProgramOptions options;
        options.coreDumps = true;
        options.workingDirectory = dir;
        auto run = grumpel::start(r, options);
        ASSERT_TRUE(run.window);
        ASSERT_TRUE(rig::waitUntil([&] { return showsFace(r, run.window, "RESTING"); }, 5s));
        // Started up: the icon docks last, and until it has, the program is
        // still at work on the display even when it looks idle.
        ASSERT_TRUE(grumpel::waitIcon(r, run.program->pid())) << "no icon in the panel";

        switch (c.doing) {
        case Doing::Idle:
            break;
        case Doing::WaitingLine:
            ASSERT_TRUE(openMenu(r, run));
            grumpel::choose(r, {"Threats", "Knit Me a Sweater..."});
            ASSERT_TRUE(rig::waitUntil([&] { return showsFace(r, run.window, "SHOUTING"); }, 2s))
                << "the waiting line did not start";
            break;
        case Doing::MenuOpen:
            ASSERT_TRUE(openMenu(r, run));
            break;
        case Doing::AboutOpen: {
            ASSERT_TRUE(openMenu(r, run));
            const auto t = Clock::now();
            grumpel::choose(r, {"About Grumpel Says..."});
            ASSERT_TRUE(r.desktop().waitMapped(
                [&](rig::WindowId w) { return r.desktop().title(w) == "About"; }, 5s, t));
            break;
        }
        }

        r.killXServer();
        const auto status = run.program->waitExit(15s);
        ASSERT_TRUE(status) << "still running with its display gone";
        const std::string err = run.program->stderrText();
        std::cout << "[display lost] " << c.name << ": status " << *status << ", stderr: " << err;
        EXPECT_EQ(*status, 1) << (*status > 128 ? "ended by a signal" : "not the failing status");
        EXPECT_EQ(lineCount(err), 1) << err;
        EXPECT_NE(err.find("display"), std::string::npos) << "the line does not say what happened: " << err;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            EXPECT_EQ(entry.path().filename().string().rfind("core", 0), std::string::npos)
                << "core file " << entry.path();
    }
}
