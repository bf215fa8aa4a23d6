/*
 * Measures the program's windows, tray icon and task button, and compares grabbed pictures with
 * what the icon file should look like on screen. iconAsShown paints the expected icon,
 * iconDifference measures a grab against it by pixel and by block, and showsIcon holds both
 * figures to their tolerances. readErrorBox finds the red sign in a message box and hands what
 * lies beside it to the text reader.
 */
#include "grumpel/windows.h"

#include "grumpel/check.h"
#include "grumpel/program.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace grumpel {

std::optional<rig::Rect> framed(rig::Rig& r, rig::WindowId w)
{
    auto& d = r.desktop();
    const auto client = d.geometry(w);
    const auto extents = d.frameExtents(w);
    // The frame is worked out only when both parts are known; otherwise the rig's own frame
    // geometry is the answer.
    if (!client || !extents)
        return d.frameGeometry(w);
    // A client of 104 x 89 at (622, 191) with extents of 4 left, right and below and 24 on top
    // gives 112 x 117 at (618, 167).
    return rig::Rect{client->x - extents->left, client->y - extents->top,
                     client->width + extents->left + extents->right, client->height + extents->top + extents->bottom};
}

Offset offCentre(const rig::Rect& inner, const rig::Rect& outer)
{
    // Positive means right of or below the centre. Dividing by 2.0 keeps half pixels: a width of
    // 89 in one of 100, both from 0, is off by -5.5.
    return {inner.x + inner.width / 2.0 - (outer.x + outer.width / 2.0),
            inner.y + inner.height / 2.0 - (outer.y + outer.height / 2.0)};
}

bool allows(rig::Rig& r, rig::WindowId w, const std::string& action)
{
    const auto actions = r.desktop().atoms(w, "_NET_WM_ALLOWED_ACTIONS");
    // `action` is the bare ending of the atom's name, such as "MOVE" for _NET_WM_ACTION_MOVE.
    return std::find(actions.begin(), actions.end(), "_NET_WM_ACTION_" + action) != actions.end();
}

std::vector<unsigned long> cardinals(rig::Rig& r, rig::WindowId window, const std::string& property)
{
    return r.desktop().cardinals(window, property);
}

std::optional<rig::TrayIcon> waitIcon(rig::Rig& r, pid_t pid, rig::Millis timeout)
{
    std::optional<rig::TrayIcon> icon;
    rig::waitUntil([&] {
        icon = r.desktop().trayIconOf(pid);
        // An icon can be docked before it is shown or has a size, so finding it is not enough to
        // end the wait.
        return icon && icon->viewable && icon->geometry.width > 0 && icon->geometry.height > 0;
    }, timeout);
    // After a timeout `icon` still holds the last look, so one that never became viewable is
    // dropped here.
    if (icon && !icon->viewable)
        return std::nullopt;
    return icon;
}

bool inTaskbar(rig::Rig& r, rig::WindowId w)
{
    for (const auto& task : r.desktop().taskbar())
        if (task.window == w)
            return true;
    return false;
}

QImage iconAsShown(int size, QRgb background, IconScaling scaling)
{
    const QImage own = icon();
    QImage shown(size, size, QImage::Format_RGB32);
    shown.fill(background);
    if (scaling == IconScaling::Premultiplied) {
        // Premultiplying weights each colour by its alpha, so colours stored under transparent
        // pixels do not bleed into the edges when scaled. The other way below lets them in.
        const QImage scaled = own.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                  .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QPainter p(&shown);
        p.drawImage(0, 0, scaled);
        return shown;
    }
    // The colours and the alpha scaled apart, each as it is stored.
    QImage colours(own.size(), QImage::Format_RGB32), alpha(own.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x) {
            const QRgb c = own.pixel(x, y);
            colours.setPixel(x, y, qRgb(qRed(c), qGreen(c), qBlue(c)));
            // Alpha goes into all three channels alike, so qGray gives the same value back when it
            // is read below.
            alpha.setPixel(x, y, qRgb(qAlpha(c), qAlpha(c), qAlpha(c)));
        }
    colours = colours.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    alpha = alpha.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const QRgb c = colours.pixel(x, y);
            const int a = qGray(alpha.pixel(x, y));
            // Blends by alpha, the 127 rounding to the nearest: 200 over 100 at alpha 128 gives
            // 38427 / 255 = 150. Alpha 255 gives exactly the icon's colour, alpha 0 exactly the
            // background.
            auto over = [&](int v, int b) { return (v * a + b * (255 - a) + 127) / 255; };
            shown.setPixel(x, y, qRgb(over(qRed(c), qRed(background)), over(qGreen(c), qGreen(background)),
                                      over(qBlue(c), qBlue(background))));
        }
    return shown;
}

