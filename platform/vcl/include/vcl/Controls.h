// Controls: bounds, alignment, visibility, hints and popup menus, each backed
// by one widget of the binding that exists from the time its form's window
// does.
#pragma once

#include "vcl/Classes.h"

#include "qt/Controls.h"

namespace vcl {

class TPopupMenu;
class TForm;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// The text a caption shows: "&&" is one ampersand, a single "&" marks the
// accelerator key that follows it.
AnsiString StripAccelChars(const AnsiString& Caption);

class TControl : public TComponent, private qt::ControlEvents {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    TAlign Align() const { return align_; }

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool Value);

    AnsiString Hint;
    bool ShowHint = false;
    bool ParentShowHint = true;
    TPopupMenu* PopupMenu = nullptr;
    TNotifyEvent OnDblClick;

    TControl* Parent() const { return parent_; }
    void SetParent(TControl* AParent);
    const std::vector<TControl*>& Controls() const { return controls_; }

    // The nearest hint, hint setting and popup menu, going up the parents.
    AnsiString EffectiveHint() const;
    bool EffectiveShowHint() const;
    TPopupMenu* EffectivePopupMenu() const;

    // The control's widget, or null while its form has no window.
    qt::Widget* widget() const;
    bool HandleAllocated() const { return widget() != nullptr; }

    // Fits the aligned controls to this one's widget, as after a resize.
    void Realign();

protected:
    // Makes the control's widget inside `parent` (the owner's window, or
    // null, for a form); called when the form's window is created.
    virtual qt::OwnedWidget CreateWidget(qt::Widget* parent) = 0;
    void CreateHandleTree(qt::Widget* parentWidget);
    bool ReadProperty(std::string_view Property, const DfmValue& Value, DfmReader& Reader) override;
    void ApplyBounds();
    // A form's widget is a window of its own, placed by the form.
    virtual bool IsWindow() const { return false; }
    // A click on the control's widget (only buttons report one).
    virtual void Click() {}

    // The binding's reports, as this control and its widget receive them.
    qt::ControlEvents* Events() { return this; }
    // The name assistive technology reads for the control; none here.
    std::string AccessibleName() const override { return {}; }

    bool visible_ = true;

private:
    void ContextMenu(int screenX, int screenY) override;
    void DoubleClicked() override;
    void Clicked() override { Click(); }
    std::string HintToShow() const override;

    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    TAlign align_ = alNone;
    TControl* parent_ = nullptr;
    std::vector<TControl*> controls_;
    qt::OwnedWidget widget_;
};

}  // namespace vcl
