// The main window: the portrait, the hidden image behind the tray icon, and
// the quote menu.
#pragma once

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"

// Declares the pointers for the form's images and menu items, with the click handlers that take
// the sender as their argument. PlayQuote and AddTrayIcon work on the form from outside through
// its public images. Messages reach the window through Dispatch, which picks out the tray icon's
// own and lets the others go their usual way.
class TForm1 : public vcl::TForm {
public:
    // The shouting portrait: PlayQuote shows it in a call with Shout = 1 and hides it again before
    // returning.
    vcl::TImage* Image3 = nullptr;
    // AddTrayIcon takes the icon handle from this picture, so it must be loaded before that call.
    vcl::TImage* Image1 = nullptr;
    // The resting portrait, visible whenever PlayQuote has handed the place back from Image3.
    vcl::TImage* Image2 = nullptr;
    vcl::TPopupMenu* KickPop = nullptr;
    vcl::TMenuItem* Show1 = nullptr;
    vcl::TMenuItem* N1 = nullptr;
    vcl::TMenuItem* followYourDreams1 = nullptr;
    vcl::TMenuItem* KickAss1 = nullptr;
    vcl::TMenuItem* KickAss11 = nullptr;
    vcl::TMenuItem* KickAss21 = nullptr;
    vcl::TMenuItem* KickAss31 = nullptr;
    vcl::TMenuItem* KickAss41 = nullptr;
    vcl::TMenuItem* Threats1 = nullptr;
    vcl::TMenuItem* GetYourBitchAss1 = nullptr;
    vcl::TMenuItem* IllBlowYourHeadOff1 = nullptr;
    vcl::TMenuItem* KnitmeaSweater1 = nullptr;
    vcl::TMenuItem* Comebacks1 = nullptr;
    vcl::TMenuItem* IWouldifICould1 = nullptr;
    vcl::TMenuItem* ImnotFat1 = nullptr;
    vcl::TMenuItem* OwThatHurts1 = nullptr;
    vcl::TMenuItem* SOB1 = nullptr;
    vcl::TMenuItem* ShuttheHellUp1 = nullptr;
    vcl::TMenuItem* YouScrawnyWeaklings1 = nullptr;
    vcl::TMenuItem* Misc1 = nullptr;
    vcl::TMenuItem* Withdrawl1 = nullptr;
    vcl::TMenuItem* N2 = nullptr;
    vcl::TMenuItem* AboutGrumpelSays1 = nullptr;
    vcl::TMenuItem* Exit1 = nullptr;

    void FormCreate(vcl::TObject* Sender);
    void FormShow(vcl::TObject* Sender);
    // Action comes by reference, so the handler can change what closing does to the window.
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
    void Image2DblClick(vcl::TObject* Sender);
    void Show1Click(vcl::TObject* Sender);
    void followYourDreams1Click(vcl::TObject* Sender);
    void KickAss11Click(vcl::TObject* Sender);
    void SpeedButton2Click(vcl::TObject* Sender);
    void KickAss31Click(vcl::TObject* Sender);
    void KickAss41Click(vcl::TObject* Sender);
    void GetYourBitchAss1Click(vcl::TObject* Sender);
    void IllBlowYourHeadOff1Click(vcl::TObject* Sender);
    void KnitmeaSweater1Click(vcl::TObject* Sender);
    void IWouldifICould1Click(vcl::TObject* Sender);
    void ImnotFat1Click(vcl::TObject* Sender);
    void OwThatHurts1Click(vcl::TObject* Sender);
    void SOB1Click(vcl::TObject* Sender);
    void ShuttheHellUp1Click(vcl::TObject* Sender);
    void YouScrawnyWeaklings1Click(vcl::TObject* Sender);
    void Withdrawl1Click(vcl::TObject* Sender);
    void AboutGrumpelSays1Click(vcl::TObject* Sender);
    void Exit1Click(vcl::TObject* Sender);

    // Routes the tray icon's callback message; the rest goes on as usual.
    void Dispatch(TMessage& Message) override;
    // Takes WM_TRAYICON, the number AddTrayIcon registers with the shell; the mouse event comes in
    // the message's LParam.
    void TrayIconMessage(TMessage& Message);

    explicit TForm1(vcl::TComponent* Owner);
    static const vcl::FormClass& Class();
};

// PlayQuote repaints through this pointer and not through its form argument, so it must be set
// before a clip is played.
extern TForm1* Form1;
extern bool FirstExit;
