// The quote menu as read from the main window's definition, and its commands.
#include "fixture.h"

#include "TrayIcon.h"
#include "testing.h"
#include "winapi/handles.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QTimer>

using namespace vcl;
using Lines = std::vector<std::string>;

namespace {

struct ItemRow {
    const char* name;
    const char* caption;
    const char* parent;  // "" for the menu itself
    const char* plays;   // the clip its command plays, "" for none
    bool wait;
};

const ItemRow kMenu[] = {
    {"Show1", "Show", "", "", false},
    {"N1", "-", "", "", false},
    {"followYourDreams1", "Follow Your Dreams...", "", "FOLLOW", false},
    {"KickAss1", "KickAss", "", "", false},
    {"KickAss11", "KickAss1", "KickAss1", "KICKASS1", false},
    {"KickAss21", "KickAss2", "KickAss1", "KICKASS2", false},
    {"KickAss31", "KickAss3", "KickAss1", "KICKASS3", false},
    {"KickAss41", "KickAss4", "KickAss1", "KICKASS4", false},
    {"Threats1", "Threats", "", "", false},
    {"GetYourBitchAss1", "Get Your Bitch Ass...", "Threats1", "BITCHASS", true},
    {"IllBlowYourHeadOff1", "I'll Blow Your Head Off...", "Threats1", "BLOWHEAD", true},
    {"KnitmeaSweater1", "Knit Me a Sweater...", "Threats1", "KNIT", true},
    {"Comebacks1", "Comebacks", "", "", false},
    {"IWouldifICould1", "I Would if I Could....", "Comebacks1", "WOULDCOULD", true},
    {"ImnotFat1", "I'm not Fat...", "Comebacks1", "BIGBONE", true},
    {"OwThatHurts1", "Ow, That Hurts...", "Comebacks1", "BUTTLICK", true},
    {"SOB1", "Sonnofa...", "Comebacks1", "SOB1", false},
    {"ShuttheHellUp1", "Shut the Hell Up...", "Comebacks1", "RATASS", true},
    {"YouScrawnyWeaklings1", "You Scrawny Weaklings...", "Comebacks1", "WEAKLING", true},
    {"Misc1", "Misc", "", "", false},
    {"Withdrawl1", "Withdrawl....", "Misc1", "WITHDRAWL", false},
    {"N2", "-", "", "", false},
    {"AboutGrumpelSays1", "About Grumpel Says...", "", "", false},
    {"Exit1", "Exit", "", "", false},
};

// The items in display order, walking the tree.
void flatten(const TMenuItem* parent, std::vector<const TMenuItem*>& out)
{
    for (int i = 0; i < parent->Count(); ++i) {
        out.push_back(parent->Items(i));
        flatten(parent->Items(i), out);
    }
}

}  // namespace

TEST_F(ProgramTest, QuoteMenuTreeAndWhatEachQuotePlays)
{
    ShowMainWindow();
    std::vector<const TMenuItem*> items;
    flatten(Form1->KickPop->Items(), items);
    ASSERT_EQ(items.size(), std::size(kMenu));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ItemRow& row = kMenu[i];
        const TMenuItem* item = items[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(item->Name(), row.name);
        EXPECT_EQ(item, Form1->FindComponent(row.name));  // owned by the form, in its field
        EXPECT_EQ(item->Caption, row.caption);
        EXPECT_EQ(item->Parent() == Form1->KickPop->Items() ? "" : item->Parent()->Name(), row.parent);
        EXPECT_EQ(item->ShortCut, 0);
        EXPECT_EQ(item->Checked, std::string(row.name) == "Show1");
        EXPECT_EQ(item->IsLine(), row.caption[0] == '-');
        // Separators and submenus have no command; every other item has one.
        EXPECT_EQ(bool(item->OnClick), !item->IsLine() && item->Count() == 0);
        if (*row.plays) {
            log.clear();
            const_cast<TMenuItem*>(item)->Click();
            const std::string play = std::string("play ") + row.plays + (row.wait ? " wait" : " async");
            const Lines expected = row.wait ? Lines{"hide Image2", "show Image3", "paint", play, "show Image2", "hide Image3", "paint"}
                                            : Lines{play};
            // The very first waiting clip finds the shouting face already
            // visible under the resting one.
            Lines seen = log.lines;
            seen.erase(std::remove(seen.begin(), seen.end(), "show Image3"), seen.end());
            Lines want = expected;
            want.erase(std::remove(want.begin(), want.end(), "show Image3"), want.end());
            EXPECT_EQ(seen, want);
        }
    }
    // No quote counted as an Exit, "I Would if I Could...." included.
    EXPECT_TRUE(FirstExit);
    EXPECT_FALSE(Application->Terminated());
}

