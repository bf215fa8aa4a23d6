#include "Forms.h"

#include "Buttons.h"
#include "ExtCtrls.h"
#include "Menus.h"
#include "Reader.h"
#include "StdCtrls.h"
#include "toolkit.h"
#include "widgets.h"
#include "x11.h"

#include "../winapi/handles.h"
#include "../winapi/resource_store.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QFont>
#include <QKeyEvent>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScreen>

namespace vcl {

TApplication* Application = nullptr;

namespace {

winapi::HandleTable<TObject>& windows()
{
    static winapi::HandleTable<TObject> table;
    return table;
}

const bool registered = [] {
    RegisterClass("TImage", [](TComponent* o) { return new TImage(o); });
    RegisterClass("TPopupMenu", [](TComponent* o) { return new TPopupMenu(o); });
    RegisterClass("TMenuItem", [](TComponent* o) { return new TMenuItem(o); });
    RegisterClass("TLabel", [](TComponent* o) { return new TLabel(o); });
    RegisterClass("TPanel", [](TComponent* o) { return new TPanel(o); });
    RegisterClass("TBitBtn", [](TComponent* o) { return new TBitBtn(o); });
    return true;
}();

class FormWidget : public ControlWidget<QWidget> {
public:
    FormWidget(TForm* form, QWidget* parent, Qt::WindowFlags flags)
        : ControlWidget<QWidget>(form, parent, flags), form_(form)
    {
    }

protected:
    void closeEvent(QCloseEvent* e) override
    {
        // The window manager asked to close: the form decides.
        e->ignore();
        form_->Close();
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        // Enter presses the form's default button.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
            if (TBitBtn* b = defaultButton(form_)) {
                e->accept();
                b->Click();
                return;
            }
        ControlWidget<QWidget>::keyPressEvent(e);
    }

    static TBitBtn* defaultButton(TControl* c)
    {
        for (TControl* child : c->Controls()) {
            if (auto* b = dynamic_cast<TBitBtn*>(child); b && b->Default && b->Visible())
                return b;
            if (TBitBtn* inner = defaultButton(child))
                return inner;
        }
        return nullptr;
    }

    void resizeEvent(QResizeEvent* e) override
    {
        ControlWidget<QWidget>::resizeEvent(e);
        form_->Realign();
    }

private:
    TForm* form_;
};

template <class Map>
auto findIn(const Map& m, const std::string& name) -> const typename Map::mapped_type*
{
    auto it = m.find(name);
    return it == m.end() ? nullptr : &it->second;
}

}  // namespace

// --- the one place where events reach handlers ------------------------------

void CallHandler(const std::function<void()>& invoke)
{
    try {
        invoke();
    } catch (const Exception& e) {
        Application->ShowException(e);
    } catch (const std::exception& e) {
        Application->ShowException(Exception(e.what()));
    }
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

QWidget* TForm::CreateWidget(QWidget* parent)
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (BorderIcons.count(biSystemMenu))
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (BorderIcons.count(biMinimize))
        flags |= Qt::WindowMinimizeButtonHint;
    if (BorderIcons.count(biMaximize))
        flags |= Qt::WindowMaximizeButtonHint;
    auto* w = new FormWidget(this, parent, flags);
    w->setWindowTitle(QString::fromStdString(caption_));
    QFont font(QString::fromStdString(font_->Name));
    if (font_->Height < 0)
        font.setPixelSize(-font_->Height);
    w->setFont(font);
    w->resize(clientWidth_, clientHeight_);
    if (BorderStyle == bsSingle || BorderStyle == bsDialog || BorderStyle == bsNone)
        w->setFixedSize(clientWidth_, clientHeight_);
    if (Position == poDesigned)
        w->move(Left(), Top());
    return w;
}

void TForm::CreateWindow()
{
    if (HandleAllocated())
        return;
    toolkit::start();
    // A form other than the main one belongs to the main window, so that a
    // modal one blocks that window only.
    TForm* main = Application ? Application->MainForm() : nullptr;
    QWidget* parent = (main && main != this) ? (main->CreateWindow(), main->widget()) : nullptr;
    CreateHandleTree(parent);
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
        QWidget* w = widget();
        if (!shownOnce_ && Position == poScreenCenter) {
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            w->move(screen.x() + (screen.width() - clientWidth_) / 2, screen.y() + (screen.height() - clientHeight_) / 2);
        }
        shownOnce_ = true;
        w->show();
        ApplyFrame();
        // The window manager forgets a window's state when it is withdrawn:
        // say again, at every showing, whether the program is in the taskbar.
        // The taskbar entry is the program's, carried by the main window; the
        // other forms have none.
        const bool main = Application && Application->MainForm() == this;
        if (!main || !Application->InTaskbar())
            x11::setSkipTaskbar(w, true);
    } else {
        visible_ = false;
        if (QWidget* w = widget())
            w->hide();
    }
}

