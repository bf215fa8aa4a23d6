// The binding of the controls: each control of the component layer is backed
// by one Qt widget, which the component knows only by an opaque handle.
#pragma once

#include "qt/binding.h"

#include <memory>
#include <string>

namespace qt {

// A control's widget. Made by the binding's create functions and owned by
// its control through an OwnedWidget; a widget that Qt deleted with its
// parent leaves a handle that refers to nothing, which every function here
// accepts.
class Widget;

GRUMPEL_BINDING(void, destroy, (Widget* widget), (widget))
struct DestroyWidget {
    void operator()(Widget* widget) const { destroy(widget); }
};
using OwnedWidget = std::unique_ptr<Widget, DestroyWidget>;

// Whether the widget behind the handle is still there.
GRUMPEL_BINDING(bool, widgetAlive, (const Widget* widget), (widget))

// What a control's widget reports to the control, and asks of it: the
// person's clicks, the hint to show when the pointer rests on it, and the
// name assistive technology reads for it (windows, images and panels; labels
// and buttons are named by their text).
class ControlEvents {
public:
    // The person asked for the control's context menu: with the right
    // button's release, at the pointer; or from the keyboard (the Menu key,
    // Shift+F10, over the control that has the focus), at the top-left
    // corner of the control's client area. In screen coordinates.
    virtual void ContextMenu(int screenX, int screenY) = 0;
    virtual void DoubleClicked() = 0;
    virtual void Clicked() = 0;
    virtual std::string HintToShow() const = 0;  // empty: no hint
    virtual std::string AccessibleName() const = 0;

protected:
    ~ControlEvents() = default;
};

// Position and size inside the parent's client area.
GRUMPEL_BINDING(void, setBounds,
                (Widget* widget, int left, int top, int width, int height),
                (widget, left, top, width, height))
// Covers the whole client area of the parent (alClient).
GRUMPEL_BINDING(void, fillParent, (Widget* widget), (widget))
GRUMPEL_BINDING(void, setVisible, (Widget* widget, bool visible), (widget, visible))
GRUMPEL_BINDING(bool, isVisible, (const Widget* widget), (widget))

}  // namespace qt