// The taskbar entry going and coming back is seen on the desktop
// (MenuTest.ShowHidesTheWindowAndItsTaskbarEntry, and the tray tests).
TEST_F(ProgramTest, ShowHidesAndRestoresTheWindowWithItsOneIcon)
{
    ShowMainWindow();
    ASSERT_TRUE(TrayIconAdded);
    const NOTIFYICONDATA first = IconData;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Form1->Show1->Click();
        EXPECT_FALSE(Form1->Show1->Checked);
        EXPECT_FALSE(Form1->Visible());
        EXPECT_FALSE(widgetOf(Form1)->isVisible());
        Form1->Show1->Click();
        EXPECT_TRUE(Form1->Show1->Checked);
        EXPECT_TRUE(widgetOf(Form1)->isVisible());
    }
    // Showing again ran FormShow, which added nothing: the record is the
    // first one, and the one icon is still there.
    EXPECT_EQ(std::memcmp(&first, &IconData, sizeof IconData), 0);
    EXPECT_EQ(qt::testing::trayIconCount(), 1);
}

TEST_F(ProgramTest, ShowReadsOnlyItsCheckMark)
{
    ShowMainWindow();
    // Hidden some other way: the command still goes by the check mark.
    Form1->Hide();
    Form1->Show1->Click();
    EXPECT_FALSE(Form1->Show1->Checked);
    EXPECT_FALSE(Form1->Visible());
    Form1->Show1->Click();
    EXPECT_TRUE(Form1->Visible());
}

TEST_F(ProgramTest, FirstExitRetortsAndTheSecondEndsTheProgram)
{
    ShowMainWindow();
    Form1->Exit1->Click();
    EXPECT_EQ(log.lines, (Lines{"hide Image2", "paint", "play WOULDCOULD wait", "show Image2", "hide Image3", "paint"}));
    EXPECT_FALSE(FirstExit);
    EXPECT_FALSE(Application->Terminated());
    EXPECT_EQ(qt::testing::trayIconCount(), 1);  // the icon stays

    log.clear();
    bool closed = false;
    Form1->OnClose = [&](TObject*, TCloseAction&) { closed = true; };
    Form1->Exit1->Click();
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(qt::testing::trayIconCount(), 0);  // deleted first
    EXPECT_FALSE(closed);  // the window was not closed on this road
    EXPECT_TRUE(Form1->Visible());
    // Every later Exit ends it too, without a retort.
    for (int later = 3; later <= 5; ++later) {
        SCOPED_TRACE(later);
        log.clear();
        Form1->Exit1->Click();
        EXPECT_TRUE(log.lines.empty());
        EXPECT_FALSE(FirstExit);
    }
}

TEST_F(ProgramTest, ClosingTheMainWindowDeletesTheIconAndEnds)
{
    ShowMainWindow();
    Form1->Close();
    EXPECT_EQ(qt::testing::trayIconCount(), 0);
    EXPECT_TRUE(Application->Terminated());
}

TEST_F(ProgramTest, TrayRecordAsTheShellIsGivenIt)
{
    EXPECT_FALSE(TrayIconAdded);
    ShowMainWindow();
    ASSERT_TRUE(TrayIconAdded);
    EXPECT_EQ(IconData.cbSize, 88u);
    EXPECT_EQ(IconData.hWnd, Form1->Handle());
    EXPECT_NE(IconData.hWnd, HWND{0});
    EXPECT_EQ(IconData.uID, 0u);
    EXPECT_EQ(IconData.uFlags, 7u);
    EXPECT_EQ(IconData.uCallbackMessage, 1124u);
    EXPECT_EQ(IconData.hIcon, Form1->Image1->Picture()->Icon()->Handle());
    EXPECT_NE(IconData.hIcon, HICON{0});
    // The tip's 15 characters and its zero; the rest of the field untouched.
    EXPECT_EQ(std::memcmp(IconData.szTip, "Grumpel says...", 16), 0);
    for (std::size_t i = 16; i < sizeof IconData.szTip; ++i)
        EXPECT_EQ(IconData.szTip[i], 0) << i;
}

