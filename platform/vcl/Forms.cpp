/*
 * Implements a form as a window of its own, from reading its definition to showing, closing and
 * running it modally. Construct fills the form from a program resource, and the window is made
 * later, on first need, by CreateWindow, which SetVisible, Handle and ShowModal go through. The
 * flag visible_ is the form's wanted state and is set before handlers run, so they can change it.
 * During ShowModal, Close just sets ModalResult, and the modal loop ends when it sees that.
 */
#include "vcl/Forms.h"

#include "vcl/Application.h"
#include "vcl/Buttons.h"
#include "vcl/Reader.h"

#include "qt/toolkit.h"
#include "winapi/resource_store.h"

namespace vcl {
namespace {

// Searches depth first in the order of the controls, testing a child before its own children; the
// first visible default button wins.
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

// A true result also means that Application is not null, which callers rely on when they use it
// next.
bool isMainForm(const TForm* form) { return Application && Application->MainForm() == form; }

}  // namespace

TForm::TForm(TComponent* AOwner) : TControl(AOwner), font_(std::make_unique<TFont>())
{
    // TControl starts out visible. A form must not, or the first SetVisible(true) would return as
    // no change and no window would appear.
    visible_ = false;
}

TForm::~TForm()
{
    if (hwnd_ != HWND{0})
        DestroyWindow(hwnd_);
}

void TForm::Construct(const FormClass& Class)
{
    formClassName_ = Class.ClassName();
    const auto bytes = winapi::resourceBytes("RCDATA", Class.Definition());
    if (bytes.empty())
        throw EReadError(Class.Definition() + ": the form definition is missing");
    DfmReader reader(Class.Definition(), *this, Class);
    // The length is passed along, so the resource needs no terminating zero.
    reader.Read({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    // Comes after the whole definition is read, since OnCreate itself is bound there and its
    // handler may use the published fields.
    CallNotify(OnCreate, this);
}

HWND TForm::Handle()
{
    CreateWindow();
    return hwnd_;
}

void TForm::WindowProc(TMessage& Message)
{
    CallHandler([&] { Dispatch(Message); });
}

qt::OwnedWidget TForm::CreateWidget(qt::Widget* owner)
{
    const qt::WindowStyle style{caption_, font_->Face(), clientWidth_, clientHeight_, FrameStyle()};
    return qt::createWindow(owner, style, Events(), this);
}

void TForm::CreateWindow()
{
    // Makes repeated calls harmless, so callers need not ask whether the window exists.
    if (HandleAllocated())
        return;
    if (Application)
        Application->StartToolkit();
    // A form other than the main one belongs to the main window, so that a
    // modal one blocks that window only.
    TForm* main = Application ? Application->MainForm() : nullptr;
    // The main window is created before its widget is asked for, as it may not exist yet. The
    // recursion ends there, because the main form takes no owner.
    qt::Widget* owner = (main && main != this) ? (main->CreateWindow(), main->widget()) : nullptr;
    CreateHandleTree(owner);
    // The handle is made once: if the widget has to be made again, the form keeps the handle it
    // already gave out.
    if (hwnd_ == HWND{0})
        hwnd_ = winapi::CreateWindowHandle(*this, false);
}

void TForm::SetVisible(bool Value)
{
    // OnShow therefore runs on a change from hidden to visible, not on every call.
    if (Value == visible_)
        return;
    if (Value) {
        CreateWindow();
        // Set before OnShow, so that a Hide() in the handler is seen as a change and can be
        // noticed below.
        visible_ = true;
        CallNotify(OnShow, this);
        if (!visible_)
            return;  // OnShow hid it again
        // Placed once, before the first showing; later ones keep the place
        // the window had.
        if (!shownOnce_ && Position == poScreenCenter)
            qt::centreOnScreen(widget(), FrameStyle());
        else if (!shownOnce_)
            qt::placeWindow(widget(), Left(), Top(), FrameStyle());
        shownOnce_ = true;
        // Before the window is mapped, so that the window manager takes it
        // on with the frame and actions asked for.
        qt::setFrame(widget(), FrameStyle());
        qt::showWindow(widget());
        // The window manager forgets a window's state when it is withdrawn:
        // say again, at every showing, whether the program is in the taskbar.
        // The taskbar entry is the program's, carried by the main window; the
        // other forms have none.
        if (!isMainForm(this) || !Application->InTaskbar())
            qt::setSkipTaskbar(widget(), true);
    } else {
        visible_ = false;
        if (qt::Widget* w = widget())
            qt::hideWindow(w);
    }
}

qt::Frame TForm::FrameStyle() const
{
    qt::Frame frame;
    frame.resizable = BorderStyle == bsSizeable || BorderStyle == bsSizeToolWin;
    frame.title = BorderStyle != bsNone;
    frame.menu = BorderIcons.count(biSystemMenu) > 0;
    // The buttons depend on the system menu: with biMinimize but no biSystemMenu, minimize is
    // false.
    frame.minimize = frame.menu && BorderIcons.count(biMinimize) > 0;
    frame.maximize = frame.menu && BorderIcons.count(biMaximize) > 0;
    return frame;
}

void TForm::Show()
{
    // Does nothing for a form already visible, which is then just activated.
    SetVisible(true);
    qt::activateWindow(widget());
}

void TForm::Hide() { SetVisible(false); }

void TForm::Close()
{
    // A modal form is not hidden here and OnClose is not called; ShowModal hides it once its loop
    // sees the result.
    if (inModal_) {
        ModalResult = mrCancel;
        return;
    }
    // The default when there is no OnClose, or when the handler leaves the action alone.
    TCloseAction action = caHide;
    if (OnClose)
        CallHandler([&] { OnClose(this, action); });
    if (action == caNone)
        return;
    if (isMainForm(this))
        Application->Terminate();
    else
        Hide();
}

bool TForm::ReturnPressed()
{
    // Enter presses the form's default button.
    TBitBtn* b = defaultButton(this);
    // False tells the caller that the key was not used.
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
    // The widget must exist before it can be made modal, and that is done before it is shown.
    CreateWindow();
    qt::setModal(widget());
    // A result left from earlier would end the loop below at once.
    ModalResult = mrNone;
    // Set before Show(), so that a Close() called from OnShow already counts as cancelling the
    // dialog.
    inModal_ = true;
    Show();
    // Events are handled here until a result is set, the program is terminating or the form has
    // been hidden.
    qt::processEventsUntil(
        [this] { return ModalResult != mrNone || (Application && Application->Terminated()) || !Visible(); });
    inModal_ = false;
    Hide();
    // A form hidden or a program ended without a result counts as cancelled, so callers never
    // receive mrNone.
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
        // The set in the definition replaces the default icons instead of adding to them; an empty
        // set leaves none.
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

}  // namespace vcl
