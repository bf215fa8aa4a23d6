// What a screen reader finds of the program through AT-SPI: the main window
// as a frame named by its caption holding the one portrait a person sees,
// named by the window's hint; the About box as a modal dialog with its
// picture, panel caption, words and button, activated on the way from the
// menu with no word of the main window between; and the menu's items as the
// keyboard walks them. The tree and what is heard are read by a small
// pyatspi script (atspi_tree.py), as assistive technology reads them.
#include "grumpel/suite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using rig::Clock;
using rig::Millis;

namespace {

// pyatspi is Debian's, for Debian's python.
constexpr const char* kPython = "/usr/bin/python3";

struct Node {
    int depth = 0;
    std::string role;
    std::string name;
    std::set<std::string> states;
    int parent = -1;  // index in the tree, -1 for the application

    bool has(const std::string& state) const { return states.count(state) > 0; }
};

std::ostream& operator<<(std::ostream& out, const Node& n)
{
    out << std::string(std::size_t(n.depth) * 2, ' ') << n.role << " \"" << n.name << "\" [";
    bool first = true;
    for (const auto& s : n.states)
        out << (first ? "" : " ") << s, first = false;
    return out << "]";
}

// One object a line: depth, role, name, states, tab-separated; depth -1 for
// a line that is none.
Node parseLine(const std::string& line)
{
    Node n;
    n.depth = -1;
    if (line.empty() || line.find_first_not_of("0123456789") != line.find('\t'))
        return n;
    std::istringstream in(line);
    std::string depth, states;
    std::getline(in, depth, '\t');
    std::getline(in, n.role, '\t');
    std::getline(in, n.name, '\t');
    std::getline(in, states);
    n.depth = std::stoi(depth);
    std::istringstream words(states);
    for (std::string s; words >> s;)
        n.states.insert(s);
    return n;
}

using Tree = std::vector<Node>;

Tree parseTree(const std::string& text)
{
    Tree tree;
    std::vector<int> path;  // the last node seen at each depth
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty())
            continue;
        Node n = parseLine(line);
        if (n.depth < 0 || std::size_t(n.depth) > path.size())
            continue;
        path.resize(std::size_t(n.depth));
        n.parent = path.empty() ? -1 : path.back();
        path.push_back(int(tree.size()));
        tree.push_back(std::move(n));
    }
    return tree;
}

// What the listener heard: an event's name, and the object it is about.
struct Heard {
    std::string event;  // "focus", "window:activate", "window:deactivate"
    Node node;
};

std::ostream& operator<<(std::ostream& out, const Heard& h) { return out << h.event << " " << h.node; }

std::vector<Heard> parseHeard(const std::string& text)
{
    std::vector<Heard> heard;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        Node n = parseLine(line.substr(tab + 1));
        if (n.depth >= 0)
            heard.push_back({line.substr(0, tab), std::move(n)});
    }
    return heard;
}

std::string show(const std::vector<Heard>& heard)
{
    std::ostringstream out;
    for (const auto& h : heard)
        out << h << "\n";
    return out.str();
}

std::string show(const Tree& tree)
{
    std::ostringstream out;
    for (const auto& n : tree)
        out << n << "\n";
    return out.str();
}

std::vector<const Node*> childrenOf(const Tree& tree, const Node* parent)
{
    std::vector<const Node*> out;
    const int index = parent ? int(parent - tree.data()) : -1;
    for (const auto& n : tree)
        if (n.parent == index)
            out.push_back(&n);
    return out;
}

// The program's top-level objects (children of the application) of a role.
std::vector<const Node*> windowsOf(const Tree& tree, const std::string& role)
{
    std::vector<const Node*> out;
    for (const auto& n : tree)
        if (n.depth == 1 && n.role == role)
            out.push_back(&n);
    return out;
}

rig::ProgramOptions logAs(const std::string& name)
{
    rig::ProgramOptions options;
    options.logName = name;
    return options;
}

class ScreenReader : public grumpel::RigSuite {
protected:
    static void SetUpTestSuite()
    {
        startRig({.panel = false, .sound = false, .sessionBus = true, .accessibility = true});
    }

    static std::string script() { return grumpel::source("tests/desktop/atspi_tree.py").string(); }

