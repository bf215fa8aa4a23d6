#include "Controls.h"

#include "Menus.h"
#include "Reader.h"
#include "widgets.h"

#include <QPointer>

#include <algorithm>

namespace vcl {

struct TControl::WidgetRef {
    QPointer<QWidget> widget;
};

TControl::TControl(TComponent* AOwner) : TComponent(AOwner), widget_(std::make_unique<WidgetRef>()) {}

TControl::~TControl()
{
    SetParent(nullptr);
    for (TControl* c : controls_)
        c->parent_ = nullptr;
    delete widget_->widget.data();
}

QWidget* TControl::widget() const { return widget_->widget.data(); }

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
    QWidget* w = widget();
    if (!w || w->isWindow())
        return;
    if (align_ == alClient && parent_ && parent_->widget()) {
        w->setGeometry(parent_->widget()->rect());
        return;
    }
    w->setGeometry(left_, top_, width_, height_);
}

void TControl::Realign()
{
    for (TControl* c : controls_)
        c->ApplyBounds();
}

void TControl::SetVisible(bool Value)
{
    visible_ = Value;
    if (QWidget* w = widget())
        w->setVisible(Value);
}

void TControl::SetParent(TControl* AParent)
{
    if (parent_ == AParent)
        return;
    if (parent_) {
        auto& v = parent_->controls_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    parent_ = AParent;
    if (parent_)
        parent_->controls_.push_back(this);
}

void TControl::CreateHandleTree(QWidget* parentWidget)
{
    QWidget* w = CreateWidget(parentWidget);
    widget_->widget = w;
    if (!w->isWindow()) {
        ApplyBounds();
        w->setVisible(visible_);
    }
    // Later controls are stacked above earlier ones and get the mouse first.
    for (TControl* c : controls_)
        c->CreateHandleTree(w);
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

void TControl::MouseRightReleased(const QPoint& globalPos)
{
    if (TPopupMenu* menu = EffectivePopupMenu())
        menu->Popup(globalPos.x(), globalPos.y());
}

void TControl::MouseDoubleClicked() { CallNotify(OnDblClick, this); }

bool TControl::ReadProperty(std::string_view Property, const DfmValue& Value, DfmReader& Reader)
{
    if (Property == "Left")
        left_ = int(Value.AsInteger());
    else if (Property == "Top")
        top_ = int(Value.AsInteger());
    else if (Property == "Width")
        width_ = int(Value.AsInteger());
    else if (Property == "Height")
        height_ = int(Value.AsInteger());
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
        ShowHint = Value.AsBoolean();
        ParentShowHint = false;
    } else if (Property == "ParentShowHint")
        ParentShowHint = Value.AsBoolean();
    else if (Property == "PopupMenu")
        Reader.Reference(Value, [this, &Reader, line = Value.line](TComponent* c) {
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
