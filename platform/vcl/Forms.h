// Forms and the application object.
#pragma once

#include "Controls.h"
#include "Graphics.h"
#include "Messages.h"

#include "qt/Forms.h"

#include <functional>
#include <map>
#include <set>
#include <string>

namespace vcl {

enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = std::set<TBorderIcon>;
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition { poDesigned, poScreenCenter };
enum TCloseAction { caNone, caHide };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

class TForm;

// What a form class publishes to its definition: its component fields and
// its event handlers, by name.
class FormClass {
public:
    using FieldSetter = std::function<bool(TForm&, TComponent*)>;
    using NotifyBinder = std::function<TNotifyEvent(TForm&)>;
    using CloseBinder = std::function<TCloseEvent(TForm&)>;

    FormClass(std::string className, std::string definition)
        : className_(std::move(className)), definition_(std::move(definition)) {}

    template <class Form, class Component>
    FormClass& Field(const std::string& name, Component* Form::*member)
    {
        fields_[name] = [member](TForm& f, TComponent* c) {
            auto* typed = dynamic_cast<Component*>(c);
            if (!typed)
                return false;
            static_cast<Form&>(f).*member = typed;
            return true;
        };
        return *this;
    }

    template <class Form>
    FormClass& Handler(const std::string& name, void (Form::*method)(TObject*))
    {
        notify_[name] = [method](TForm& f) {
            Form* form = &static_cast<Form&>(f);
            return TNotifyEvent([form, method](TObject* sender) { (form->*method)(sender); });
        };
        return *this;
    }

    template <class Form>
    FormClass& Handler(const std::string& name, void (Form::*method)(TObject*, TCloseAction&))
    {
        close_[name] = [method](TForm& f) {
            Form* form = &static_cast<Form&>(f);
            return TCloseEvent([form, method](TObject* sender, TCloseAction& a) { (form->*method)(sender, a); });
        };
        return *this;
    }

    const std::string& ClassName() const { return className_; }
    // The resource (type RCDATA) holding the definition.
    const std::string& Definition() const { return definition_; }
    const FieldSetter* FindField(const std::string& name) const;
    const NotifyBinder* FindNotify(const std::string& name) const;
    const CloseBinder* FindClose(const std::string& name) const;

private:
    std::string className_;
    std::string definition_;
    std::map<std::string, FieldSetter> fields_;
    std::map<std::string, NotifyBinder> notify_;
    std::map<std::string, CloseBinder> close_;
};

class TForm : public TControl, private qt::FormEvents {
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

    // Window messages posted to the form; a form class overrides this to
    // route its own and hands the others to the inherited dispatch.
    virtual void Dispatch(TMessage& Message);

    static TForm* FromHandle(HWND hWnd);

    // Reads the form's definition and binds its fields and handlers; then
    // runs OnCreate. The application object calls this for CreateForm.
    void Construct(const FormClass& Class);

protected:
    qt::Widget* CreateWidget(qt::Widget* parent) override;
    bool IsWindow() const override { return true; }
    bool ReadProperty(std::string_view Property, const DfmValue& Value, DfmReader& Reader) override;
    std::string AccessibleName() const override { return caption_; }

private:
    void CreateWindow();
    void ApplyFrame();
    qt::Frame FrameStyle() const;  // what the window manager is asked for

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

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;
    const char* ClassName() const override { return "TApplication"; }

    // The executable's base name: it captions error boxes and names the
    // program to the desktop.
    AnsiString Title;

    void Initialize();

    template <class T>
    void CreateForm(T*& Reference)
    {
        T* form = new T(this);
        Reference = form;
        if (!mainForm_)
            mainForm_ = form;
        form->Construct(T::Class());
    }

    TForm* MainForm() const { return mainForm_; }
    // The application's own window, which carries the program's presence in
    // the taskbar.
    HWND Handle() const { return handle_; }
    // Whether the program shows in the taskbar (ShowWindow on Handle).
    bool InTaskbar() const { return inTaskbar_; }
    void SetInTaskbar(bool Value);
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }
    void ShowException(const Exception& E);

private:
    TForm* mainForm_ = nullptr;
    HWND handle_{0};
    bool terminated_ = false;
    bool inTaskbar_ = true;
};

extern TApplication* Application;

// Deletes Qt's application object at the very end, if it was ever started.
void ShutdownToolkit();

}  // namespace vcl