namespace {

// Runs `f` once the next popup menu is open, then closes it; returns where it
// opened, or (-1,-1) if none opened within the event loop's next turns.
QPoint popupPositionAfter(const std::function<void()>& f)
{
    QPoint at(-1, -1);
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            at = popup->pos();
            popup->close();
        }
    });
    probe.start();
    f();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return at;
}

}  // namespace

TEST_F(ProgramTest, TrayCallbackRoutedToTheMenuOnRightButtonReleaseOnly)
{
    ShowMainWindow();
    QCursor::setPos(300, 200);
    struct Case {
        UINT msg;
        LPARAM mouse;
        bool opens;
    };
    const Case cases[] = {
        {WM_TRAYICON, WM_RBUTTONUP, true},       {WM_TRAYICON, WM_RBUTTONDOWN, false},
        {WM_TRAYICON, WM_LBUTTONDOWN, false},    {WM_TRAYICON, WM_LBUTTONUP, false},
        {WM_TRAYICON, WM_LBUTTONDBLCLK, false},  {WM_TRAYICON, WM_MOUSEMOVE, false},
        {WM_USER + 99, WM_RBUTTONUP, false},     {WM_RBUTTONUP, WM_RBUTTONUP, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.msg) + "/" + std::to_string(c.mouse));
        const QPoint at = popupPositionAfter([&] { PostMessageA(Form1->Handle(), c.msg, 0, c.mouse); });
        if (c.opens)
            EXPECT_EQ(at, QPoint(300, 200));
        else
            EXPECT_EQ(at, QPoint(-1, -1));
    }
    // A stale handle reaches nobody.
    EXPECT_EQ(PostMessageA(HWND{0xdead}, WM_TRAYICON, 0, WM_RBUTTONUP), FALSE);
}

TEST_F(ProgramTest, TheMenuAHostDrawsIsTheOneTheWindowOpensForTheIcon)
{
    ShowMainWindow();
    // Asked which menu the right button's release over the icon opens, the
    // window names KickPop and nothing opens on screen; other mouse messages
    // open no menu.
    HMENU opened{0};
    const QPoint shown = popupPositionAfter(
        [&] { opened = winapi::MenuOpenedBy(Form1->Handle(), WM_TRAYICON, 0, WM_RBUTTONUP); });
    EXPECT_EQ(opened, Form1->KickPop->Handle());
    EXPECT_NE(opened, HMENU{0});
    EXPECT_EQ(shown, QPoint(-1, -1)) << "the menu was shown while it was asked for";
    for (LPARAM other : {WM_LBUTTONUP, WM_RBUTTONDOWN, WM_LBUTTONDBLCLK})
        EXPECT_EQ(winapi::MenuOpenedBy(Form1->Handle(), WM_TRAYICON, 0, other), HMENU{0}) << other;
    // Afterwards the menu shows again as usual.
    QCursor::setPos(300, 200);
    EXPECT_EQ(popupPositionAfter([] { PostMessageA(Form1->Handle(), WM_TRAYICON, 0, WM_RBUTTONUP); }), QPoint(300, 200));

    // Its picture is the tree as it stands, each item choosing its own.
    std::vector<const qt::MenuEntry*> entries;
    std::function<void(const std::vector<qt::MenuEntry>&)> walk = [&](const std::vector<qt::MenuEntry>& list) {
        for (const auto& e : list) {
            entries.push_back(&e);
            walk(e.items);
        }
    };
    const std::vector<qt::MenuEntry> picture = Form1->KickPop->Entries();
    walk(picture);
    ASSERT_EQ(entries.size(), std::size(kMenu));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(kMenu[i].name);
        EXPECT_EQ(entries[i]->caption, kMenu[i].caption);
        EXPECT_EQ(entries[i]->separator, kMenu[i].caption[0] == '-');
        EXPECT_EQ(entries[i]->checked, std::string(kMenu[i].name) == "Show1");
        EXPECT_EQ(bool(entries[i]->chosen), !entries[i]->separator && entries[i]->items.empty());
    }
    entries.front()->chosen();  // Show
    EXPECT_FALSE(Form1->Show1->Checked);
    EXPECT_FALSE(Form1->Visible());
    EXPECT_FALSE(Form1->KickPop->Entries().front().checked);
}
