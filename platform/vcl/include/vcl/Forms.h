// Forms: top-level windows laid out by their definitions.
#pragma once

#include "vcl/Controls.h"
#include "vcl/FormClass.h"
#include "vcl/Graphics.h"

#include "qt/Forms.h"
#include "winapi/handles.h"

#include <set>
#include <string>

namespace vcl {

enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = std::set<TBorderIcon>;
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition { poDesigned, poScreenCenter };

constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

class TForm : public TControl, private qt::FormEvents, private winapi::WindowProcedure {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;
    const char* ClassName() const override { return formClassName_.c_str(); }

    // --- properties --------------------------------------------------------
    const AnsiString& Caption() const { return caption_; }
    TBorderIcons BorderIcons{biSystemMenu, biMinimize, biMaximize};
    TFormBorderStyle BorderStyle = bsSizeable;
    TPosition Position = poDesigned;
    int ClientWidth() const { return clientWidth_; }
    int ClientHeight() const { return clientHeight_; }
    TFont* Font() const { return font_.get(); }
    int PixelsPerInch = 96;
    int TextHeight = 13;
    int ModalResult = mrNone;

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TCloseEvent OnClose;

    // --- operations ----------------------------------------------------------
    // The form's window handle; the window is created when first needed.
    HWND Handle();
    void Show();
    void SetVisible(bool Value) override;
    void Hide();
    void Close();
    // Repaints the window at once, with the pixels on the display before it
    // returns; queued input is left alone. Nothing happens without a window.
    void Update();
    int ShowModal();

    // Window messages sent or posted to the form; a form class overrides this
    // to route its own and hands the others to the inherited dispatch.
    virtual void Dispatch(TMessage& Message);

    // Reads the form's definition and binds its fields and handlers; then
    // runs OnCreate. The application object calls this for CreateForm.
    void Construct(const FormClass& Class);

protected:
    qt::OwnedWidget CreateWidget(qt::Widget* parent) override;
    bool IsWindow() const override { return true; }
    bool ReadProperty(std::string_view Property, const DfmValue& Value, DfmReader& Reader) override;
    std::string AccessibleName() const override { return caption_; }

private:
    void CreateWindow();
    qt::Frame FrameStyle() const;  // what the window manager is asked for

    // The window's procedure: each message goes to Dispatch from the one
    // place where events reach handlers.
    void WindowProc(TMessage& Message) override;

    // What the window reports.
    void CloseRequested() override { Close(); }
    bool ReturnPressed() override;
    void Resized() override { Realign(); }

    std::string formClassName_ = "TForm";
    AnsiString caption_;
    int clientWidth_ = 0, clientHeight_ = 0;
    std::unique_ptr<TFont> font_;
    HWND hwnd_{0};
    bool shownOnce_ = false;
    bool inModal_ = false;
};

}  // namespace vcl
