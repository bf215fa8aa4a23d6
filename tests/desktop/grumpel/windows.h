// The program's windows as the desktop shows them: the frame around them,
// what the window manager allows them, their properties as the rig reads them,
// the icon in the panel and the entry in the taskbar.
#pragma once

#include "testkit/rig.h"
#include "testkit/screen_text.h"

#include <QImage>

#include <optional>
#include <string>
#include <vector>

namespace grumpel {

// The whole window as a person sees it: the client area with the frame the
// window manager reports around it (_NET_FRAME_EXTENTS), or, without
// that, the frame window. (A compositing window manager's frame window
// also holds its invisible borders and shadows.)
std::optional<rig::Rect> framed(rig::Rig& r, rig::WindowId w);

// How far the middle of `inner` lies from the middle of `outer`, in pixels
// (halves where a size is odd).
struct Offset {
    double x = 0, y = 0;
};
Offset offCentre(const rig::Rect& inner, const rig::Rect& outer);

// Whether the window manager allows the window _NET_WM_ACTION_<action>.
bool allows(rig::Rig& r, rig::WindowId w, const std::string& action);

// The values of a CARDINAL array property, as the rig's view of the display
// reads them; empty if the window has no such property.
std::vector<unsigned long> cardinals(rig::Rig& r, rig::WindowId window, const std::string& property);

// Waits until the program's icon is docked in the panel and visible.
std::optional<rig::TrayIcon> waitIcon(rig::Rig& r, pid_t pid, rig::Millis timeout = rig::Millis(10000));

bool inTaskbar(rig::Rig& r, rig::WindowId w);

// How a panel scales the program's icon to the size it shows it at. Both
// average what each pixel of the smaller square covers of the icon; they
// differ in what they average where the icon's edge meets its transparent
// parts (whose colour is black).
enum class IconScaling {
    // Qt, drawing the icon in a tray's window: colours weighted by their
    // alpha, so the edge keeps its colour and only fades.
    Premultiplied,
    // imlib2, scaling tint2's task icons: each channel on its own, the
    // transparent black among the rest, so the edge darkens as it fades.
    Straight,
};

// The program's icon as a panel shows it in a square `size` px wide on
// `background`, scaled as that panel scales and laid on the background by
// its alpha.
QImage iconAsShown(int size, QRgb background, IconScaling scaling);

// How a picture of the screen compares with the program's icon shown at the
// picture's size: the largest difference of a channel at any pixel, and per
// 4 x 4 block of pixels the largest of their averages.
struct IconDifference {
    int worstPixel = 255;
    double worstBlock = 255;
};
IconDifference iconDifference(const QImage& shown, QRgb background, IconScaling scaling);
// What a panel's rounding leaves between its picture of the icon and ours:
// up to 16 levels at the edge (tint2's). A picture off by a pixel, upside
// down, half drawn, blank or of something else differs by 200 and more.
constexpr int kIconPixelTolerance = 24;
constexpr double kIconBlockTolerance = 4;
bool showsIcon(const QImage& shown, QRgb background, IconScaling scaling, IconDifference* difference = nullptr);

// The program's error box as a person reads it: the error sign on its left
// (a red disc), and right of it the lines of words, top to bottom: the
// message, then the button's.
struct ErrorBoxPicture {
    long signPixels = 0;  // the sign's red ones
    QImage beside;        // the box right of the sign
    std::vector<screen_text::Line> lines;  // in `beside`
};
ErrorBoxPicture readErrorBox(const QImage& box);

// The task entry of a window in tint2's taskbar, as tint2 publishes it on the
// window (_NET_WM_ICON_GEOMETRY); nullopt without one.
std::optional<rig::Rect> taskButton(rig::Rig& r, rig::WindowId w);

}  // namespace grumpel
