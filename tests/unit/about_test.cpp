// The About box: its definition, and the About command.
#include "fixture.h"

#include "Unit2.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

using namespace vcl;
using Lines = std::vector<std::string>;

namespace {

// The base fixture creates only Form1, so this one adds Form2: every test here starts with an
// About box that exists but has not been shown.
class AboutTest : public ProgramTest {
protected:
    void SetUp() override
    {
        // The base runs first because it makes the Application that the next line calls, and
        // because Form1 must be created before Form2 to be the main form.
        ProgramTest::SetUp();
        Application->CreateForm(Form2);
    }
};

// Runs `f` inside the next modal loop of the About box, once it shows, for
// as long as it lives.
class WhileOpen {
public:
    // ShowModal blocks its caller, so code meant for the open box has to be in place beforehand.
    // The timer ticks from inside the modal loop, and ticks that come before the box is visible do
    // nothing.
    explicit WhileOpen(std::function<void()> f)
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, f] {
            if (widgetOf(Form2) && widgetOf(Form2)->isVisible()) {
                // Stopped before the call, so `f` runs once even if it processes events itself.
                timer_.stop();
                f();
            }
        });
        timer_.start();
    }

private:
    // Dies with the object, so a callback that never fired cannot run in a later scope.
    QTimer timer_;
};

// Writes into the log when the About box comes on screen.
class ShownWatcher : public QObject {
public:
    explicit ShownWatcher(EffectLog& log) : log_(log)
    {
        Form2->Handle();  // its window, hidden, to watch
        // Qt drops the filter by itself when this object is destroyed.
        widgetOf(Form2)->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            log_.add("show About");
        // False passes the event on, so watching does not change how the box behaves.
        return false;
    }

private:
    EffectLog& log_;
};

}  // namespace

TEST_F(AboutTest, DefinitionGivesTheBoxItsLayout)
{
    EXPECT_EQ(Form2->Caption(), "About");
    EXPECT_EQ(Form2->BorderStyle, bsSingle);
    EXPECT_TRUE(Form2->BorderIcons.empty());
    EXPECT_EQ(Form2->Position, poScreenCenter);
    EXPECT_EQ(Form2->ClientWidth(), 306);
    EXPECT_EQ(Form2->ClientHeight(), 135);
    EXPECT_EQ(Form2->Font()->Name, "MS Sans Serif");
    EXPECT_EQ(Form2->Font()->Height, -11);
    EXPECT_FALSE(Form2->Visible());
    EXPECT_NE(Application->MainForm(), Form2);

    struct Row {
        TControl* control;
        const char* name;
        int left, top, width, height;
    };
    const Row rows[] = {
        {Form2->Image2, "Image2", 8, 3, 97, 94},    {Form2->Label1, "Label1", 136, 48, 144, 13},
        {Form2->Label2, "Label2", 136, 72, 135, 13}, {Form2->Label3, "Label3", 112, 96, 183, 29},
        {Form2->Panel1, "Panel1", 120, 8, 177, 25},  {Form2->BitBtn1, "BitBtn1", 16, 104, 75, 25},
    };
    // An ASSERT, since the loop below indexes Controls() by row and would run past the end of a
    // shorter list.
    ASSERT_EQ(Form2->Controls().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Form2->Controls()[i], r.control);  // creation order
        EXPECT_EQ(r.control->Name(), r.name);
        EXPECT_EQ(r.control->Left(), r.left);
        EXPECT_EQ(r.control->Top(), r.top);
        EXPECT_EQ(r.control->Width(), r.width);
        EXPECT_EQ(r.control->Height(), r.height);
    }
    EXPECT_TRUE(Form2->Image2->Center);
    EXPECT_EQ(Form2->Image2->Picture()->ResourceName(), "RESTING");
    EXPECT_EQ(Form2->Label1->Caption, "Coded by two lovable scamps:");
    // A single ampersand in a caption marks the accelerator key, so a literal one is stored
    // doubled. The next test checks that one is displayed.
    EXPECT_NE(Form2->Label2->Caption.find(" && "), std::string::npos);
    EXPECT_EQ(Form2->Label3->Caption, "\"Follow your dreams, we're living proof. Beefcake!  BEEFCAKE!\"");
    EXPECT_EQ(Form2->Label3->Alignment, taCenter);
    EXPECT_FALSE(Form2->Label3->AutoSize);
    EXPECT_TRUE(Form2->Label3->WordWrap);
    EXPECT_FALSE(Form2->Label3->ParentFont);
    EXPECT_EQ(Form2->Label3->Font()->Name, "MS Sans Serif");
    EXPECT_EQ(Form2->Label3->Font()->Height, -11);
    EXPECT_EQ(Form2->Panel1->BevelInner, bvLowered);
    EXPECT_EQ(Form2->Panel1->Caption, "Grumpel Says v1.0");
    EXPECT_EQ(Form2->Panel1->TabOrder, 0);
    EXPECT_EQ(Form2->BitBtn1->Kind, bkOK);
    EXPECT_EQ(Form2->BitBtn1->Caption, "OK");
    EXPECT_TRUE(Form2->BitBtn1->Default);
    EXPECT_EQ(Form2->BitBtn1->ModalResult, mrOk);
    EXPECT_EQ(Form2->BitBtn1->TabOrder, 1);
}

