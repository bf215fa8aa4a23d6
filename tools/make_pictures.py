#!/usr/bin/python3
"""Draw Grumpel's portraits and icons (standard library only).

Writes
  resources/bitmaps/RESTING.bmp   90x82, 8 bpp, 256-colour palette, BI_RGB
  resources/bitmaps/SHOUTING.bmp  same picture, but shouting (face differs only)
  resources/icons/MAINICON.ico    32x32, 8 bpp + AND mask, the head only
  packaging/icons/hicolor/NxN/apps/grumpel.png
                                  the same head for the desktop's icon theme,
                                  RGBA, drawn at each size (16 to 256)
  packaging/icons/hicolor/scalable/apps/grumpel.svg
                                  the same shapes as vector drawing

The figure is a grumpy, chubby cartoon kid in a purple beanie with a yellow
band and pom-pom and an orange winter coat, drawn from flat shapes.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# palette: index 0 must be black (the background)
COLOURS = [
    ("black", (0, 0, 0)),
    ("ink", (16, 12, 20)),          # outlines / lines
    ("skin", (255, 214, 168)),
    ("blush", (250, 150, 140)),
    ("shade", (226, 170, 130)),     # skin shading lines (chin)
    ("white", (255, 255, 255)),
    ("hat", (124, 52, 204)),
    ("hat_dark", (88, 30, 156)),
    ("band", (250, 204, 24)),
    ("coat", (232, 96, 24)),
    ("coat_dark", (176, 60, 16)),
    ("collar", (92, 64, 44)),
    ("mouth", (110, 8, 24)),
    ("tongue", (238, 96, 120)),
    ("button", (60, 40, 30)),
]
IDX = {name: i for i, (name, _) in enumerate(COLOURS)}


def palette_bytes():
    pal = bytearray(256 * 4)
    for i, (_, (r, g, b)) in enumerate(COLOURS):
        pal[i * 4:i * 4 + 4] = bytes((b, g, r, 0))
    return bytes(pal)


# --- regions that clip a shape: a test for the raster, a path for the SVG ---
class InEllipse:
    def __init__(self, cx, cy, rx, ry):
        self.cx, self.cy, self.rx, self.ry = cx, cy, rx, ry

    def __call__(self, x, y):
        return ((x - self.cx) / self.rx) ** 2 + ((y - self.cy) / self.ry) ** 2 <= 1.0

    def svg(self):
        return '<ellipse cx="%s" cy="%s" rx="%s" ry="%s"/>' % tuple(
            map(num, (self.cx, self.cy, self.rx, self.ry)))


class Above:
    """Everything whose y is at most `bottom` (the design's y grows downwards)."""

    def __init__(self, bottom):
        self.bottom = bottom

    def __call__(self, x, y):
        return y <= self.bottom

    def svg(self):
        return '<rect x="-1000" y="-1000" width="2000" height="%s"/>' % num(self.bottom + 1000)


def num(v):
    """A coordinate as the SVG writes it: at most three decimals, no trailing zeros."""
    text = "%.3f" % v
    text = text.rstrip("0").rstrip(".")
    return "0" if text in ("", "-0") else text


class Shapes:
    """What both drawing surfaces build from ellipses and lines."""

    def outlined_ellipse(self, fill, cx, cy, rx, ry, t=1.2, line="ink", clip=None):
        lw = self._lw(t) / self.s
        self.ellipse(line, cx, cy, rx, ry, clip)
        self.ellipse(fill, cx, cy, rx - lw, ry - lw, clip)

    def arc(self, colour, cx, cy, rx, ry, a0, a1, t=1.2, n=24):
        pts = []
        for i in range(n + 1):
            a = math.radians(a0 + (a1 - a0) * i / n)
            pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
        self.line(colour, pts, t)


class Canvas(Shapes):
    """Palette-indexed canvas; None = nothing painted (transparent).

    Lines and outlines are at least `min_line` pixels wide: one pixel of the
    picture, or of the finished icon when the canvas is a supersampled one.
    """

    def __init__(self, w, h, scale=1.0, ox=0.0, oy=0.0, min_line=1.0):
        self.w, self.h = w, h
        self.s, self.ox, self.oy = scale, ox, oy
        self.min_line = min_line
        self.px = [[None] * w for _ in range(h)]

    # design coordinates -> pixel coordinates
    def _x(self, x):
        return self.ox + x * self.s

    def _y(self, y):
        return self.oy + y * self.s

    def _lw(self, t):
        return max(self.min_line, t * self.s)

    def paint(self, colour, inside, box):
        """Paint every pixel whose centre (in design coords) satisfies inside()."""
        x0, y0, x1, y1 = box
        px0 = max(0, int(math.floor(self._x(x0))) - 1)
        px1 = min(self.w - 1, int(math.ceil(self._x(x1))) + 1)
        py0 = max(0, int(math.floor(self._y(y0))) - 1)
        py1 = min(self.h - 1, int(math.ceil(self._y(y1))) + 1)
        c = IDX[colour]
        for py in range(py0, py1 + 1):
            for px in range(px0, px1 + 1):
                x = (px + 0.5 - self.ox) / self.s
                y = (py + 0.5 - self.oy) / self.s
                if inside(x, y):
                    self.px[py][px] = c

    # --- shapes (all in design coordinates) -------------------------------
    def ellipse(self, colour, cx, cy, rx, ry, clip=None):
        def inside(x, y):
            if clip and not clip(x, y):
                return False
            return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0
        self.paint(colour, inside, (cx - rx, cy - ry, cx + rx, cy + ry))

    def polygon(self, colour, pts, clip=None):
        def inside(x, y):
            if clip and not clip(x, y):
                return False
            n, c = len(pts), False
            for i in range(n):
                xa, ya = pts[i]
                xb, yb = pts[(i + 1) % n]
                if (ya > y) != (yb > y) and x < xa + (y - ya) * (xb - xa) / (yb - ya):
                    c = not c
            return c
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        self.paint(colour, inside, (min(xs), min(ys), max(xs), max(ys)))

    def line(self, colour, pts, t=1.2, clip=None):
        r = self._lw(t) / self.s / 2.0
        for (xa, ya), (xb, yb) in zip(pts, pts[1:]):
            def inside(x, y, xa=xa, ya=ya, xb=xb, yb=yb):
                if clip and not clip(x, y):
                    return False
                dx, dy = xb - xa, yb - ya
                L = dx * dx + dy * dy
                u = 0.0 if L == 0 else max(0.0, min(1.0, ((x - xa) * dx + (y - ya) * dy) / L))
                ex, ey = xa + u * dx - x, ya + u * dy - y
                return ex * ex + ey * ey <= r * r
            self.paint(colour, inside, (min(xa, xb) - r, min(ya, yb) - r,
                                        max(xa, xb) + r, max(ya, yb) + r))



class Svg(Shapes):
    """The same shapes as SVG elements, in design coordinates, painted in order."""

    s = 1.0

    def __init__(self, view):
        self.view = view  # x, y, width, height of the viewBox
        self.clips = []   # (region, id), one clipPath each
        self.body = []

    def _lw(self, t):
        return t

    def _clip(self, clip):
        if clip is None:
            return ""
        for region, cid in self.clips:
            if region is clip:
                return ' clip-path="url(#%s)"' % cid
        cid = "clip%d" % (len(self.clips) + 1)
        self.clips.append((clip, cid))
        return ' clip-path="url(#%s)"' % cid

    @staticmethod
    def _fill(colour):
        return "#%02x%02x%02x" % COLOURS[IDX[colour]][1]

    def ellipse(self, colour, cx, cy, rx, ry, clip=None):
        self.body.append('<ellipse cx="%s" cy="%s" rx="%s" ry="%s" fill="%s"%s/>' % (
            num(cx), num(cy), num(rx), num(ry), self._fill(colour), self._clip(clip)))

    def polygon(self, colour, pts, clip=None):
        self.body.append('<polygon points="%s" fill="%s"%s/>' % (
            " ".join("%s,%s" % (num(x), num(y)) for x, y in pts), self._fill(colour), self._clip(clip)))

    def line(self, colour, pts, t=1.2, clip=None):
        # round caps and joins: the union of the raster's capsules
        self.body.append('<polyline points="%s" fill="none" stroke="%s" stroke-width="%s" '
                         'stroke-linecap="round" stroke-linejoin="round"%s/>' % (
                             " ".join("%s,%s" % (num(x), num(y)) for x, y in pts),
                             self._fill(colour), num(self._lw(t)), self._clip(clip)))

    def text(self, size):
        out = ['<?xml version="1.0" encoding="UTF-8"?>',
               '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="%s">' % (
                   size, size, " ".join(num(v) for v in self.view)),
               '<title>Grumpel</title>']
        if self.clips:
            out.append("<defs>")
            for region, cid in self.clips:
                out.append('<clipPath id="%s">%s</clipPath>' % (cid, region.svg()))
            out.append("</defs>")
        out += self.body
        out.append("</svg>")
        return "\n".join(out) + "\n"


# --- the figure (design coordinates: the 90x82 portrait frame) -------------
# How much of it is drawn: everything (the portraits, icons from 48 px), the
# bolder head of the 32 px icon, or a pixel or two a feature (16 and 22 px).
FULL, SIMPLE, TINY = "full", "simple", "tiny"
HEAD = (45.0, 47.0, 31.0, 25.0)          # cx, cy, rx, ry
CHEEKS = [(22.5, 56.0, 10.0, 9.5), (67.5, 56.0, 10.0, 9.5)]
HAT = (45.0, 36.0, 30.0, 26.0)


def draw_coat(c):
    c.outlined_ellipse("coat", 45, 100, 43, 33, t=1.2)
    # collar around the neck and the lapels
    c.outlined_ellipse("collar", 45, 72, 25, 8, t=1.2)
    c.polygon("ink", [(45, 74), (26, 70), (33, 83), (45, 83)])
    c.polygon("coat_dark", [(45, 75.5), (28, 71.5), (34, 83), (45, 83)])
    c.polygon("ink", [(45, 74), (64, 70), (57, 83), (45, 83)])
    c.polygon("coat_dark", [(45, 75.5), (62, 71.5), (56, 83), (45, 83)])
    c.line("ink", [(45, 74), (45, 83)], t=1.2)
    c.ellipse("button", 49, 79, 1.3, 1.3)


def draw_head(c, detail=FULL):
    # black silhouette of head + cheek bulges, then skin inside it
    cx, cy, rx, ry = HEAD
    c.ellipse("ink", cx, cy, rx, ry)
    for (x, y, a, b) in CHEEKS:
        c.ellipse("ink", x, y, a, b)
    lw = c._lw(1.3) / c.s
    c.ellipse("skin", cx, cy, rx - lw, ry - lw)
    for (x, y, a, b) in CHEEKS:
        c.ellipse("skin", x, y, a - lw, b - lw)
    # blush on the big cheeks
    c.ellipse("blush", 22, 58, 4.5, 3.5)
    c.ellipse("blush", 68, 58, 4.5, 3.5)
    if detail == FULL:  # double chin
        c.arc("shade", 45, 62, 9, 7, 35, 145, t=1.2)


def draw_hat(c, detail=FULL):
    cx, cy, rx, ry = HAT
    below = Above(31.0)
    c.outlined_ellipse("hat", cx, cy, rx, ry, t=1.3, clip=below)
    # knit ribs
    for dx in ((-16, -8, 0, 8, 16) if detail == FULL else ()):
        top = cy - ry * math.sqrt(max(0.0, 1 - (dx / rx) ** 2)) + 3
        c.line("hat_dark", [(cx + dx * 0.8, top), (cx + dx, 29.5)], t=1.2)
    # folded band, a little wider than the crown
    band = InEllipse(45, 42, 33.5, 32)
    c.polygon("ink", [(8, 27.5), (82, 27.5), (82, 37), (8, 37)], clip=band)
    bandin = InEllipse(45, 42, 32, 30.5)
    bottom = 37.5 if detail == TINY else 35.5  # no rim between band and brows
    c.polygon("band", [(8, 29), (82, 29), (82, bottom), (8, bottom)], clip=bandin)
    # pom-pom
    if detail == FULL:
        c.outlined_ellipse("band", 45, 10.5, 6.5, 6, t=1.3)
        c.line("ink", [(42, 8), (44, 10)], t=1.0)
        c.line("ink", [(48, 12), (46.5, 10.5)], t=1.0)
    elif detail == TINY:  # a rim would leave no yellow
        c.ellipse("band", 45, 11, 6.5, 6.5)
    else:
        c.outlined_ellipse("band", 45, 11, 8, 7, t=1.3)


def draw_face(c, shouting, detail=FULL):
    if not shouting and detail == TINY:
        # a pixel or two for each feature, placed on the pixel centres of the
        # 16 px icon: rimless eyes with dark pupils looking in, a smirk
        for ex in (36.0, 54.0):
            c.ellipse("white", ex, 47.5, 4.6, 4.6)
        c.ellipse("ink", 38.5, 49.5, 1.6, 1.6)
        c.ellipse("ink", 51.5, 49.5, 1.6, 1.6)
        c.line("ink", [(38.2, 58.8), (51.8, 58.8), (56.3, 54.3)], t=1.0)
    elif not shouting:
        # open eyes: white ovals with pupils, lids cut by the grumpy brows
        for ex in (38.0, 52.0):
            c.outlined_ellipse("white", ex, 45, 7, 8, t=1.2)
        if detail == FULL:
            c.ellipse("ink", 40.5, 47, 1.8, 2.0)
            c.ellipse("ink", 49.5, 47, 1.8, 2.0)
        else:
            c.ellipse("ink", 40.5, 48, 2.2, 2.4)
            c.ellipse("ink", 49.5, 48, 2.2, 2.4)
        # smug, tight-lipped smile
        c.line("ink", [(36, 60), (40, 62.5), (45, 63.3), (50, 62.5), (54.5, 59.5)], t=1.5)
        c.line("ink", [(34.8, 58.6), (36.6, 60.6)], t=1.3)
        c.line("ink", [(55.8, 58.2), (54.0, 60.2)], t=1.3)
    else:
        # squeezed-shut eyes: > <
        c.line("ink", [(32, 43), (42, 47.5), (32, 52)], t=2.2)
        c.line("ink", [(58, 43), (48, 47.5), (58, 52)], t=2.2)
        # strain lines beside the eyes
        c.line("ink", [(28, 47), (25, 46)], t=1.1)
        c.line("ink", [(62, 47), (65, 46)], t=1.1)
        # big open yelling mouth with teeth and tongue
        mx, my, mrx, mry = 45, 61, 12, 9
        c.outlined_ellipse("mouth", mx, my, mrx, mry, t=1.4)
        inner = InEllipse(mx, my, mrx - 1.4, mry - 1.4)
        c.polygon("white", [(30, 50), (60, 50), (60, 56.5), (30, 56.5)], clip=inner)
        c.line("ink", [(40, 55.5), (40, 57)], t=0.8)
        c.line("ink", [(45, 56), (45, 57.5)], t=0.8)
        c.line("ink", [(50, 55.5), (50, 57)], t=0.8)
        c.ellipse("tongue", 46, 67.5, 7, 4, clip=inner)
    # heavy angry eyebrows (the same in both pictures)
    if detail == TINY:  # a thin frown meeting between the eyes
        c.line("ink", [(33, 40.8), (39, 40.8), (43, 45)], t=1.0)
        c.line("ink", [(57, 40.8), (51, 40.8), (47, 45)], t=1.0)
    elif detail == FULL:
        c.line("ink", [(29, 36.5), (44, 41.5)], t=3.0)
        c.line("ink", [(61, 36.5), (46, 41.5)], t=3.0)
    else:
        c.line("ink", [(30, 36.5), (43, 40)], t=2.2)
        c.line("ink", [(60, 36.5), (47, 40)], t=2.2)


def portrait(shouting):
    c = Canvas(90, 82)
    draw_coat(c)
    draw_head(c)
    draw_hat(c)
    draw_face(c, shouting)
    return c


# The icon is the head, pom-pom to chin (about x 12..78, y 4..72 of the
# portrait's frame), 70 design units across 31 of every 32 pixels, centred.
ICON_CENTRE = (45.0, 38.5)
ICON_SPAN = 70.0 * 32 / 31  # design units across the whole icon


def draw_icon(c, detail):
    draw_head(c, detail)
    draw_hat(c, detail)
    draw_face(c, False, detail)


def icon():
    # the head scaled into 32x32
    s = 31.0 / 70.0
    c = Canvas(32, 32, scale=s, ox=16 - 45 * s, oy=16 - 38.5 * s)
    draw_icon(c, SIMPLE)
    return c


# The desktop's icon theme: the same head drawn at each size, never scaled
# from another. Size, how much of the head, and how many samples a pixel
# takes across: the small ones are drawn on the pixel grid, as MAINICON is,
# so that every mark stays a crisp pixel; from 32 px on the edges are
# smoothed by drawing n times finer and averaging down.
HICOLOR = (
    (16, TINY, 1),
    (22, TINY, 1),
    (24, SIMPLE, 1),
    (32, SIMPLE, 8),
    (48, FULL, 8),
    (64, FULL, 8),
    (128, FULL, 4),
    (256, FULL, 4),
)


def icon_rgba(size, detail, n):
    """The head at size x size as rows of (r, g, b, a); lines stay at least
    one pixel of the icon wide."""
    s = size / ICON_SPAN
    cx, cy = ICON_CENTRE
    c = Canvas(size * n, size * n, scale=s * n, ox=(size / 2 - cx * s) * n,
               oy=(size / 2 - cy * s) * n, min_line=n)
    draw_icon(c, detail)
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            r = g = b = count = 0
            for sy in range(y * n, y * n + n):
                line = c.px[sy]
                for sx in range(x * n, x * n + n):
                    v = line[sx]
                    if v is not None:
                        cr, cg, cb = COLOURS[v][1]
                        r, g, b, count = r + cr, g + cg, b + cb, count + 1
            if count:
                row.append(((r + count // 2) // count, (g + count // 2) // count,
                            (b + count // 2) // count, (255 * count + n * n // 2) // (n * n)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def icon_svg(size=128):
    cx, cy = ICON_CENTRE
    half = ICON_SPAN / 2
    c = Svg((cx - half, cy - half, ICON_SPAN, ICON_SPAN))
    draw_icon(c, FULL)
    return c.text(size)


# --- file writers -----------------------------------------------------------
def dib(c, height_field, extra=b""):
    stride = (c.w + 3) & ~3
    rows = bytearray()
    for y in range(c.h - 1, -1, -1):  # bottom-up
        row = bytes(0 if v is None else v for v in c.px[y])
        rows += row + b"\0" * (stride - c.w)
    image = bytes(rows) + extra
    hdr = struct.pack("<IiiHHIIiiII", 40, c.w, height_field, 1, 8, 0, len(image),
                      2835, 2835, 256, 0)
    return hdr + palette_bytes() + image


def write_bmp(c, path):
    body = dib(c, c.h)
    off = 14 + 40 + 1024
    data = b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, off) + body
    with open(path, "wb") as f:
        f.write(data)


def write_ico(c, path):
    # AND mask: 1 bit per pixel, 1 = transparent, rows padded to 32 bits
    mstride = ((c.w + 31) // 32) * 4
    mask = bytearray()
    for y in range(c.h - 1, -1, -1):
        row = bytearray(mstride)
        for x in range(c.w):
            if c.px[y][x] is None:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    img = dib(c, c.h * 2, bytes(mask))
    head = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", c.w, c.h, 0, 0, 1, 8, len(img), 6 + 16)
    with open(path, "wb") as f:
        f.write(head + entry + img)


def write_png(rows, path):
    """8-bit RGBA PNG, no ancillary chunks (the same bytes on every run)."""
    h, w = len(rows), len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter: none
        for px in row:
            raw += bytes(px)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    data = (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def write_hicolor(theme):
    for size, detail, n in HICOLOR:
        folder = os.path.join(theme, "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        rows = icon_rgba(size, detail, n)
        write_png(rows, os.path.join(folder, "grumpel.png"))
        opaque = sum(1 for row in rows for px in row if px[3] == 255)
        partial = sum(1 for row in rows for px in row if 0 < px[3] < 255)
        print("hicolor %3dx%-3d %-6s %s: %5d opaque, %3d edge pixels"
              % (size, size, detail, "on the pixel grid" if n == 1 else "%d x %d samples" % (n, n),
                 opaque, partial))
        for y in (0, size - 1):
            for x in (0, size - 1):
                assert rows[y][x][3] == 0, "icon touches a corner"
    folder = os.path.join(theme, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "grumpel.svg"), "w", encoding="utf-8") as f:
        f.write(icon_svg())
    print("hicolor scalable %s: the same shapes as SVG" % FULL)


def main():
    bmps = os.path.join(ROOT, "resources", "bitmaps")
    icons = os.path.join(ROOT, "resources", "icons")
    rest, shout = portrait(False), portrait(True)
    write_bmp(rest, os.path.join(bmps, "RESTING.bmp"))
    write_bmp(shout, os.path.join(bmps, "SHOUTING.bmp"))
    write_ico(icon(), os.path.join(icons, "MAINICON.ico"))
    write_hicolor(os.path.join(ROOT, "packaging", "icons", "hicolor"))

    # report: the two portraits may differ only in the face region
    diff = [(x, y) for y in range(82) for x in range(90) if rest.px[y][x] != shout.px[y][x]]
    xs = [p[0] for p in diff]
    ys = [p[1] for p in diff]
    print("RESTING.bmp/SHOUTING.bmp: %d differing pixels in x %d..%d, y %d..%d"
          % (len(diff), min(xs), max(xs), min(ys), max(ys)))
    for c in (rest, shout):
        for y in (0, 81):
            for x in (0, 89):
                assert c.px[y][x] is None, "figure touches a corner"
    print("colours used: %d" % len(COLOURS))


if __name__ == "__main__":
    main()