void TForm::ApplyFrame()
{
    x11::Frame frame;
    frame.resizable = BorderStyle == bsSizeable || BorderStyle == bsSizeToolWin;
    frame.title = BorderStyle != bsNone;
    frame.menu = BorderIcons.count(biSystemMenu) > 0;
    frame.close = frame.menu;
    frame.minimize = frame.menu && BorderIcons.count(biMinimize) > 0;
    frame.maximize = frame.menu && BorderIcons.count(biMaximize) > 0;
    x11::setFrame(widget(), frame);
}

void TForm::Show()
{
    SetVisible(true);
    if (QWidget* w = widget()) {
        w->raise();
        w->activateWindow();
    }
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

void TForm::Update()
{
    QWidget* w = widget();
    if (!w || !w->isVisible())
        return;
    w->repaint();
    toolkit::flushDisplay();
}

int TForm::ShowModal()
{
    if (Visible() || inModal_)
        throw EInvalidOperation("Cannot make a visible window modal");
    CreateWindow();
    widget()->setWindowModality(Qt::WindowModal);
    ModalResult = mrNone;
    inModal_ = true;
    Show();
    QEventLoop loop;
    while (ModalResult == mrNone && !(Application && Application->Terminated()) && Visible())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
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
        clientWidth_ = int(Value.AsInteger());
    else if (Property == "ClientHeight")
        clientHeight_ = int(Value.AsInteger());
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
    else if (Property == "Font.Name")
        font_->Name = Value.AsString();
    else if (Property == "Font.Height")
        font_->Height = int(Value.AsInteger());
    else if (Property == "PixelsPerInch")
        PixelsPerInch = int(Value.AsInteger());
    else if (Property == "TextHeight")
        TextHeight = int(Value.AsInteger());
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
}

TApplication::~TApplication() { windows().remove(std::uint32_t(handle_)); }

void TApplication::Initialize() { toolkit::checkDisplay(); }

void TApplication::SetInTaskbar(bool Value)
{
    inTaskbar_ = Value;
    // On X11 the main window carries the program's taskbar entry.
    if (mainForm_ && mainForm_->widget() && mainForm_->widget()->isVisible())
        x11::setSkipTaskbar(mainForm_->widget(), !Value);
}

void TApplication::Run()
{
    toolkit::start();
    if (mainForm_)
        CallHandler([this] { mainForm_->Show(); });
    if (!terminated_)
        QApplication::exec();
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
    toolkit::start();
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(Title), QString::fromStdString(text),
                    QMessageBox::Ok, mainForm_ ? mainForm_->widget() : nullptr);
    box.exec();
    // Back to the modal form that was open, if any: it has the keyboard.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

}  // namespace vcl

// --- the Windows operations that belong to windows ------------------------------

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (!vcl::TForm::FromHandle(hWnd))
        return FALSE;
    vcl::toolkit::post([=] {
        if (vcl::TForm* form = vcl::TForm::FromHandle(hWnd)) {
            vcl::TMessage m{Msg, wParam, lParam, 0};
            vcl::CallHandler([&] { form->Dispatch(m); });
        }
    });
    return TRUE;
}

void PostQuitMessage(int nExitCode)
{
    vcl::toolkit::post([nExitCode] { QCoreApplication::exit(nExitCode); });
}

BOOL ShowWindow(HWND hWnd, int nCmdShow)
{
    // The program uses it on the application's own window only, for its
    // presence in the taskbar.
    vcl::TApplication* app = vcl::Application;
    if (!app || hWnd != app->Handle() || (nCmdShow != SW_HIDE && nCmdShow != SW_SHOWNORMAL))
        return FALSE;
    const BOOL was = app->InTaskbar() ? TRUE : FALSE;
    app->SetInTaskbar(nCmdShow == SW_SHOWNORMAL);
    return was;
}

BOOL GetCursorPos(POINT* lpPoint)
{
    if (!lpPoint)
        return FALSE;
    vcl::toolkit::start();
    const QPoint p = QCursor::pos();
    lpPoint->x = p.x();
    lpPoint->y = p.y();
    return TRUE;
}
