// The binding of the image and the panel.
#pragma once

#include "qt/binding.h"

#include "qt/Controls.h"
#include "qt/Graphics.h"

namespace qt {

// Draws `picture` unscaled: in the middle of the control with `center`, else
// at its top left. A null picture draws nothing.
GRUMPEL_BINDING(OwnedWidget, createImage,
                (Widget* parent, ControlEvents* events, std::shared_ptr<const Image> picture, bool center),
                (parent, events, std::move(picture), center))

enum class Bevel { None, Lowered, Raised, Space };

// A panel with a two-bevel frame and its caption in the middle.
GRUMPEL_BINDING(OwnedWidget, createPanel,
                (Widget* parent, ControlEvents* events, const std::string& caption, Bevel outer, Bevel inner),
                (parent, events, caption, outer, inner))

}  // namespace qt