TEST_F(AboutTest, LabelsShowTheirTextWithOneAmpersand)
{
    Form2->Handle();  // makes the widgets
    // The cast is unchecked: it relies on a TLabel being backed by a QLabel, and on Handle()
    // having been called.
    auto text = [](TLabel* l) { return static_cast<QLabel*>(widgetOf(l))->text().toStdString(); };
    EXPECT_EQ(text(Form2->Label1), "Coded by two lovable scamps:");
    const std::string credit = text(Form2->Label2);
    EXPECT_EQ(std::count(credit.begin(), credit.end(), '&'), 1) << credit;
    EXPECT_EQ(text(Form2->Label3), Form2->Label3->Caption);
    EXPECT_EQ(static_cast<QPushButton*>(widgetOf(Form2->BitBtn1))->text().toStdString(), "OK");
    EXPECT_FALSE(static_cast<QPushButton*>(widgetOf(Form2->BitBtn1))->icon().isNull());
}

TEST_F(AboutTest, TheClipStartsBeforeTheBoxShowsAndTheBoxClosesWithOkOrEnter)
{
    // Comes first because it empties the log, which leaves only the entries of the About command
    // to compare.
    ShowMainWindow();
    ShownWatcher shown(log);

    bool sawOpen = false;
    {
        // Must be armed before the Click below, which returns only after the box has closed. The
        // braces end this helper before the second round sets up its own.
        WhileOpen ok([&] {
            sawOpen = true;
            static_cast<QPushButton*>(widgetOf(Form2->BitBtn1))->click();
        });
        Form1->AboutGrumpelSays1->Click();
    }
    EXPECT_TRUE(sawOpen);
    // Compares the whole log, so a swapped order or an additional sound fails as well. The clip
    // has to be started asynchronously for the box to appear while it plays.
    EXPECT_EQ(log.lines, (Lines{"play KICKASS2 async", "show About"}));
    EXPECT_FALSE(Form2->Visible());

    // Again, closed with Enter this time: the same box.
    TBitBtn* button = Form2->BitBtn1;
    // `shown` stays installed for both rounds, so without this the first round's two lines would
    // still be in the log.
    log.clear();
    {
        WhileOpen enter([] {
            // Sent to the form's widget and not to the button, so the box closes only if the form
            // passes Enter on to its default button.
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(widgetOf(Form2), &key);
        });
        Form1->AboutGrumpelSays1->Click();
    }
    EXPECT_EQ(log.lines, (Lines{"play KICKASS2 async", "show About"}));
    EXPECT_FALSE(Form2->Visible());
    // The same button pointer shows that the command reused the form and did not build a new one.
    EXPECT_EQ(Form2->BitBtn1, button);
}

TEST_F(AboutTest, ShowingTheOpenBoxModallyAgainIsAnError)
{
    ShowMainWindow();
    std::string error;
    WhileOpen again([&] {
        // Caught here because the callback runs from a Qt timer inside the outer modal loop, and
        // an exception must not travel through Qt's event dispatch.
        try {
            Form2->ShowModal();
        } catch (const EInvalidOperation& e) {
            error = e.Message();
        }
        // Ends the outer ShowModal below, which would otherwise keep waiting, and supplies the
        // mrOk it returns.
        Form2->ModalResult = mrOk;  // the open box carries on, and closes
    });
    EXPECT_EQ(Form2->ShowModal(), mrOk);
    // `error` stays empty if the nested call does not throw, so this also fails when no exception
    // came.
    EXPECT_EQ(error, "Cannot make a visible window modal");
}
