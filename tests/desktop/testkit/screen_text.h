// Reading text off the screen. Text is found as its dark pixels: the words
// are drawn here, offscreen, in the font the program asks for, and looked for
// in a screenshot, pixel mask against mask.
#pragma once

#include "testkit/rig.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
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

// Columns x0 to x1 (not included) of an ink, cropped to where it is.
inline Ink croppedColumns(const Ink& ink, int x0, int x1)
{
    int y0 = ink.height, y1 = -1, l = x1, r = x0 - 1;
    for (int y = 0; y < ink.height; ++y)
        for (int x = x0; x < x1; ++x)
            if (ink.at(x, y))
                y0 = std::min(y0, y), y1 = std::max(y1, y), l = std::min(l, x), r = std::max(r, x);
    Ink piece;
    if (y1 < 0)
        return piece;
    piece.width = r - l + 1;
    piece.height = y1 - y0 + 1;
    piece.on.resize(std::size_t(piece.width * piece.height));
    for (int y = 0; y < piece.height; ++y)
        for (int x = 0; x < piece.width; ++x)
            piece.on[std::size_t(y * piece.width + x)] = ink.at(l + x, y0 + y);
    return piece;
}

// An image's dark pixels, cropped to where they are.
inline Ink croppedInkOf(const QImage& image)
{
    const Ink all = inkOf(image);
    return croppedColumns(all, 0, all.width);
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


// A line's ink cut at its `cuts` widest runs of blank columns into pieces,
// left to right, each cropped; none if it has fewer runs than that.
inline std::vector<Ink> cutAtWidestGaps(const Ink& line, std::size_t cuts)
{
    std::vector<bool> blank(std::size_t(line.width), true);
    for (int y = 0; y < line.height; ++y)
        for (int x = 0; x < line.width; ++x)
            if (line.at(x, y))
                blank[std::size_t(x)] = false;
    struct Gap {
        int x, width;
    };
    std::vector<Gap> gaps;
    for (int x = 0; x < line.width; ++x) {
        if (!blank[std::size_t(x)])
            continue;
        if (x > 0 && blank[std::size_t(x - 1)])
            ++gaps.back().width;
        else
            gaps.push_back({x, 1});
    }
    if (gaps.size() < cuts)
        return {};
    std::stable_sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.width > b.width; });
    gaps.resize(cuts);
    std::sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.x < b.x; });
    std::vector<Ink> pieces;
    int from = 0;
    for (const Gap& g : gaps) {
        pieces.push_back(croppedColumns(line, from, g.x));
        from = g.x + g.width;
    }
    pieces.push_back(croppedColumns(line, from, line.width));
    return pieces;
}

// How a line's ink compares with words drawn one by one: the line is cut
// into as many pieces as there are words where its spaces are (its widest
// gaps), and each piece set against its word as inkMismatch does; the worst
// of them (1 where a piece's size is not its word's). Another toolkit's text
// layout (Pango's) may place a glyph two pixels from where Qt places it by
// the end of a long line, but within a word it keeps to the pixel
// inkMismatch allows.
inline double wordsMismatch(const Ink& line, const std::vector<Ink>& words)
{
    if (words.empty())
        return 1.0;
    const auto pieces = cutAtWidestGaps(line, words.size() - 1);
    if (pieces.size() != words.size())
        return 1.0;
    double worst = 0;
    for (std::size_t i = 0; i < words.size(); ++i)
        worst = std::max(worst, inkMismatch(pieces[i], words[i]));
    return worst;
}

// The toolkit of this process, drawing offscreen: started on first use,
// ended by endOffscreen() as the test's main returns. It must end there and
// not among the statics at exit: Qt frees the font faces it has read only
// with its application object, and needs the main thread's own storage for
// it, which exit() takes away first.
inline std::unique_ptr<QGuiApplication>& offscreenApplication()
{
    static std::unique_ptr<QGuiApplication> application;
    return application;
}

inline void startOffscreen(const rig::Rig& r)
{
    static int argc = 3;
    static char arg0[] = "desktop_test", arg1[] = "-platform", arg2[] = "offscreen";
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    if (QGuiApplication::instance())
        return;
    if (!std::getenv("XDG_RUNTIME_DIR"))
        ::setenv("XDG_RUNTIME_DIR", r.env().at("XDG_RUNTIME_DIR").c_str(), 0);
    offscreenApplication().reset(new QGuiApplication(argc, argv));
}

inline void endOffscreen() { offscreenApplication().reset(); }

// The desktop's default font, as the toolkit has it once it runs.
inline QFont desktopFont(const rig::Rig& r)
{
    startOffscreen(r);
    return QGuiApplication::font();
}

// How a line of words is laid out: left-aligned on one line; wrapped and
// centred in a box `width` wide, and cut off at its bottom when it is given
// a `height`, as a label of that size cuts off what does not fit; or centred
// in a box `width` x `height`.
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
    case Layout::Wrapped: {
        const QRect box(10, 10, layout.width, layout.height > 0 ? layout.height : 80);
        p.setClipRect(box);
        p.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
        break;
    }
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

// --- lines read exactly ------------------------------------------------------
//
// The toolkit draws the same words in the same font the same way, pixel for
// pixel, wherever it draws them: a line on the screen reads as `text` when
// the words, drawn here in that font with the line's own pen on its own
// paper, give the same picture. A character more, less or other (a full stop
// missing) changes pixels by far more than the tolerance, which only leaves
// room for rounding in the blending.