    // Grumpel with its accessibility bridge on, as on a desktop where a
    // screen reader runs.
    static grumpel::Running startAccessible()
    {
        rig::ProgramOptions options;
        options.setEnv["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
        return grumpel::start(r(), options);
    }

    // The program's accessible tree, as the script reads it; printed for the log.
    static Tree readTree(const grumpel::Running& run, const std::string& when)
    {
        rig::Program dump(r(), {kPython, script(), "tree", std::to_string(run.program->pid())},
                          logAs("atspi-tree"));
        const auto status = dump.waitExit(20s);
        EXPECT_EQ(status, 0) << "the tree could not be read: " << dump.stderrText();
        Tree tree = parseTree(dump.stdoutText());
        std::cout << "[tree " << when << "]\n" << show(tree);
        return tree;
    }

    // Listens to what a screen reader hears of the program from now on.
    static std::unique_ptr<rig::Program> listen(const grumpel::Running& run)
    {
        auto listener = std::make_unique<rig::Program>(
            r(), std::vector<std::string>{kPython, script(), "events", std::to_string(run.program->pid())},
            logAs("atspi-events"));
        EXPECT_TRUE(
            rig::waitUntil([&] { return listener->stdoutText().find("listening") != std::string::npos; }, 15s))
            << "the listener did not start: " << listener->stderrText();
        return listener;
    }

    static void focusMain(const grumpel::Running& run)
    {
        desk().activate(run.window);
        ASSERT_TRUE(rig::waitUntil([&] { return desk().activeWindow() == run.window; }, 3s))
            << "the main window did not take the focus";
    }

    static rig::Point mainCenter(const grumpel::Running& run) { return desk().geometry(run.window)->center(); }

    // Right-clicks over the main window and waits for the menu.
    static std::optional<rig::MappedWindow> openMenu(const grumpel::Running& run)
    {
        const auto t = Clock::now();
        grumpel::rightClick(r(), mainCenter(run));
        return grumpel::waitMenu(r(), run, t);
    }

};

// The window holds two portraits, the resting face over the shouting one,
// and the icon's picture, hidden: a person sees one picture, the top face,
// and so does a screen reader, also once a double click has put the
// shouting face in its place.
TEST_F(ScreenReader, MainWindowIsAFrameNamedByItsCaptionWithThePortraitThatShows)
{
    auto run = startAccessible();
    ASSERT_TRUE(run.window);
    struct Case {
        const char* name;
        std::function<bool()> act;
    };
    const Case cases[] = {
        {"as it starts", [] { return true; }},
        {"after a double click", [&] {
             const auto face = mainCenter(run);
             desk().doubleClick(face.x, face.y);
             return grumpel::waitPortrait(r(), run.window, grumpel::portrait("SHOUTING"), 3s).has_value();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.act()) << "the window does not show what it should";
        const Tree tree = readTree(run, c.name);
        ASSERT_FALSE(tree.empty());
        EXPECT_EQ(tree[0].role, "ROLE_APPLICATION");
        EXPECT_EQ(tree[0].name, "Grumpel");

        const auto frames = windowsOf(tree, "ROLE_FRAME");
        ASSERT_EQ(frames.size(), 1u) << "the main window is not one frame:\n" << show(tree);
        const Node& frame = *frames[0];
        EXPECT_EQ(frame.name, "Grumpel Says...");
        EXPECT_TRUE(frame.has("showing")) << frame;
        EXPECT_FALSE(frame.has("modal")) << frame;
        EXPECT_EQ(childrenOf(tree, nullptr).size(), 1u) << "another window than the main one:\n" << show(tree);

        // One picture, on screen, named by the window's hint.
        const auto parts = childrenOf(tree, &frame);
        ASSERT_EQ(parts.size(), 1u) << "not the one picture a person sees:\n" << show(tree);
        EXPECT_EQ(parts[0]->role, "ROLE_IMAGE") << *parts[0];
        EXPECT_EQ(parts[0]->name, "Grumpel Says...") << *parts[0];
        EXPECT_TRUE(parts[0]->has("showing")) << *parts[0];
    }
}

TEST_F(ScreenReader, AboutBoxIsAModalDialogWithItsPictureCaptionWordsAndButton)
{
    auto run = startAccessible();
    ASSERT_TRUE(run.window);
    auto menu = openMenu(run);
    ASSERT_TRUE(menu) << "no menu";
    const auto chosen = Clock::now();
    grumpel::choose(r(), {"About Grumpel Says..."});
    auto box = desk().waitMapped(
        [&](rig::WindowId w) {
            return desk().pidOf(w) == run.program->pid() && !desk().isOverrideRedirect(w) &&
                   desk().title(w) == "About";
        },
        5s, chosen);
    ASSERT_TRUE(box) << "no About box";
    ASSERT_TRUE(rig::waitUntil([&] { return desk().activeWindow() == box->window; }, 3s));

    const Tree tree = readTree(run, "About box open");
    const auto dialogs = windowsOf(tree, "ROLE_DIALOG");
    ASSERT_EQ(dialogs.size(), 1u) << "the About box is not one dialog:\n" << show(tree);
    const Node& dialog = *dialogs[0];
    EXPECT_EQ(dialog.name, "About");
    for (const char* state : {"modal", "showing", "active"})
        EXPECT_TRUE(dialog.has(state)) << state << ": " << dialog;
    // The main window is still a frame of its own, and not the modal one.
    const auto frames = windowsOf(tree, "ROLE_FRAME");
    ASSERT_EQ(frames.size(), 1u) << show(tree);
    EXPECT_EQ(frames[0]->name, "Grumpel Says...");
    EXPECT_FALSE(frames[0]->has("modal")) << *frames[0];

    // What the box holds, as {role, name}: the picture has no hint and is
    // named by the program's title; the panel by its caption.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ROLE_IMAGE", "Grumpel"},
        {"ROLE_LABEL", "Coded by two lovable scamps:"},
        {"ROLE_LABEL", "Milo Tattersall & Dot Pemberly"},
        {"ROLE_LABEL", "\"Follow your dreams, we're living proof. Beefcake!  BEEFCAKE!\""},
        {"ROLE_LABEL", "Grumpel Says v1.0"},
        {"ROLE_PUSH_BUTTON", "OK"},
    };
    std::vector<std::pair<std::string, std::string>> found;
    for (const Node* c : childrenOf(tree, &dialog)) {
        found.emplace_back(c->role, c->name);
        EXPECT_TRUE(c->has("showing")) << *c;
    }
    EXPECT_EQ(found, expected) << show(tree);

    const auto pressed = Clock::now();
    desk().key("Return");
    ASSERT_TRUE(desk().waitUnmapped(box->window, 3s, pressed)) << "Enter did not close the box";
    // Closed, it is no longer on screen for the listener either.
    const Tree after = readTree(run, "About box closed");
    for (const Node* d : windowsOf(after, "ROLE_DIALOG")) {
        EXPECT_FALSE(d->has("showing")) << *d;
        EXPECT_FALSE(d->has("modal")) << *d;
    }
}

// Enter on "About Grumpel Says..." brings the box up, and on the way a
// screen reader hears the box activated and no other window: the main
// window stays the active one while its menu is open, and a window that is
// activated is read out by its name, which said over the box's first words
// clipped them. Twice, as a person opens the box again; once the box is
// closed, the main window is activated again, once.
TEST_F(ScreenReader, OnTheWayToTheAboutBoxOnlyTheBoxIsActivated)
{
    auto run = startAccessible();
    ASSERT_TRUE(run.window);
    // Its activation as it came up is over before anything listens.
    ASSERT_TRUE(rig::waitUntil([&] { return desk().activeWindow() == run.window; }, 3s));
    const auto listener = listen(run);
    std::vector<Heard> heard;
    // The index of the first event heard from `from` on that `match` takes.
    auto await = [&](std::size_t from, const std::function<bool(const Heard&)>& match) -> std::optional<std::size_t> {
        std::optional<std::size_t> at;
        rig::waitUntil([&] {
            heard = parseHeard(listener->stdoutText());
            for (std::size_t i = from; i < heard.size() && !at; ++i)
                if (match(heard[i]))
                    at = i;
            return at.has_value();
        }, 5s);
        return at;
    };
    auto activated = [](const Heard& h) { return h.event == "window:activate"; };
    std::size_t from = 0;
    for (const char* time : {"the first time", "the second time"}) {
        SCOPED_TRACE(time);
        ASSERT_TRUE(rig::waitUntil([&] { return desk().activeWindow() == run.window; }, 3s));
        const auto pressed = Clock::now();
        desk().key("shift+F10");
        ASSERT_TRUE(grumpel::waitMenu(r(), run, pressed)) << "no menu";
        const auto chosen = grumpel::choose(r(), {"About Grumpel Says..."});
        const auto box = grumpel::waitTitled(r(), run.program->pid(), "About", chosen);
        ASSERT_TRUE(box) << "no About box";
        // The box's OK button takes the focus once the box is active.
        const auto ok = await(from, [](const Heard& h) { return h.event == "focus" && h.node.name == "OK"; });
        ASSERT_TRUE(ok) << "the box's button was not announced; heard:\n" << show(heard);
        std::vector<std::string> windows;
        for (std::size_t i = from; i < *ok; ++i)
            if (activated(heard[i]))
                windows.push_back(heard[i].node.role + " " + heard[i].node.name);
        EXPECT_EQ(windows, std::vector<std::string>{"ROLE_DIALOG About"})
            << "the windows activated on the way to the box; heard:\n" << show(heard);

        const auto closing = Clock::now();
        desk().key("Return");
        ASSERT_TRUE(desk().waitUnmapped(box->window, 3s, closing)) << "Enter did not close the box";
        const auto back = await(*ok, activated);
        ASSERT_TRUE(back) << "the main window was not activated again; heard:\n" << show(heard);
        EXPECT_EQ(heard[*back].node.role, "ROLE_FRAME") << heard[*back];
        EXPECT_EQ(heard[*back].node.name, "Grumpel Says...") << heard[*back];
        from = *back + 1;
    }
    // Nor afterwards: the menu opened once more, its first item is the next
    // thing heard.
    ASSERT_TRUE(rig::waitUntil([&] { return desk().activeWindow() == run.window; }, 3s));
    const auto pressed = Clock::now();
    desk().key("shift+F10");
    const auto menu = grumpel::waitMenu(r(), run, pressed);
    ASSERT_TRUE(menu) << "no menu";
    desk().key("Down");
    const auto show1 = await(from, [](const Heard& h) { return h.event == "focus" && h.node.name == "Show"; });
    std::cout << "[heard]\n" << show(heard);
    ASSERT_TRUE(show1) << "\"Show\" was not announced";
    for (std::size_t i = from; i < *show1; ++i)
        EXPECT_FALSE(activated(heard[i])) << heard[i];
    desk().key("Escape");
    EXPECT_TRUE(desk().waitUnmapped(menu->window, 3s, menu->mapped));
}

TEST_F(ScreenReader, MenuItemsAreAnnouncedAsTheKeyboardWalksThem)
{
    auto run = startAccessible();
    ASSERT_TRUE(run.window);
    const auto listener = listen(run);

    // The menu opened by the right button, and by the Menu key over the
    // focused window, the road of those who do not use a mouse.
    struct Road {
        const char* name;
        std::function<std::optional<rig::MappedWindow>()> open;
    };
    const Road roads[] = {
        {"the right button", [&] { return openMenu(run); }},
        {"the Menu key", [&]() -> std::optional<rig::MappedWindow> {
             focusMain(run);
             if (::testing::Test::HasFatalFailure())
                 return std::nullopt;
             const auto t = Clock::now();
             desk().key("Menu");
             return grumpel::waitMenu(r(), run, t);
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const std::size_t heardBefore = listener->stdoutText().size();
        auto menu = road.open();
        ASSERT_TRUE(menu) << "no menu";
        // Down to "Show", then to "Follow Your Dreams...": each is announced
        // as it takes the focus, "Show" with its check mark.
        auto focused = [&](const std::string& name) -> std::optional<Node> {
            std::optional<Node> last;
            for (Heard& h : parseHeard(listener->stdoutText().substr(heardBefore)))
                if (h.event == "focus" && h.node.name == name)
                    last = std::move(h.node);
            return last;
        };
        desk().key("Down");
        std::optional<Node> show;
        EXPECT_TRUE(rig::waitUntil([&] { return (show = focused("Show")).has_value(); }, 3s))
            << "\"Show\" was not announced; heard:\n" << listener->stdoutText().substr(heardBefore);
        desk().key("Down");
        std::optional<Node> dreams;
        EXPECT_TRUE(rig::waitUntil([&] { return (dreams = focused("Follow Your Dreams...")).has_value(); }, 3s))
            << "the next item was not announced; heard:\n" << listener->stdoutText().substr(heardBefore);
        std::cout << "[focus, " << road.name << "]\n" << listener->stdoutText().substr(heardBefore);
        if (show) {
            EXPECT_EQ(show->role, "ROLE_MENU_ITEM") << *show;
            EXPECT_TRUE(show->has("checked")) << *show;
        }
        if (dreams) {
            EXPECT_EQ(dreams->role, "ROLE_MENU_ITEM") << *dreams;
            EXPECT_FALSE(dreams->has("checked")) << *dreams;
        }
        desk().key("Escape");
        EXPECT_TRUE(rig::waitUntil([&] { return !desk().isViewable(menu->window); }, 3s));
    }
}

}  // namespace
