// The binding of the pictures and fonts: embedded BMP and ICO images decoded
// for drawing, and the font a window or label asks for.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace qt {

// A decoded picture, ready to be drawn or to become an icon.
class Image;

// Decode an image of a known format; null when the bytes are not one.
std::shared_ptr<const Image> decodeBitmap(std::span<const std::byte> bytes);
std::shared_ptr<const Image> decodeIcon(std::span<const std::byte> bytes);

int width(const Image& image);
int height(const Image& image);

struct Font {
    std::string name;
    int pixelSize = 0;  // 0: the toolkit's default size
};

}  // namespace qt
