// The binding of the pictures and fonts: embedded BMP and ICO images decoded
// for drawing, and the font a window or label asks for.
#pragma once

#include "qt/binding.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace qt {

// A decoded picture, ready to be drawn or to become an icon.
class Image;

// Decode an image of a known format; null when the bytes are not one.
GRUMPEL_BINDING(std::shared_ptr<const Image>, decodeBitmap, (std::span<const std::byte> bytes), (bytes))
GRUMPEL_BINDING(std::shared_ptr<const Image>, decodeIcon, (std::span<const std::byte> bytes), (bytes))

GRUMPEL_BINDING(int, width, (const Image& image), (image))
GRUMPEL_BINDING(int, height, (const Image& image), (image))

struct Font {
    std::string name;
    int pixelSize = 0;  // 0: the toolkit's default size
};

}  // namespace qt
