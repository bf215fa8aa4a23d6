// Form definitions: the main window as its definition gives it, and the
// faults a definition can have, each named with file and line.
#include "fixture.h"

#include "vcl/Reader.h"

#include <QImage>

using namespace vcl;

// ShowMainWindow is not called here, so these are the values the form has after SetUp alone, which
// is why Visible() is expected to be false.
TEST_F(ProgramTest, MainWindowDefinitionGivesItsPropertiesAndComponents)
{
    EXPECT_EQ(Form1->Name(), "Form1");
    EXPECT_EQ(Form1->Left(), 622);
    EXPECT_EQ(Form1->Top(), 191);
    // The outer size is larger than the client size by 112 - 104 = 8 across and 116 - 89 = 27
    // down. The client-aligned images in the table below must match the client size, not this one.
    EXPECT_EQ(Form1->Width(), 112);
    EXPECT_EQ(Form1->Height(), 116);
    EXPECT_EQ(Form1->ClientWidth(), 104);
    EXPECT_EQ(Form1->ClientHeight(), 89);
    EXPECT_EQ(Form1->Caption(), "Grumpel Says...");
    EXPECT_EQ(Form1->Hint, "Grumpel Says...");
    EXPECT_TRUE(Form1->ShowHint);
    EXPECT_TRUE(Form1->BorderIcons.empty());
    EXPECT_EQ(Form1->BorderStyle, bsSizeable);
    EXPECT_EQ(Form1->Font()->Name, "MS Sans Serif");
    // As in the VCL, a negative Height measures the characters without their internal leading: 11
    // pixels at 96 to the inch is 11 * 72 / 96 = 8.25, about 8 points.
    EXPECT_EQ(Form1->Font()->Height, -11);
    EXPECT_EQ(Form1->PixelsPerInch, 96);
    EXPECT_EQ(Form1->TextHeight, 13);
    EXPECT_EQ(Form1->PopupMenu, Form1->KickPop);
    EXPECT_TRUE(Form1->OnCreate && Form1->OnShow && Form1->OnClose);
    EXPECT_FALSE(Form1->Visible());

    // Components in creation order: a later one is drawn over an earlier one.
    ASSERT_GE(Form1->ComponentCount(), 4);
    // Image3 and Image2 fill the same area, so this order is what lets the resting portrait cover
    // the shouting one while both are visible.
    EXPECT_EQ(Form1->Components(0), Form1->Image3);
    EXPECT_EQ(Form1->Components(1), Form1->Image1);
    EXPECT_EQ(Form1->Components(2), Form1->Image2);
    EXPECT_EQ(Form1->Components(3), Form1->KickPop);
    // KickPop is a component but not a control, so it is missing from this list.
    EXPECT_EQ(Form1->Controls(), (std::vector<TControl*>{Form1->Image3, Form1->Image1, Form1->Image2}));

    struct ImageRow {
        TImage* image;
        int left, top, width, height;
        TAlign align;
        bool center, visible;
        int pictureWidth, pictureHeight;
        bool dblClick;
    };
    // Both portraits hold a 90 x 82 picture in a 104 x 89 control. Centring puts it at (104 - 90)
    // / 2 = 7 and (89 - 82) / 2 = 3, the offset at which the screen tests cut the face out.
    const ImageRow rows[] = {
        {Form1->Image3, 0, 0, 104, 89, alClient, true, true, 90, 82, false},
        {Form1->Image1, 8, 0, 33, 33, alNone, false, false, 32, 32, false},
        {Form1->Image2, 0, 0, 104, 89, alClient, true, true, 90, 82, true},
    };
    for (const ImageRow& r : rows) {
        SCOPED_TRACE(r.image->Name());
        EXPECT_EQ(r.image->Parent(), Form1);
        EXPECT_EQ(r.image->Left(), r.left);
        EXPECT_EQ(r.image->Top(), r.top);
        EXPECT_EQ(r.image->Width(), r.width);
        EXPECT_EQ(r.image->Height(), r.height);
        EXPECT_EQ(r.image->Align(), r.align);
        EXPECT_EQ(r.image->Center, r.center);
        EXPECT_EQ(r.image->Visible(), r.visible);
        EXPECT_EQ(r.image->Picture()->Width(), r.pictureWidth);
        EXPECT_EQ(r.image->Picture()->Height(), r.pictureHeight);
        EXPECT_EQ(bool(r.image->OnDblClick), r.dblClick);
        // The images have no hint or menu of their own: the window's serve.
        EXPECT_EQ(r.image->EffectiveHint(), "Grumpel Says...");
        EXPECT_TRUE(r.image->EffectiveShowHint());
        EXPECT_EQ(r.image->EffectivePopupMenu(), Form1->KickPop);
    }
    EXPECT_EQ(Form1->Image3->Picture()->ResourceName(), "SHOUTING");
    EXPECT_EQ(Form1->Image2->Picture()->ResourceName(), "RESTING");
    // Image1 must hold an icon, not a bitmap, because the tray record takes its handle from here.
    ASSERT_NE(Form1->Image1->Picture()->Icon(), nullptr);
    EXPECT_EQ(Form1->Image1->Picture()->ResourceName(), "MAINICON");
}

