/*
 * Implements the tree of controls and its link to the toolkit's widgets. Position, visibility and
 * parentage are kept in the control itself, so they can be set or read from a definition before
 * any widget exists; CreateHandleTree later walks controls_ from parent to child, makes the
 * widgets and applies the stored state. Once a widget lives, SetBounds and SetVisible also pass
 * changes on to it. Hints and popup menus are looked up through parent_ at the time they are
 * needed, so a change in a parent takes effect at once.
 */
#include "vcl/Controls.h"

#include "vcl/Menus.h"
#include "vcl/Reader.h"

#include <algorithm>

namespace vcl {

AnsiString StripAccelChars(const AnsiString& Caption)
{
    AnsiString out;
    for (std::size_t i = 0; i < Caption.size(); ++i) {
        // The character after an ampersand is copied unseen, so "&File" gives "File" and "A && B"
        // gives "A & B". An ampersand that ends the text has nothing to mark and is kept.
        if (Caption[i] == '&' && i + 1 < Caption.size()) {
            out += Caption[++i];
            continue;
        }
        out += Caption[i];
    }
    return out;
}

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl()
{
    // Leaves the parent's list first, so that it holds no dangling pointer. The children are not
    // deleted here; their parent_ is cleared directly, as SetParent on them would erase from
    // controls_ during the loop.
    SetParent(nullptr);
    for (TControl* c : controls_)
        c->parent_ = nullptr;
}

// Without a widget made, the binding is not asked anything: it is loaded only
// once a window is needed.
qt::Widget* TControl::widget() const { return widget_ && qt::widgetAlive(widget_.get()) ? widget_.get() : nullptr; }

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    left_ = ALeft;
    top_ = ATop;
    width_ = AWidth;
    height_ = AHeight;
    ApplyBounds();
}

void TControl::ApplyBounds()
{
    qt::Widget* w = widget();
    // Without a widget the stored bounds simply wait for CreateHandleTree, which calls this again.
    if (!w || IsWindow())
        return;
    // The stored bounds stay as they were when the parent is filled, so Left() to Height() then do
    // not tell the size on screen.
    if (align_ == alClient && parent_ && parent_->widget())
        qt::fillParent(w);
    else
        qt::setBounds(w, left_, top_, width_, height_);
}

void TControl::Realign()
{
    for (TControl* c : controls_)
        c->ApplyBounds();
}

void TControl::SetVisible(bool Value)
{
    visible_ = Value;
    if (qt::Widget* w = widget())
        qt::setVisible(w, Value);
}

void TControl::SetParent(TControl* AParent)
{
    if (parent_ == AParent)
        return;
    if (parent_) {
        auto& v = parent_->controls_;
        // The order of controls_ is the stacking order used by CreateHandleTree, so a control
        // given a new parent goes on top of its siblings there.
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    parent_ = AParent;
    if (parent_)
        parent_->controls_.push_back(this);
}

void TControl::CreateHandleTree(qt::Widget* parentWidget)
{
    // The own widget comes first because the children's widgets are made inside it.
    widget_ = CreateWidget(parentWidget);
    if (!IsWindow()) {
        ApplyBounds();
        qt::setVisible(widget_.get(), visible_);
    }
    // Later controls are stacked above earlier ones and get the mouse first.
    for (TControl* c : controls_)
        c->CreateHandleTree(widget_.get());
}

AnsiString TControl::EffectiveHint() const
{
    for (const TControl* c = this; c; c = c->parent_)
        if (!c->Hint.empty())
            return c->Hint;
    return {};
}

bool TControl::EffectiveShowHint() const
{
    const TControl* c = this;
    // Stops at the first control that does not follow its parent, or at the topmost one, whose own
    // ShowHint then counts whatever its ParentShowHint says.
    while (c->ParentShowHint && c->parent_)
        c = c->parent_;
    return c->ShowHint;
}

TPopupMenu* TControl::EffectivePopupMenu() const
{
    for (const TControl* c = this; c; c = c->parent_)
        if (c->PopupMenu)
            return c->PopupMenu;
    return nullptr;
}

void TControl::ContextMenu(int screenX, int screenY)
{
    if (TPopupMenu* menu = EffectivePopupMenu())
        menu->Popup(screenX, screenY);
}

void TControl::DoubleClicked() { CallNotify(OnDblClick, this); }

std::string TControl::HintToShow() const { return EffectiveShowHint() ? EffectiveHint() : std::string(); }

bool TControl::ReadProperty(std::string_view Property, const DfmValue& Value, DfmReader& Reader)
{
    if (Property == "Left")
        left_ = Value.AsInt();
    else if (Property == "Top")
        top_ = Value.AsInt();
    else if (Property == "Width")
        width_ = Value.AsInt();
    else if (Property == "Height")
        height_ = Value.AsInt();
    else if (Property == "Align")
        align_ = Reader.Enum<TAlign>(Value,
                                     {{"alNone", alNone}, {"alTop", alTop}, {"alBottom", alBottom},
                                      {"alLeft", alLeft}, {"alRight", alRight}, {"alClient", alClient}},
                                     "alignment");
    else if (Property == "Visible")
        visible_ = Value.AsBoolean();
    else if (Property == "Hint")
        Hint = Value.AsString();
    else if (Property == "ShowHint") {
        // A setting of its own ends the following of the parent; otherwise EffectiveShowHint would
        // pass over the value just read.
        ShowHint = Value.AsBoolean();
        ParentShowHint = false;
    } else if (Property == "ParentShowHint")
        ParentShowHint = Value.AsBoolean();
    else if (Property == "PopupMenu")
        Reader.Reference(Value, [this, &Reader, line = Value.line](TComponent* c) {
            // This callback holds the reader by reference, so it must run while the reader lives;
            // the line is copied for the error message.
            PopupMenu = dynamic_cast<TPopupMenu*>(c);
            if (!PopupMenu)
                Reader.Fail(line, c->Name() + " is not a popup menu");
        });
    else if (Property == "OnDblClick")
        OnDblClick = Reader.NotifyHandler(Value);
    else
        return TComponent::ReadProperty(Property, Value, Reader);
    return true;
}

}  // namespace vcl
