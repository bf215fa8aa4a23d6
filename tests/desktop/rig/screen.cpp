// The screen's pixels: its size, the work area the window manager leaves,
// and grabs of any part of it.
#include "view.h"

#include "image.h"
#include "x11.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <thread>

namespace rig {

Rect DesktopView::screen()
{
    // The root window's size as it is now: Xlib's DisplayWidth keeps the
    // size the screen had as the connection was made.
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(x_->dpy, x_->root, &root, &x, &y, &width, &height, &border, &depth))
        throw std::runtime_error("cannot read the root window's size");
    return Rect{0, 0, int(width), int(height)};
}

Rect DesktopView::workArea()
{
    auto desktop = x_->property(x_->root, x_->atom("_NET_CURRENT_DESKTOP"));
    const std::size_t index = desktop && !desktop->values.empty() ? std::size_t(desktop->values[0]) : 0;
    auto area = x_->property(x_->root, x_->atom("_NET_WORKAREA"));
    // The property holds four values per desktop: desktop 2 needs at least 12 and starts at index
    // 8. A shorter list counts as none.
    if (!area || area->values.size() < 4 * (index + 1))
        return screen();
    const auto& v = area->values;
    return Rect{int(v[4 * index]), int(v[4 * index + 1]), int(v[4 * index + 2]), int(v[4 * index + 3])};
}

QImage DesktopView::grab()
{
    return grab(screen());
}

namespace {

// Puts an XImage's pixels into `out` with its top-left corner at (dx, dy).
// A window of depth 32 holds premultiplied ARGB, laid over what is there.
void paint(QImage& out, XImage* img, int dx, int dy, bool alpha)
{
    const bool direct = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xff0000 &&
                        img->green_mask == 0xff00 && img->blue_mask == 0xff;
    for (int y = 0; y < img->height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(dy + y)) + dx;
        if (direct) {
            auto* src = reinterpret_cast<const uint32_t*>(img->data + std::size_t(y) * img->bytes_per_line);
            for (int x = 0; x < img->width; ++x) {
                const uint32_t p = src[x];
                if (!alpha) {
                    line[x] = 0xff000000u | (p & 0xffffffu);
                    continue;
                }
                const uint32_t a = p >> 24, keep = 255 - a;
                auto over = [&](int shift) {
                    return std::min<uint32_t>(255, ((p >> shift) & 0xff) + (((line[x] >> shift) & 0xff) * keep + 127) / 255);
                };
                line[x] = qRgb(int(over(16)), int(over(8)), int(over(0)));
            }
        } else {
            for (int x = 0; x < img->width; ++x) {
                unsigned long p = XGetPixel(img, x, y);
                auto chan = [p](unsigned long mask) {
                    if (!mask)
                        return 0;
                    int shift = __builtin_ctzl(mask);
                    unsigned long max = mask >> shift;
                    return int(((p & mask) >> shift) * 255 / max);
                };
                line[x] = qRgb(chan(img->red_mask), chan(img->green_mask), chan(img->blue_mask));
            }
        }
    }
}

}  // namespace

QImage DesktopView::grab(const Rect& area)
{
    const Rect scr = screen();
    const int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
    const int x1 = std::min(area.x + area.width, scr.width), y1 = std::min(area.y + area.height, scr.height);
    if (x1 <= x0 || y1 <= y0)
        return {};
    QImage out(x1 - x0, y1 - y0, QImage::Format_RGB32);
    if (!rootless_) {
        XImage* img = XGetImage(x_->dpy, x_->root, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
        if (!img)
            throw std::runtime_error("XGetImage failed");
        paint(out, img, 0, 0, false);
        XDestroyImage(img);
        return out;
    }
    // Xwayland keeps a picture of each top-level window (frames with their
    // clients, menus, panels) and none of the root: the screen is those
    // pictures in their stacking order, as the compositor lays them out.
    out.fill(qRgb(0, 0, 0));
    for (WindowId top : children(root())) {
        const auto a = x_->attributes(top);
        if (!a || a->map_state != IsViewable || a->c_class != InputOutput)
            continue;
        const int left = a->x + a->border_width, upper = a->y + a->border_width;
        const int l = std::max(left, x0), t = std::max(upper, y0);
        const int r = std::min(left + a->width, x1), b = std::min(upper + a->height, y1);
        if (r <= l || b <= t)
            continue;
        // A window may go between the look and the grab: then it is not shown.
        XImage* img = XGetImage(x_->dpy, top, l - left, t - upper, unsigned(r - l), unsigned(b - t), AllPlanes, ZPixmap);
        if (!img)
            continue;
        paint(out, img, l - x0, t - y0, a->depth == 32);
        XDestroyImage(img);
    }
    return out;
}

bool DesktopView::waitStable(const Rect& area, Millis quiet, Millis timeout)
{
    const auto deadline = Clock::now() + timeout;
    QImage last = grab(area);
    auto since = Clock::now();
    for (;;) {
        std::this_thread::sleep_for(Millis(20));
        QImage now = grab(area);
        if (countDifferent(now, last) != 0) {
            // A change restarts the quiet period and becomes the new reference.
            last = now;
            since = Clock::now();
        } else if (Clock::now() - since >= quiet) {
            return true;
        }
        // Tested after the quiet check, so an area that has just been quiet long enough still
        // succeeds at the deadline.
        if (Clock::now() >= deadline)
            return false;
    }
}

}  // namespace rig