TEST(Portraits, TwoPalettePicturesOnBlackThatDifferOnlyInTheFace)
{
    const QImage resting = qtDecoded("BITMAP", "RESTING");
    const QImage shouting = qtDecoded("BITMAP", "SHOUTING");
    // Asserted, not just expected, because the loop below uses 90 and 82 as fixed bounds for both
    // pictures.
    ASSERT_EQ(resting.size(), QSize(90, 82));
    ASSERT_EQ(shouting.size(), QSize(90, 82));
    EXPECT_EQ(resting.format(), QImage::Format_Indexed8);
    EXPECT_EQ(resting.colorCount(), 256);
    // pixel() looks the index up in the colour table, so colours are compared here and in the
    // loop, not palette indices.
    EXPECT_EQ(resting.pixel(0, 0), qRgb(0, 0, 0));
    // Starts as a null rectangle, which |= simply replaces; each further differing pixel widens it
    // to the bounding box. Pixels (20, 30) and (24, 33) alone would give a box 5 wide and 4 high.
    QRect differ;
    for (int y = 0; y < 82; ++y)
        for (int x = 0; x < 90; ++x)
            if (resting.pixel(x, y) != shouting.pixel(x, y))
                differ |= QRect(x, y, 1, 1);
    // A clear patch in the middle of the head, and nothing else.
    EXPECT_GT(differ.width() * differ.height(), 200);
    // The allowed area covers x 15 to 74 and y 25 to 74, so a single differing pixel outside it
    // fails the test.
    EXPECT_TRUE(QRect(15, 25, 60, 50).contains(differ)) << differ.x() << "," << differ.y() << " " << differ.width()
                                                         << "x" << differ.height();
    const QImage icon = qtDecoded("ICON", "MAINICON");
    EXPECT_EQ(icon.size(), QSize(32, 32));
}

namespace {

// A form with one field for each kind of component the texts below declare, so that a definition
// can name them rightly or wrongly. The fields stay null until a reader fills them.
class TTestForm : public TForm {
public:
    using TForm::TForm;
    TImage* Image1 = nullptr;
    TPopupMenu* Menu1 = nullptr;
    TMenuItem* Item1 = nullptr;
    // The two handlers differ in signature on purpose: OnClose needs the one with TCloseAction&,
    // so naming Image1DblClick there is a fault although the method exists.
    void Image1DblClick(TObject*) {}
    void FormClose(TObject*, TCloseAction&) {}

    static const FormClass& Class()
    {
        // Built once, on the first call. The lambda lets the fields and handlers be registered
        // before the result becomes const.
        static const FormClass c = [] {
            // The second name is only what the messages begin with; the definition text itself is
            // handed to Read.
            FormClass f("TTestForm", "Test.dfm");
            f.Field("Image1", &TTestForm::Image1).Field("Menu1", &TTestForm::Menu1).Field("Item1", &TTestForm::Item1);
            f.Handler("Image1DblClick", &TTestForm::Image1DblClick).Handler("FormClose", &TTestForm::FormClose);
            return f;
        }();
        return c;
    }
};

std::string readError(const std::string& text)
{
    // A new form for each text, so nothing a failed read left behind reaches the next case.
    TTestForm form(nullptr);
    try {
        DfmReader(TTestForm::Class().Definition(), form, TTestForm::Class()).Read(text);
    } catch (const EReadError& e) {
        return e.Message();
    }
    // Matches no expected message, so a fault that goes unnoticed fails its case.
    return "read without error";
}

}  // namespace

