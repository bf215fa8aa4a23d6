/*
 * Runs the main window of a program that plays quotes from menu items and keeps an icon in the
 * notification area. Class ties names to fields and handlers, and most handlers just pass a
 * quote's name to PlayQuote. Mouse events over the icon arrive through Dispatch as WM_TRAYICON,
 * and the right button's release opens KickPop. The icon is added at the first showing and removed
 * on closing or at the second Exit.
 */
#include "MainUnit.h"

#include "PlayQuote.h"
#include "TrayIcon.h"
#include "Unit2.h"

#include "vcl/Application.h"

using namespace vcl;

TForm1* Form1 = nullptr;
// True until Exit is chosen once; Exit1Click answers that first choice with a quote and ends the
// program on the next.
bool FirstExit = true;

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {}

// The lambda fills the table on the first call, and later calls return the same object. Names are
// plain strings: the compiler checks the member pointers but not the spelling, so renaming a
// member leaves its string behind.
const FormClass& TForm1::Class()
{
    static const FormClass info = [] {
        FormClass c("TForm1", "MainUnit.dfm");
        c.Field("Image3", &TForm1::Image3).Field("Image1", &TForm1::Image1).Field("Image2", &TForm1::Image2);
        c.Field("KickPop", &TForm1::KickPop);
        c.Field("Show1", &TForm1::Show1).Field("N1", &TForm1::N1).Field("followYourDreams1", &TForm1::followYourDreams1);
        c.Field("KickAss1", &TForm1::KickAss1).Field("KickAss11", &TForm1::KickAss11);
        c.Field("KickAss21", &TForm1::KickAss21).Field("KickAss31", &TForm1::KickAss31);
        c.Field("KickAss41", &TForm1::KickAss41).Field("Threats1", &TForm1::Threats1);
        c.Field("GetYourBitchAss1", &TForm1::GetYourBitchAss1);
        c.Field("IllBlowYourHeadOff1", &TForm1::IllBlowYourHeadOff1);
        c.Field("KnitmeaSweater1", &TForm1::KnitmeaSweater1).Field("Comebacks1", &TForm1::Comebacks1);
        c.Field("IWouldifICould1", &TForm1::IWouldifICould1).Field("ImnotFat1", &TForm1::ImnotFat1);
        c.Field("OwThatHurts1", &TForm1::OwThatHurts1).Field("SOB1", &TForm1::SOB1);
        c.Field("ShuttheHellUp1", &TForm1::ShuttheHellUp1);
        c.Field("YouScrawnyWeaklings1", &TForm1::YouScrawnyWeaklings1).Field("Misc1", &TForm1::Misc1);
        c.Field("Withdrawl1", &TForm1::Withdrawl1).Field("N2", &TForm1::N2);
        c.Field("AboutGrumpelSays1", &TForm1::AboutGrumpelSays1).Field("Exit1", &TForm1::Exit1);

        c.Handler("FormCreate", &TForm1::FormCreate).Handler("FormShow", &TForm1::FormShow);
        c.Handler("FormClose", &TForm1::FormClose).Handler("Image2DblClick", &TForm1::Image2DblClick);
        c.Handler("Show1Click", &TForm1::Show1Click);
        c.Handler("followYourDreams1Click", &TForm1::followYourDreams1Click);
        c.Handler("KickAss11Click", &TForm1::KickAss11Click).Handler("SpeedButton2Click", &TForm1::SpeedButton2Click);
        c.Handler("KickAss31Click", &TForm1::KickAss31Click).Handler("KickAss41Click", &TForm1::KickAss41Click);
        c.Handler("GetYourBitchAss1Click", &TForm1::GetYourBitchAss1Click);
        c.Handler("IllBlowYourHeadOff1Click", &TForm1::IllBlowYourHeadOff1Click);
        c.Handler("KnitmeaSweater1Click", &TForm1::KnitmeaSweater1Click);
        c.Handler("IWouldifICould1Click", &TForm1::IWouldifICould1Click);
        c.Handler("ImnotFat1Click", &TForm1::ImnotFat1Click);
        c.Handler("OwThatHurts1Click", &TForm1::OwThatHurts1Click).Handler("SOB1Click", &TForm1::SOB1Click);
        c.Handler("ShuttheHellUp1Click", &TForm1::ShuttheHellUp1Click);
        c.Handler("YouScrawnyWeaklings1Click", &TForm1::YouScrawnyWeaklings1Click);
        c.Handler("Withdrawl1Click", &TForm1::Withdrawl1Click);
        c.Handler("AboutGrumpelSays1Click", &TForm1::AboutGrumpelSays1Click);
        c.Handler("Exit1Click", &TForm1::Exit1Click);
        return c;
    }();
    return info;
}