// The largest difference of one channel between two colours.
inline int colourDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// A pixel stands out from its paper by more than this where words are.
constexpr int kStandsOut = 64;
// The largest difference of any pixel between a line and its words drawn
// here, for the line to read as them.
constexpr int kExact = 40;

// A line of words in a picture: where its pixels stand out from the paper,
// the paper's colour and the pen's (the pixel farthest from the paper: the
// middle of a stroke).
struct Line {
    rig::Rect box;
    QRgb paper = 0;
    QRgb pen = 0;
};

// The commonest colour of a row of a picture between columns x0 and x1.
inline QRgb commonestColour(const QImage& picture, int y, int x0, int x1)
{
    std::vector<QRgb> row;
    for (int x = x0; x < x1; ++x)
        row.push_back(picture.pixel(x, y) | 0xff000000u);
    std::sort(row.begin(), row.end());
    QRgb best = row.empty() ? 0 : row.front();
    std::size_t bestRun = 0;
    for (std::size_t i = 0; i < row.size();) {
        std::size_t j = i;
        while (j < row.size() && row[j] == row[i])
            ++j;
        if (j - i > bestRun)
            best = row[i], bestRun = j - i;
        i = j;
    }
    return best;
}

// The lines of words in a picture (a menu, a tooltip, a label's area), top
// to bottom: runs of rows where pixels stand out from the row's commonest
// colour, each boxed to those pixels. `margin` columns on either side are
// left out (a frame, the edge of a highlighted item).
inline std::vector<Line> linesOf(const QImage& picture, int margin = 0)
{
    std::vector<Line> lines;
    const int x0 = margin, x1 = picture.width() - margin;
    if (x1 <= x0)
        return lines;
    std::optional<Line> open;
    auto close = [&] {
        if (open)
            lines.push_back(*open);
        open.reset();
    };
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb paper = commonestColour(picture, y, x0, x1);
        int left = x1, right = -1;
        for (int x = x0; x < x1; ++x)
            if (colourDistance(picture.pixel(x, y), paper) > kStandsOut)
                left = std::min(left, x), right = std::max(right, x);
        if (right < 0) {
            close();
            continue;
        }
        if (!open)
            open = Line{{left, y, right - left + 1, 1}, paper, paper};
        auto& b = open->box;
        const int l = std::min(b.x, left), r = std::max(b.x + b.width - 1, right);
        b = {l, b.y, r - l + 1, y - b.y + 1};
    }
    close();
    // Each line's paper is the commonest colour of its middle row; its pen the
    // pixel farthest from that.
    for (auto& line : lines) {
        line.paper = commonestColour(picture, line.box.y + line.box.height / 2, x0, x1);
        int farthest = -1;
        for (int y = line.box.y; y < line.box.y + line.box.height; ++y)
            for (int x = line.box.x; x < line.box.x + line.box.width; ++x)
                if (const int d = colourDistance(picture.pixel(x, y), line.paper); d > farthest)
                    farthest = d, line.pen = picture.pixel(x, y);
    }
    return lines;
}

// Words drawn as the program's toolkit draws them, in `pen` on `paper`, on
// one line, and the box where they stand out from the paper.
struct Drawn {
    QImage image;
    rig::Rect box;
};

inline Drawn drawLine(const rig::Rig& r, const QString& text, const QFont& font, QRgb pen, QRgb paper)
{
    startOffscreen(r);
    Drawn d{QImage(800, 100, QImage::Format_RGB32), {}};
    d.image.fill(paper);
    QPainter p(&d.image);
    p.setFont(font);
    p.setPen(QColor(pen));
    p.drawText(QRect(20, 20, 760, 60), Qt::AlignLeft | Qt::AlignTop, text);
    p.end();
    int x0 = d.image.width(), y0 = d.image.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < d.image.height(); ++y)
        for (int x = 0; x < d.image.width(); ++x)
            if (colourDistance(d.image.pixel(x, y), paper) > kStandsOut)
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    if (x1 >= 0)
        d.box = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return d;
}

// How a line of a picture compares with `text`: the largest difference of
// any pixel over both boxes and a pixel around them, with the words laid on
// the line where they fit best (their boxes' corners, give or take 2 px).
// 256 if the words have no pixels at all.
inline int lineDifference(const rig::Rig& r, const QImage& picture, const Line& line, const QString& text,
                          const QFont& font)
{
    const Drawn words = drawLine(r, text, font, line.pen, line.paper);
    if (words.box.width == 0)
        return 256;
    auto shot = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < picture.width() && y < picture.height() ? picture.pixel(x, y) : line.paper;
    };
    auto drawn = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < words.image.width() && y < words.image.height() ? words.image.pixel(x, y)
                                                                                      : line.paper;
    };
    int best = 256;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            // Picture coordinates of the words' box so laid.
            const int ox = line.box.x + dx, oy = line.box.y + dy;
            const int left = std::min(line.box.x, ox) - 1, top = std::min(line.box.y, oy) - 1;
            const int right = std::max(line.box.x + line.box.width, ox + words.box.width) + 1;
            const int bottom = std::max(line.box.y + line.box.height, oy + words.box.height) + 1;
            int worst = 0;
            for (int y = top; y < bottom && worst < best; ++y)
                for (int x = left; x < right; ++x)
                    worst = std::max(worst, colourDistance(shot(x, y),
                                                           drawn(x - ox + words.box.x, y - oy + words.box.y)));
            best = std::min(best, worst);
        }
    return best;
}

}  // namespace screen_text
