// The binding of the bitmap button.
#pragma once

#include "qt/binding.h"

#include "qt/Controls.h"

namespace qt {

// A push button; a click on it reaches ControlEvents::Clicked. `okGlyph`
// gives it the style's OK glyph; the default button is drawn as such (the
// form sends Enter to it).
GRUMPEL_BINDING(OwnedWidget, createButton,
                (Widget* parent, ControlEvents* events, const std::string& caption, bool okGlyph, bool isDefault),
                (parent, events, caption, okGlyph, isDefault))

}  // namespace qt
