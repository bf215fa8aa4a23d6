// The binding of the image and the panel.
#pragma once

#include "Controls.h"
#include "Graphics.h"

namespace qt {

// Draws `picture` unscaled: in the middle of the control with `center`, else
// at its top left. A null picture draws nothing.
Widget* createImage(Widget* parent, ControlEvents* events, std::shared_ptr<const Image> picture, bool center);

enum class Bevel { None, Lowered, Raised, Space };

// A panel with a two-bevel frame and its caption in the middle.
Widget* createPanel(Widget* parent, ControlEvents* events, const std::string& caption, Bevel outer, Bevel inner);

}  // namespace qt
