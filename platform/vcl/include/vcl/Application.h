// The application object: the program's forms, its message loop, its
// exception display and its own window, which carries the program's
// presence in the taskbar. It starts the toolkit when the first window is
// needed.
#pragma once

#include "vcl/Classes.h"
#include "vcl/FormClass.h"

#include "qt/display.h"
#include "winapi/handles.h"

namespace vcl {

class TForm;

class TApplication : public TComponent, private winapi::WindowProcedure {
public:
    TApplication();
    ~TApplication() override;
    const char* ClassName() const override { return "TApplication"; }

    // The executable's base name: it captions error boxes and names the
    // program to the desktop.
    AnsiString Title;

    // Decides what the program's windows will be shown on; without a display
    // to show them on, says so and ends the program.
    void Initialize();

    template <class T>
    void CreateForm(T*& Reference)
    {
        T* form = new T(this);
        Reference = form;
        if (!mainForm_)
            mainForm_ = form;
        ConstructForm(*form, T::Class());
    }

    TForm* MainForm() const { return mainForm_; }
    // The application's own window: shown or hidden (ShowWindow), it is the
    // program's presence in the taskbar, which the main window carries.
    HWND Handle() const { return handle_; }
    bool InTaskbar() const;
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }
    void ShowException(const Exception& E);

    // Starts the toolkit, with the program's name and icon, if it has not
    // started yet: the first window needs it.
    void StartToolkit();

private:
    static void ConstructForm(TForm& form, const FormClass& Class);
    void WindowProc(TMessage& Message) override;

    TForm* mainForm_ = nullptr;
    HWND handle_{0};
    bool terminated_ = false;
    bool toolkitStarted_ = false;
    qt::WindowSystem windowSystem_;
};

extern TApplication* Application;

// Deletes the toolkit's application object at the very end, if it was ever
// started.
void ShutdownToolkit();

}  // namespace vcl
