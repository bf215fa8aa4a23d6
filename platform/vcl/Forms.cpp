#include "Forms.h"

#include "Menus.h"

#include "Buttons.h"
#include "Reader.h"

#include "../winapi/handles.h"
#include "../winapi/resource_store.h"
#include "qt/toolkit.h"

#include <errno.h>

namespace vcl {

TApplication* Application = nullptr;

namespace {

winapi::HandleTable<TObject>& windows()
{
    static winapi::HandleTable<TObject> table;
    return table;
}

bool g_toolkitStarted = false;

// Qt's application object, started when the first window is needed, with the
// program's name and icon.
void StartToolkit()
{
    if (g_toolkitStarted && qt::started())
        return;
    g_toolkitStarted = true;
    qt::start();
    qt::setApplicationName(program_invocation_short_name);
    qt::setApplicationIcon(qt::decodeIcon(winapi::resourceBytes("ICON", "MAINICON")));
}

TBitBtn* defaultButton(const TControl* c)
{
    for (TControl* child : c->Controls()) {
        if (auto* b = dynamic_cast<TBitBtn*>(child); b && b->Default && b->Visible())
            return b;
        if (TBitBtn* inner = defaultButton(child))
            return inner;
    }
    return nullptr;
}

template <class Map>
auto findIn(const Map& m, const std::string& name) -> const typename Map::mapped_type*
{
    auto it = m.find(name);
    return it == m.end() ? nullptr : &it->second;
}

}  // namespace

void ShutdownToolkit()
{
    if (g_toolkitStarted)
        qt::shutdown();
    g_toolkitStarted = false;
}

// --- FormClass ---------------------------------------------------------------

const FormClass::FieldSetter* FormClass::FindField(const std::string& name) const { return findIn(fields_, name); }
const FormClass::NotifyBinder* FormClass::FindNotify(const std::string& name) const { return findIn(notify_, name); }
const FormClass::CloseBinder* FormClass::FindClose(const std::string& name) const { return findIn(close_, name); }

// --- TForm -------------------------------------------------------------------

TForm::TForm(TComponent* AOwner) : TControl(AOwner), font_(std::make_unique<TFont>())
{
    visible_ = false;
}

TForm::~TForm()
{
    if (hwnd_ != HWND{0})
        windows().remove(std::uint32_t(hwnd_));
}

TForm* TForm::FromHandle(HWND hWnd) { return dynamic_cast<TForm*>(windows().find(std::uint32_t(hWnd))); }

void TForm::Construct(const FormClass& Class)
{
    formClassName_ = Class.ClassName();
    const auto bytes = winapi::resourceBytes("RCDATA", Class.Definition());
    if (bytes.empty())
        throw EReadError(Class.Definition() + ": the form definition is missing");
    DfmReader reader(Class.Definition(), *this, Class);
    reader.Read({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    CallNotify(OnCreate, this);
}

HWND TForm::Handle()
{
    CreateWindow();
    return hwnd_;
}

qt::Widget* TForm::CreateWidget(qt::Widget* owner)
{
    qt::WindowStyle style;
    style.caption = caption_;
    style.systemMenu = BorderIcons.count(biSystemMenu) > 0;
    style.minimizeButton = BorderIcons.count(biMinimize) > 0;
    style.maximizeButton = BorderIcons.count(biMaximize) > 0;
    style.font = font_->Face();
    style.clientWidth = clientWidth_;
    style.clientHeight = clientHeight_;
    style.fixedSize = BorderStyle == bsSingle || BorderStyle == bsDialog || BorderStyle == bsNone;
    qt::Widget* w = qt::createWindow(owner, style, Events(), this);
    if (Position == poDesigned)
        qt::moveWindow(w, Left(), Top());
    return w;
}

void TForm::CreateWindow()
{
    if (HandleAllocated())
        return;
    StartToolkit();
    // A form other than the main one belongs to the main window, so that a
    // modal one blocks that window only.
    TForm* main = Application ? Application->MainForm() : nullptr;
    qt::Widget* owner = (main && main != this) ? (main->CreateWindow(), main->widget()) : nullptr;
    CreateHandleTree(owner);
    hwnd_ = HWND{windows().add(this)};
}

void TForm::SetVisible(bool Value)
{
    if (Value == visible_)
        return;
    if (Value) {
        CreateWindow();
        visible_ = true;
        CallNotify(OnShow, this);
        if (!visible_)
            return;  // OnShow hid it again
        if (!shownOnce_ && Position == poScreenCenter)
            qt::centreOnScreen(widget(), FrameStyle());
        shownOnce_ = true;
        // Before the window is mapped, so that the window manager takes it
        // on with the frame and actions asked for.
        ApplyFrame();
        qt::showWindow(widget());
        // The window manager forgets a window's state when it is withdrawn:
        // say again, at every showing, whether the program is in the taskbar.
        // The taskbar entry is the program's, carried by the main window; the
        // other forms have none.
        const bool main = Application && Application->MainForm() == this;
        if (!main || !Application->InTaskbar())
            qt::setSkipTaskbar(widget(), true);
    } else {
        visible_ = false;
        if (qt::Widget* w = widget())
            qt::hideWindow(w);
    }
}

void TForm::ApplyFrame() { qt::setFrame(widget(), FrameStyle()); }

qt::Frame TForm::FrameStyle() const
{
    qt::Frame frame;
    frame.resizable = BorderStyle == bsSizeable || BorderStyle == bsSizeToolWin;
    frame.title = BorderStyle != bsNone;
    frame.menu = BorderIcons.count(biSystemMenu) > 0;
    frame.minimize = frame.menu && BorderIcons.count(biMinimize) > 0;
    frame.maximize = frame.menu && BorderIcons.count(biMaximize) > 0;
    return frame;
}

void TForm::Show()
{
    SetVisible(true);
    qt::activateWindow(widget());
}

void TForm::Hide() { SetVisible(false); }

void TForm::Close()
{
    if (inModal_) {
        ModalResult = mrCancel;
        return;
    }
    TCloseAction action = caHide;
    if (OnClose)
        CallHandler([&] { OnClose(this, action); });
    if (action == caNone)
        return;
    if (Application && Application->MainForm() == this)
        Application->Terminate();
    else
        Hide();
}

bool TForm::ReturnPressed()
{
    // Enter presses the form's default button.
    TBitBtn* b = defaultButton(this);
    if (!b)
        return false;
    b->Click();
    return true;
}

void TForm::Update()
{
    if (qt::Widget* w = widget())
        qt::repaintNow(w);
}

int TForm::ShowModal()
{
    if (Visible() || inModal_)
        throw EInvalidOperation("Cannot make a visible window modal");
    CreateWindow();
    qt::setModal(widget());
    ModalResult = mrNone;
    inModal_ = true;
    Show();
    qt::processEventsUntil(
        [this] { return ModalResult != mrNone || (Application && Application->Terminated()) || !Visible(); });
    inModal_ = false;
    Hide();
    const int result = ModalResult == mrNone ? mrCancel : ModalResult;
    ModalResult = mrNone;
    return result;
}

void TForm::Dispatch(TMessage&) {}

bool TForm::ReadProperty(std::string_view Property, const DfmValue& Value, DfmReader& Reader)
{
    if (Property == "Caption")
        caption_ = Value.AsString();
    else if (Property == "ClientWidth")
        clientWidth_ = Value.AsInt();
    else if (Property == "ClientHeight")
        clientHeight_ = Value.AsInt();
    else if (Property == "BorderIcons") {
        BorderIcons.clear();
        for (const std::string& item : Value.AsSet())
            BorderIcons.insert(Reader.Enum<TBorderIcon>(item, Value.line,
                                                        {{"biSystemMenu", biSystemMenu}, {"biMinimize", biMinimize},
                                                         {"biMaximize", biMaximize}, {"biHelp", biHelp}},
                                                        "border icon"));
    } else if (Property == "BorderStyle")
        BorderStyle = Reader.Enum<TFormBorderStyle>(Value,
                                                    {{"bsNone", bsNone}, {"bsSingle", bsSingle},
                                                     {"bsSizeable", bsSizeable}, {"bsDialog", bsDialog},
                                                     {"bsToolWindow", bsToolWindow}, {"bsSizeToolWin", bsSizeToolWin}},
                                                    "border style");
    else if (Property == "Position")
        Position = Reader.Enum<TPosition>(Value, {{"poDesigned", poDesigned}, {"poScreenCenter", poScreenCenter}},
                                          "position");
    else if (font_->ReadProperty(Property, Value))
        return true;
    else if (Property == "PixelsPerInch")
        PixelsPerInch = Value.AsInt();
    else if (Property == "TextHeight")
        TextHeight = Value.AsInt();
    else if (Property == "OnCreate")
        OnCreate = Reader.NotifyHandler(Value);
    else if (Property == "OnShow")
        OnShow = Reader.NotifyHandler(Value);
    else if (Property == "OnClose")
        OnClose = Reader.CloseHandler(Value);
    else if (Property == "Visible" || Property == "Align")
        return false;  // a form is shown by the program, and never aligned
    else
        return TControl::ReadProperty(Property, Value, Reader);
    return true;
}

// --- TApplication --------------------------------------------------------------

TApplication::TApplication()
    : TComponent(nullptr), Title(program_invocation_short_name), handle_{windows().add(this)}
{
    HandlerExceptionDisplay = [](const Exception& e) {
        if (Application)
            Application->ShowException(e);
    };
}

TApplication::~TApplication()
{
    windows().remove(std::uint32_t(handle_));
    HandlerExceptionDisplay = nullptr;
}

void TApplication::Initialize() { qt::checkDisplay(); }

void TApplication::SetInTaskbar(bool Value)
{
    inTaskbar_ = Value;
    // On X11 the main window carries the program's taskbar entry.
    if (mainForm_ && mainForm_->widget() && qt::isVisible(mainForm_->widget()))
        qt::setSkipTaskbar(mainForm_->widget(), !Value);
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

}  // namespace vcl
