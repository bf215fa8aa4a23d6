// Screenshots on disk and the pixel comparisons made on them.
#pragma once

#include "base.h"

#include <QImage>

#include <filesystem>
#include <optional>
#include <string>

namespace rig {

// Saves as PNG under $GRUMPEL_SCREENSHOTS (default: ./screenshots); adds
// ".png" unless `name` ends in it. Returns the file written.
std::filesystem::path save(const QImage& image, const std::string& name);
QImage loadImage(const std::filesystem::path& path);  // any format Qt reads, as RGB32
// Position of the first exact occurrence of needle in haystack (alpha ignored),
// or, with tolerance > 0, of one where no channel differs by more than it.
std::optional<Point> findImage(const QImage& haystack, const QImage& needle, int tolerance = 0);
// Pixels that differ between two images of the same size (-1 if sizes differ).
long countDifferent(const QImage& a, const QImage& b, int tolerance = 0);
// Pixels within `tolerance` of `color` on every channel.
long countColor(const QImage& image, QRgb color, int tolerance = 0);

}  // namespace rig
