// Reading text off the screen. Text is found as its dark pixels: the words
// are drawn here, offscreen, in the font the program asks for, and looked for
// in a screenshot, pixel mask against mask.
#pragma once

#include "rig.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace screen_text {

// The dark pixels of an image.
struct Ink {
    int width = 0, height = 0;
    std::vector<char> on;
    bool at(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height && on[std::size_t(y * width + x)];
    }
    long count() const { return long(std::count(on.begin(), on.end(), 1)); }
};

inline bool isDark(QRgb c) { return qGray(c) < 110; }

// The dark pixels of a whole image.
inline Ink inkOf(const QImage& image)
{
    Ink ink{image.width(), image.height(), {}};
    ink.on.resize(std::size_t(ink.width * ink.height));
    for (int y = 0; y < ink.height; ++y)
        for (int x = 0; x < ink.width; ++x)
            ink.on[std::size_t(y * ink.width + x)] = isDark(image.pixel(x, y));
    return ink;
}

// The same, cropped to where they are.
inline Ink croppedInkOf(const QImage& image)
{
    const Ink all = inkOf(image);
    int x0 = all.width, y0 = all.height, x1 = -1, y1 = -1;
    for (int y = 0; y < all.height; ++y)
        for (int x = 0; x < all.width; ++x)
            if (all.at(x, y))
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    Ink ink;
    if (x1 < 0)
        return ink;
    ink.width = x1 - x0 + 1;
    ink.height = y1 - y0 + 1;
    ink.on.resize(std::size_t(ink.width * ink.height));
    for (int y = 0; y < ink.height; ++y)
        for (int x = 0; x < ink.width; ++x)
            ink.on[std::size_t(y * ink.width + x)] = all.at(x0 + x, y0 + y);
    return ink;
}

// Fraction of ink pixels that do not line up between two cropped inks, at
// the best of small shifts; 1 when their sizes differ by more than a pixel.
inline double inkMismatch(const Ink& a, const Ink& b)
{
    if (a.on.empty() || b.on.empty() || std::abs(a.width - b.width) > 1 || std::abs(a.height - b.height) > 1)
        return 1.0;
    const long total = a.count() + b.count();
    double best = 1.0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            long differ = 0;
            const int w = std::max(a.width, b.width), h = std::max(a.height, b.height);
            for (int y = -1; y <= h; ++y)
                for (int x = -1; x <= w; ++x)
                    differ += a.at(x, y) != b.at(x + dx, y + dy);
            best = std::min(best, double(differ) / double(total));
        }
    return best;
}

// The toolkit of this process, drawing offscreen, started on first use.
inline void startOffscreen(const rig::Rig& r)
{
    static int argc = 3;
    static char arg0[] = "desktop_test", arg1[] = "-platform", arg2[] = "offscreen";
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    if (QGuiApplication::instance())
        return;
    if (!std::getenv("XDG_RUNTIME_DIR"))
        ::setenv("XDG_RUNTIME_DIR", r.env().at("XDG_RUNTIME_DIR").c_str(), 0);
    new QGuiApplication(argc, argv);
}

// The desktop's default font, as the toolkit has it once it runs.
inline QFont desktopFont(const rig::Rig& r)
{
    startOffscreen(r);
    return QGuiApplication::font();
}

// How a line of words is laid out: left-aligned on one line, wrapped and
// centred in a box `width` wide, or centred in a box `width` x `height`.
struct Layout {
    enum { Line, Wrapped, Centred } kind = Line;
    int width = 0, height = 0;
};

// Words as the program's toolkit draws them: in `font`, black on white.
inline QImage renderText(const rig::Rig& r, const QString& text, const QFont& font, Layout layout = {})
{
    startOffscreen(r);
    QImage image(600, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    switch (layout.kind) {
    case Layout::Line:
        p.drawText(QRect(10, 10, 580, 80), Qt::AlignLeft | Qt::AlignTop, text);
        break;
    case Layout::Wrapped:
        p.drawText(QRect(10, 10, layout.width, 80), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
        break;
    case Layout::Centred:
        p.drawText(QRect(10, 10, layout.width, layout.height), Qt::AlignCenter, text);
        break;
    }
    p.end();
    return image;
}

// The ink of words so drawn, cropped to where it is.
inline Ink textInk(const rig::Rig& r, const QString& text, const QFont& font, Layout layout = {})
{
    return croppedInkOf(renderText(r, text, font, layout));
}

struct Found {
    rig::Rect at;           // where the words' ink lies in the screenshot
    double mismatch = 1.0;  // pixels that do not line up, per pixel of ink
};

// Best place of `words` in `shot`: the share of pixels, over the words' box
// and a pixel around it, where the screenshot's ink and the words' differ.
inline Found findText(const QImage& shot, const Ink& words)
{
    const Ink hay = inkOf(shot);
    Found best;
    const long total = words.count();
    if (!total)
        return best;
    for (int y = -1; y + words.height <= hay.height + 1; ++y)
        for (int x = -1; x + words.width <= hay.width + 1; ++x) {
            long differ = 0;
            for (int j = -1; j <= words.height && differ < total; ++j)
                for (int i = -1; i <= words.width; ++i)
                    differ += hay.at(x + i, y + j) != words.at(i, j);
            const double m = double(differ) / double(total);
            if (m < best.mismatch)
                best = {rig::Rect{x, y, words.width, words.height}, m};
        }
    return best;
}

}  // namespace screen_text