IconDifference iconDifference(const QImage& shownIn, QRgb background, IconScaling scaling)
{
    IconDifference d;
    // Only a square picture can be compared; for others the result keeps its initial values, and
    // the maxima start from 0 only below.
    if (shownIn.isNull() || shownIn.width() != shownIn.height())
        return d;
    const QImage shown = shownIn.convertToFormat(QImage::Format_RGB32);
    const QImage expected = iconAsShown(shown.width(), background, scaling);
    auto channels = [](QRgb a, QRgb b) {
        return std::array<int, 3>{std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))};
    };
    d.worstPixel = 0;
    d.worstBlock = 0;
    constexpr int kBlock = 4;
    // The two figures catch different faults: one pixel off by 96 in one channel makes worstPixel
    // 96 but adds only 96 / 48 = 2 to its block's mean, while a faint error all over a block shows
    // in the mean.
    for (int by = 0; by < shown.height(); by += kBlock)
        for (int bx = 0; bx < shown.width(); bx += kBlock) {
            long sum = 0, count = 0;
            // Blocks at the right and bottom edges may be smaller: at width 22 the last is 2
            // pixels wide. Dividing by the actual count keeps their means comparable.
            for (int y = by; y < std::min(by + kBlock, shown.height()); ++y)
                for (int x = bx; x < std::min(bx + kBlock, shown.width()); ++x)
                    for (int c : channels(shown.pixel(x, y), expected.pixel(x, y))) {
                        d.worstPixel = std::max(d.worstPixel, c);
                        sum += c;
                        ++count;
                    }
            d.worstBlock = std::max(d.worstBlock, double(sum) / double(count));
        }
    return d;
}

bool showsIcon(const QImage& shown, QRgb background, IconScaling scaling, IconDifference* difference)
{
    const IconDifference d = iconDifference(shown, background, scaling);
    // Handed out whatever the verdict, so a failing test can say by how much it missed.
    if (difference)
        *difference = d;
    return d.worstPixel <= kIconPixelTolerance && d.worstBlock <= kIconBlockTolerance;
}

ErrorBoxPicture readErrorBox(const QImage& box)
{
    ErrorBoxPicture picture;
    int signRight = -1;
    // Only the left third is searched, so red further right cannot move the cut.
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width() / 3; ++x) {
            const QRgb c = box.pixel(x, y);
            if (qRed(c) > 150 && qGreen(c) < 100 && qBlue(c) < 100)
                ++picture.signPixels, signRight = std::max(signRight, x);
        }
    // Right of the sign and its soft edge.
    const int beside = signRight + 4;
    picture.beside = box.copy(beside, 0, box.width() - beside, box.height());
    picture.lines = screen_text::linesOf(picture.beside);
    return picture;
}

std::optional<rig::Rect> taskButton(rig::Rig& r, rig::WindowId w)
{
    const auto values = cardinals(r, w, "_NET_WM_ICON_GEOMETRY");
    // The property holds x, y, width and height; any other count means no button is known.
    if (values.size() != 4)
        return std::nullopt;
    return rig::Rect{int(values[0]), int(values[1]), int(values[2]), int(values[3])};
}

}  // namespace grumpel
