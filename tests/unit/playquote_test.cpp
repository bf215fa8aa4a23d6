// PlayQuote's effects, in the order a person would see and hear them.
#include "fixture.h"

#include "PlayQuote.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QPixmap>
#include <QWidget>

using Lines = std::vector<std::string>;

TEST_F(ProgramTest, TheGreetingStartsInTheBackgroundBeforeTheWindowExists)
{
    // CreateForm ran FormCreate: no window yet, so nothing was painted.
    EXPECT_EQ(log.lines, Lines{"play FOLLOW async"});
    EXPECT_FALSE(Form1->HandleAllocated());
    // Repainting without a window does nothing either.
    log.clear();
    PlayQuote(Form1, "BitchAss", 1, 1);
    EXPECT_EQ(log.lines, Lines{"play BITCHASS wait"});
    EXPECT_TRUE(Form1->Image2->Visible());
    EXPECT_FALSE(Form1->Image3->Visible());
}

TEST_F(ProgramTest, EffectsInOrderInBothModes)
{
    ShowMainWindow();
    struct Case {
        const char* name;
        BYTE wait;
        int shout;
        Lines effects;
    };
    const Case cases[] = {
        // At first both portraits are visible and the resting one covers the
        // shouting one, so only the hiding shows.
        {"BitchAss", 1, 1, {"hide Image2", "paint", "play BITCHASS wait", "show Image2", "hide Image3", "paint"}},
        // From then on the shouting one is hidden between waiting clips.
        {"BitchAss", 1, 1,
         {"hide Image2", "show Image3", "paint", "play BITCHASS wait", "show Image2", "hide Image3", "paint"}},
        // Nothing changed on the window: nothing is painted again.
        {"kickass1", 0, 0, {"play KICKASS1 async"}},
        // Shout acts only when it is exactly 1, Wait whenever it is not 0.
        {"Knit", 1, 2, {"play KNIT wait"}},
        {"Knit", 7, 0, {"play KNIT wait"}},
        {"SOB1", 0, 1, {"hide Image2", "show Image3", "paint", "play SOB1 async", "show Image2", "hide Image3", "paint"}},
        // No clip behind the name: the playing clip stops, the faces still switch.
        {"NoSuchClip", 1, 1, {"hide Image2", "show Image3", "paint", "stop", "show Image2", "hide Image3", "paint"}},
        {"", 0, 0, {"stop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.wait) + "," + std::to_string(c.shout));
        log.clear();
        PlayQuote(Form1, c.name, c.wait, c.shout);
        EXPECT_EQ(log.lines, c.effects);
        EXPECT_TRUE(Form1->Image2->Visible());
        EXPECT_FALSE(Form1->Image3->Visible());
    }
}

// What the window has put on the (offscreen) screen: the pixels its last
// paint flushed, not a fresh rendering of the widgets.
QImage onScreen(QWidget* window)
{
    return QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

TEST_F(ProgramTest, ShoutingFacePaintedWhileTheWaitingClipPlays)
{
    ShowMainWindow();
    const QImage shouting = qtDecoded("BITMAP", "SHOUTING").convertToFormat(QImage::Format_RGB32);
    const QImage resting = qtDecoded("BITMAP", "RESTING").convertToFormat(QImage::Format_RGB32);
    // Painted once shown; nothing else is processed from here on, so only
    // PlayQuote's own repaints can change what is on the screen.
    QCoreApplication::processEvents();
    ASSERT_EQ(onScreen(widgetOf(Form1)).copy(7, 3, 90, 82), resting);

    // What the screen shows at the moment the clip starts: looked at from
    // inside the sound service.
    struct Peek : audio::Sound {
        QImage seen;
        void play(const audio::ClipImage&, bool) override { seen = onScreen(widgetOf(Form1)); }
        void stop() override {}
    };
    auto* peek = new Peek;
    audio::setSound(std::unique_ptr<audio::Sound>(peek));
    PlayQuote(Form1, "Buttlick", 1, 1);
    EXPECT_EQ(peek->seen.copy(7, 3, 90, 82), shouting) << "the shouting face was not on the screen as the clip played";
    EXPECT_EQ(onScreen(widgetOf(Form1)).copy(7, 3, 90, 82), resting) << "the resting face is not back after the clip";
}

TEST_F(ProgramTest, DoubleClickShoutsUntilTheNextWaitingClipEnds)
{
    ShowMainWindow();
    DoubleClickAt(50, 40);
    EXPECT_FALSE(Form1->Image2->Visible());
    EXPECT_TRUE(Form1->Image3->Visible());
    EXPECT_EQ(log.lines, (Lines{"hide Image2"}));  // the shouting one was under it all along

    // The second reaches the shouting portrait, which has no handler.
    log.clear();
    DoubleClickAt(50, 40);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(Form1->Image3->Visible());

    // A background clip leaves the face alone; a waiting one ends resting.
    PlayQuote(Form1, "KickAss2", 0, 0);
    EXPECT_TRUE(Form1->Image3->Visible());
    PlayQuote(Form1, "BigBone", 1, 1);
    EXPECT_TRUE(Form1->Image2->Visible());
    EXPECT_FALSE(Form1->Image3->Visible());
}
