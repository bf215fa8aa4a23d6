#include "vcl/Application.h"

#include "vcl/Forms.h"
#include "vcl/Menus.h"

#include "session/bus.h"
#include "session/display.h"
#include "qt/toolkit.h"
#include "winapi/resource_store.h"

#include <errno.h>

namespace vcl {

TApplication* Application = nullptr;

namespace {

// Whether Qt's application object was started: until then the binding is
// not even loaded, and the end has nothing of it to take down.
bool g_toolkitStarted = false;

}  // namespace

TApplication::TApplication()
    : TComponent(nullptr), Title(program_invocation_short_name), handle_(winapi::CreateWindowHandle(*this, true))
{
    HandlerExceptionDisplay = [](const Exception& e) {
        if (Application)
            Application->ShowException(e);
    };
}

TApplication::~TApplication()
{
    DestroyWindow(handle_);
    HandlerExceptionDisplay = nullptr;
}

void TApplication::Initialize() { windowSystem_ = session::checkDisplay(); }

void TApplication::ConstructForm(TForm& form, const FormClass& Class) { form.Construct(Class); }

void TApplication::StartToolkit()
{
    if (g_toolkitStarted && qt::started())
        return;
    g_toolkitStarted = true;
    session::useBus();
    qt::start(windowSystem_);
    qt::setApplicationName(Title);
    qt::setApplicationIcon(qt::decodeIcon(winapi::resourceBytes("ICON", "MAINICON")));
}

bool TApplication::InTaskbar() const { return IsWindowVisible(handle_); }

void TApplication::WindowProc(TMessage& Message)
{
    // Shown or hidden: on X11 the main window carries the program's taskbar
    // entry.
    if (Message.Msg != WM_SHOWWINDOW)
        return;
    if (mainForm_ && mainForm_->widget() && qt::isVisible(mainForm_->widget()))
        qt::setSkipTaskbar(mainForm_->widget(), !Message.WParam);
}

void TApplication::Run()
{
    StartToolkit();
    if (mainForm_)
        CallHandler([this] { mainForm_->Show(); });
    // The main form's menus are made ready once its windows are on the
    // screen, so that the first opening costs what later ones do.
    for (int i = 0; mainForm_ && i < mainForm_->ComponentCount(); ++i)
        if (auto* menu = dynamic_cast<TPopupMenu*>(mainForm_->Components(i)))
            qt::postAfterFirstPaint([menu] { qt::preparePopupMenu(menu->Entries()); });
    if (!terminated_)
        qt::run();
}

void TApplication::Terminate()
{
    terminated_ = true;
    PostQuitMessage(0);
}

void TApplication::ShowException(const Exception& E)
{
    std::string text = E.Message();
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    StartToolkit();
    qt::errorBox(Title, text, mainForm_ ? mainForm_->widget() : nullptr);
    // Back to the modal form that was open, if any: it has the keyboard.
    qt::activateModalWindow();
}

void ShutdownToolkit()
{
    if (g_toolkitStarted)
        qt::shutdown();
    g_toolkitStarted = false;
}

}  // namespace vcl
