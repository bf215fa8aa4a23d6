// Controls: bounds, alignment, visibility, hints and popup menus, each backed
// by one Qt widget that exists from the time its form's window does.
#pragma once

#include "Classes.h"


class QWidget;
class QPoint;

namespace vcl {

class TPopupMenu;
class TForm;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TControl : public TComponent {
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
    QWidget* widget() const;
    bool HandleAllocated() const { return widget() != nullptr; }

    // Fits the aligned controls to this one's widget, as after a resize.
    void Realign();

    // Mouse handling shared by every widget of the layer.
    void MouseRightReleased(const QPoint& globalPos);
    void MouseDoubleClicked();

protected:
    // Makes the control's widget inside `parent` (the form's window for the
    // form itself); called when the form's window is created.
    virtual QWidget* CreateWidget(QWidget* parent) = 0;
    void CreateHandleTree(QWidget* parentWidget);
    bool ReadProperty(std::string_view Property, const DfmValue& Value, DfmReader& Reader) override;
    void ApplyBounds();

    friend class TForm;

    bool visible_ = true;

private:
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    TAlign align_ = alNone;
    TControl* parent_ = nullptr;
    std::vector<TControl*> controls_;
    struct WidgetRef;
    std::unique_ptr<WidgetRef> widget_;
};

}  // namespace vcl
