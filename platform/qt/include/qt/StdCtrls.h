// The binding of the label.
#pragma once

#include "qt/binding.h"

#include "qt/Controls.h"
#include "qt/Graphics.h"

namespace qt {

enum class TextAlign { Left, Center, Right };

// Plain text, never markup. With `ownFont` null the label takes its parent's.
GRUMPEL_BINDING(OwnedWidget, createLabel,
                (Widget* parent, ControlEvents* events, const std::string& text, TextAlign align, bool wordWrap, const Font* ownFont),
                (parent, events, text, align, wordWrap, ownFont))

// The size the text needs on one line.
GRUMPEL_BINDING(void, preferredSize, (const Widget* label, int& width, int& height), (label, width, height))

}  // namespace qt