TEST(FormReader, FaultsAreNamedWithFileAndLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"object F: TTestForm\n  object Image1: TWidget\n  end\nend\n", "Test.dfm:2: unknown class TWidget"},
        {"object F: TTestForm\n  object Image1: TImage\n    Left = 3\n    Colour = 5\n  end\nend\n",
         "Test.dfm:4: unknown property Colour of TImage"},
        {"object F: TTestForm\n  object Image1: TImage\n    OnDblClick = Image2DblClick\n  end\nend\n",
         "Test.dfm:3: TTestForm has no handler Image2DblClick"},
        {"object F: TTestForm\n  OnClose = Image1DblClick\nend\n",
         "Test.dfm:2: TTestForm has no close handler Image1DblClick"},
        {"object F: TTestForm\n\n  object Image9: TImage\n  end\nend\n", "Test.dfm:3: TTestForm has no field Image9"},
        {"object F: TTestForm\n  object Menu1: TImage\n  end\nend\n",
         "Test.dfm:2: field Menu1 of TTestForm cannot hold a TImage"},
        {"object F: TTestForm\n  object Image1: TImage\n    Left = 'ten'\n  end\nend\n",
         "Test.dfm:3: Left of Image1: expected a number, found a string"},
        {"object F: TTestForm\n  PopupMenu = Menu2\nend\n", "Test.dfm:2: no component named Menu2"},
        {"object F: TTestForm\n  PopupMenu = Image1\n  object Image1: TImage\n  end\nend\n",
         "Test.dfm:2: Image1 is not a popup menu"},
        {"object F: TTestForm\n  Caption = 'open\nend\n", "Test.dfm:2: string not closed on its line"},
        {"object F: TTestForm\n  object Image1: TImage\n  end\n", "Test.dfm:4: end of file inside object F"},
        {"object F: TOtherForm\nend\n", "Test.dfm:1: the definition is of TOtherForm, not TTestForm"},
        {"object F: TTestForm\n  object Item1: TMenuItem\n  end\nend\n",
         "Test.dfm:2: a TMenuItem cannot be placed in a TTestForm"},
        {"object F: TTestForm\n  BorderIcons = [biSystemMenu, biClose]\nend\n", "Test.dfm:2: unknown border icon biClose"},
        // Numbers that do not fit the property's int are refused, not wrapped.
        {"object F: TTestForm\n  object Image1: TImage\n    Left = 10000000009\n  end\nend\n",
         "Test.dfm:3: Left of Image1: 10000000009 is out of range"},
        {"object F: TTestForm\n  ClientWidth = 2147483648\nend\n", "Test.dfm:2: ClientWidth of F: 2147483648 is out of range"},
        {"object F: TTestForm\n  ClientWidth = -2147483649\nend\n", "Test.dfm:2: ClientWidth of F: -2147483649 is out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readError(c.text), c.error);
    }
}

TEST(FormReader, ReadsStringsSetsAndNestedMenus)
{
    TTestForm form(nullptr);
    // Menu1 is named before it is declared, so the reference has to be settled after the object is
    // read.
    DfmReader(TTestForm::Class().Definition(), form, TTestForm::Class())
        .Read("object F: TTestForm\n"
              "  BorderIcons = [biSystemMenu, biMaximize]\n"
              "  Caption = 'It''s '#38' on'  // a comment\n"
              "  PopupMenu = Menu1\n"
              "  object Menu1: TPopupMenu\n"
              "    object Item1: TMenuItem\n"
              "      Caption = '&&Go'\n"
              "      Checked = True\n"
              "    end\n"
              "  end\n"
              "end\n");
    // A doubled quote gives one quote and #38 is the character &, so the pieces 'It''s ', #38 and
    // ' on' join into one string.
    EXPECT_EQ(form.Caption(), "It's & on");
    EXPECT_EQ(form.BorderIcons, (TBorderIcons{biSystemMenu, biMaximize}));
    EXPECT_EQ(form.PopupMenu, form.Menu1);
    ASSERT_EQ(form.Menu1->Items()->Count(), 1);
    EXPECT_EQ(form.Menu1->Items()->Items(0), form.Item1);
    // The reader leaves the doubled ampersand as written.
    EXPECT_EQ(form.Item1->Caption, "&&Go");
    EXPECT_TRUE(form.Item1->Checked);
}