void TForm1::FormCreate(TObject*)
{
    PlayQuote(Form1, "Follow", 0, 0);  // the greeting plays while the window opens
}

void TForm1::FormShow(TObject*)
{
    // Show1Click can hide and show the window repeatedly; the flag keeps later showings from
    // adding the icon again.
    if (!TrayIconAdded)
        AddTrayIcon(this);  // once, at the first showing
}

void TForm1::FormClose(TObject*, TCloseAction&)
{
    // The record is found by the window and id in IconData; if it is already gone, the call
    // returns FALSE and changes nothing.
    Shell_NotifyIconA(NIM_DELETE, &IconData);
}

void TForm1::Image2DblClick(TObject*)
{
    Image2->SetVisible(false);
    Image3->SetVisible(true);
}

void TForm1::Show1Click(TObject*)
{
    // The check mark is the one record of whether the window is meant to show.
    if (Show1->Checked) {
        Show1->Checked = false;
        Form1->Hide();
        // The application's own window is the program's presence in the taskbar, so it has to
        // follow the form in both branches.
        ShowWindow(Application->Handle(), SW_HIDE);
    } else {
        Show1->Checked = true;
        Form1->Show();
        ShowWindow(Application->Handle(), SW_SHOWNORMAL);
    }
}

void TForm1::followYourDreams1Click(TObject*) { PlayQuote(Form1, "Follow", 0, 0); }
void TForm1::KickAss11Click(TObject*) { PlayQuote(Form1, "KickAss1", 0, 0); }
void TForm1::SpeedButton2Click(TObject*) { PlayQuote(Form1, "KickAss2", 0, 0); }
void TForm1::KickAss31Click(TObject*) { PlayQuote(Form1, "KickAss3", 0, 0); }
void TForm1::KickAss41Click(TObject*) { PlayQuote(Form1, "KickAss4", 0, 0); }
void TForm1::GetYourBitchAss1Click(TObject*) { PlayQuote(Form1, "BitchAss", 1, 1); }
void TForm1::IllBlowYourHeadOff1Click(TObject*) { PlayQuote(Form1, "BlowHead", 1, 1); }
void TForm1::KnitmeaSweater1Click(TObject*) { PlayQuote(Form1, "Knit", 1, 1); }
void TForm1::IWouldifICould1Click(TObject*) { PlayQuote(Form1, "WouldCould", 1, 1); }
void TForm1::ImnotFat1Click(TObject*) { PlayQuote(Form1, "BigBone", 1, 1); }
void TForm1::OwThatHurts1Click(TObject*) { PlayQuote(Form1, "Buttlick", 1, 1); }
void TForm1::SOB1Click(TObject*) { PlayQuote(Form1, "SOB1", 0, 0); }
void TForm1::ShuttheHellUp1Click(TObject*) { PlayQuote(Form1, "RatAss", 1, 1); }
void TForm1::YouScrawnyWeaklings1Click(TObject*) { PlayQuote(Form1, "Weakling", 1, 1); }
void TForm1::Withdrawl1Click(TObject*) { PlayQuote(Form1, "Withdrawl", 0, 0); }

void TForm1::AboutGrumpelSays1Click(TObject*)
{
    PlayQuote(Form1, "KickAss2", 0, 0);  // plays on while the box is open
    Form2->ShowModal();
}

void TForm1::Exit1Click(TObject*)
{
    if (FirstExit) {
        PlayQuote(Form1, "WouldCould", 1, 1);
        FirstExit = false;
    } else {
        // Removing the icon here means its removal does not depend on FormClose running before the
        // program ends.
        Shell_NotifyIconA(NIM_DELETE, &IconData);
        Application->Terminate();
    }
}

// Tray messages stop here; all others must go on to TForm::Dispatch, or the form loses its
// inherited handling.
void TForm1::Dispatch(TMessage& Message)
{
    if (Message.Msg == WM_TRAYICON)
        TrayIconMessage(Message);
    else
        TForm::Dispatch(Message);
}

// Runs for posted mouse events and also inside MenuOpenedBy, which sends the release to learn
// which menu opens. That menu is noted only while the call lasts, so Popup must be called here
// directly, not queued. A right click gives 0x0204, which is ignored, then 0x0205, which opens the
// menu.
void TForm1::TrayIconMessage(TMessage& Message)
{
    // The mouse event over the icon comes in LParam; only the right button's
    // release does anything.
    if (Message.LParam == LPARAM(WM_RBUTTONUP)) {
        // WParam holds the icon's id and LParam the mouse message, so the position has to be asked
        // for separately.
        POINT p;
        GetCursorPos(&p);
        KickPop->Popup(p.x, p.y);
    }
}
