#!/usr/bin/python3
"""Draw Grumpel's portraits and icon (standard library only).

Writes
  resources/bitmaps/RESTING.bmp   90x82, 8 bpp, 256-colour palette, BI_RGB
  resources/bitmaps/SHOUTING.bmp  same picture, but shouting (face differs only)
  resources/icons/MAINICON.ico    32x32, 8 bpp + AND mask, the head only

The figure is a grumpy, chubby cartoon kid in a purple beanie with a yellow
band and pom-pom and an orange winter coat, drawn from flat shapes.
"""
import math
import os
import struct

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


class Canvas:
    """Palette-indexed canvas; None = nothing painted (transparent)."""

    def __init__(self, w, h, scale=1.0, ox=0.0, oy=0.0):
        self.w, self.h = w, h
        self.s, self.ox, self.oy = scale, ox, oy
        self.px = [[None] * w for _ in range(h)]

    # design coordinates -> pixel coordinates
    def _x(self, x):
        return self.ox + x * self.s

    def _y(self, y):
        return self.oy + y * self.s

    def _lw(self, t):
        return max(1.0, t * self.s)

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

    def outlined_ellipse(self, fill, cx, cy, rx, ry, t=1.2, line="ink", clip=None):
        lw = self._lw(t) / self.s
        self.ellipse(line, cx, cy, rx, ry, clip)
        self.ellipse(fill, cx, cy, rx - lw, ry - lw, clip)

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

    def arc(self, colour, cx, cy, rx, ry, a0, a1, t=1.2, n=24):
        pts = []
        for i in range(n + 1):
            a = math.radians(a0 + (a1 - a0) * i / n)
            pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
        self.line(colour, pts, t)


def in_ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


# --- the figure (design coordinates: the 90x82 portrait frame) -------------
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


def draw_head(c, detail=True):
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
    if detail:  # double chin
        c.arc("shade", 45, 62, 9, 7, 35, 145, t=1.2)


def draw_hat(c, detail=True):
    cx, cy, rx, ry = HAT
    below = lambda x, y: y <= 31.0
    c.outlined_ellipse("hat", cx, cy, rx, ry, t=1.3, clip=below)
    # knit ribs
    for dx in ((-16, -8, 0, 8, 16) if detail else ()):
        top = cy - ry * math.sqrt(max(0.0, 1 - (dx / rx) ** 2)) + 3
        c.line("hat_dark", [(cx + dx * 0.8, top), (cx + dx, 29.5)], t=1.2)
    # folded band, a little wider than the crown
    band = in_ellipse(45, 42, 33.5, 32)
    c.polygon("ink", [(8, 27.5), (82, 27.5), (82, 37), (8, 37)], clip=band)
    bandin = in_ellipse(45, 42, 32, 30.5)
    c.polygon("band", [(8, 29), (82, 29), (82, 35.5), (8, 35.5)], clip=bandin)
    # pom-pom
    if detail:
        c.outlined_ellipse("band", 45, 10.5, 6.5, 6, t=1.3)
        c.line("ink", [(42, 8), (44, 10)], t=1.0)
        c.line("ink", [(48, 12), (46.5, 10.5)], t=1.0)
    else:
        c.outlined_ellipse("band", 45, 11, 8, 7, t=1.3)


def draw_face(c, shouting, detail=True):
    if not shouting:
        # open eyes: white ovals with pupils, lids cut by the grumpy brows
        for ex in (38.0, 52.0):
            c.outlined_ellipse("white", ex, 45, 7, 8, t=1.2)
        if detail:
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
        inner = in_ellipse(mx, my, mrx - 1.4, mry - 1.4)
        c.polygon("white", [(30, 50), (60, 50), (60, 56.5), (30, 56.5)], clip=inner)
        c.line("ink", [(40, 55.5), (40, 57)], t=0.8)
        c.line("ink", [(45, 56), (45, 57.5)], t=0.8)
        c.line("ink", [(50, 55.5), (50, 57)], t=0.8)
        c.ellipse("tongue", 46, 67.5, 7, 4, clip=inner)
    # heavy angry eyebrows (the same in both pictures)
    if detail:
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


def icon():
    # the head (pom-pom to chin, ~x 12..78, y 4..72) scaled into 32x32
    s = 31.0 / 70.0
    c = Canvas(32, 32, scale=s, ox=16 - 45 * s, oy=16 - 38.5 * s)
    draw_head(c, detail=False)
    draw_hat(c, detail=False)
    draw_face(c, False, detail=False)
    return c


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


def main():
    bmps = os.path.join(ROOT, "resources", "bitmaps")
    icons = os.path.join(ROOT, "resources", "icons")
    rest, shout = portrait(False), portrait(True)
    write_bmp(rest, os.path.join(bmps, "RESTING.bmp"))
    write_bmp(shout, os.path.join(bmps, "SHOUTING.bmp"))
    write_ico(icon(), os.path.join(icons, "MAINICON.ico"))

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
