#!/usr/bin/python3
"""Generate all of Tasmira's artwork and its sound.

Run from anywhere with Debian's Python (it needs Pillow, nothing else):

    /usr/bin/python3 resources/make_artwork.py

Every file is written next to this script.  The output is deterministic:
no randomness, no timestamps, so running it twice gives identical bytes.

Files written:
    background.gif    416 x 456 GIF87a, 12602 bytes, main window background
    placeholder.gif   160 x 111 GIF87a, 14463 bytes, preview picture shown before a photo is chosen
    *@2x.png          each window picture at twice the size, for screens scaled by 2
    tasmira.ico       32 x 32, 256 colours, program icon
    tasmira.png       32 x 32 RGBA, same drawing as the icon
    tasmira-256.png   256 x 256 RGBA, large emblem for the desktop entry / README
    minimize.bmp      13 x 13, 16 colours, title-bar "minimize" button
    quit.bmp          13 x 13, 16 colours, title-bar "quit" button
    hand.cur          32 x 32, 2 colours, pointing-hand cursor, hot spot (1, 0)
    hand.png          32 x 32 RGBA, same hand (for QCursor(QPixmap, 1, 0))
    son               WAV, 16-bit PCM mono 44100 Hz, short chime
"""

import array
import math
import os
import struct
import sys
import wave

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))


def out(name):
    return os.path.join(HERE, name)


# ---------------------------------------------------------------------------
# Small helpers
# ---------------------------------------------------------------------------

def hexrgb(s):
    s = s.lstrip("#")
    return tuple(int(s[i:i + 2], 16) for i in (0, 2, 4))


def mix(a, b, t):
    """Linear blend of two RGB tuples, t=0 -> a, t=1 -> b."""
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


FONT_DIRS = [
    "/usr/share/fonts/truetype/dejavu",
    "/usr/share/fonts/truetype/liberation",
    "/usr/share/fonts/dejavu",
    "/usr/share/fonts/TTF",
]


def load_font(size, names=("DejaVuSans-Bold.ttf", "LiberationSans-Bold.ttf")):
    """A TrueType font if one is installed, else Pillow's built-in font."""
    for d in FONT_DIRS:
        for n in names:
            p = os.path.join(d, n)
            if os.path.exists(p):
                try:
                    return ImageFont.truetype(p, size)
                except OSError:
                    pass
    return ImageFont.load_default()


def to_gif87a(img_rgb, path, regions=None):
    """Save an RGB picture as a GIF87a with one palette of at most 256 colours.

    regions: list of ((x0, y0, x1, y1), budget, dither).  Each region gets
    its own share of the palette (median cut inside that region, or its
    exact colours when it has few enough), so a smooth sky does not have to
    compete with the rest of the picture for colours.  Regions with dither
    True are mapped with Floyd-Steinberg error diffusion (for 2-D colour
    gradients such as a sun glow), the others without (flat areas and
    simple vertical gradients stay clean and compress well).  Without
    regions the whole picture is one undithered region of 256 colours.
    """
    if regions is None:
        regions = [((0, 0) + img_rgb.size, 256, False)]
    assert sum(b for _, b, _ in regions) <= 256
    palette = []
    for box, budget, _ in regions:
        part = img_rgb.crop(box)
        found = part.getcolors(budget)
        if found is not None:
            cols = sorted(c for _, c in found)
        else:
            q = part.quantize(colors=budget, method=Image.Quantize.MEDIANCUT,
                              dither=Image.Dither.NONE)
            used = sorted(set(q.getdata()))
            flat = q.getpalette()
            cols = [tuple(flat[3 * i:3 * i + 3]) for i in used]
        for c in cols:
            if c not in palette:
                palette.append(c)
    flat = [v for c in palette for v in c]
    flat.extend(list(palette[0]) * (256 - len(palette)))   # pad with a used colour
    pal_img = Image.new("P", (1, 1))
    pal_img.putpalette(flat)
    p = img_rgb.quantize(palette=pal_img, dither=Image.Dither.NONE)
    for box, _, dither in regions:
        if dither:
            part = img_rgb.crop(box).quantize(palette=pal_img, dither=Image.Dither.FLOYDSTEINBERG)
            p.paste(part, box[:2])
    p.info.clear()
    p.save(path, format="GIF")
    return p


# ---------------------------------------------------------------------------
# 1. Main window background, 416 x 456
# ---------------------------------------------------------------------------

W, H = 416, 456
BAND = 66            # height of the dusk landscape band at the top, behind the title
SAND_TOP = hexrgb("#E8E5DD")
SAND_BOTTOM = hexrgb("#CDC9BF")
SILVER = (192, 192, 192)
SUN = (150, 46)
FAR_RIDGE = [(-4, 50), (22, 43), (48, 48), (84, 38), (112, 44), (134, 41),
             (176, 50), (214, 42), (246, 46), (290, 36), (322, 44), (350, 40),
             (384, 47), (420, 39)]
NEAR_RIDGE = [(-4, 59), (30, 54), (66, 58), (104, 52), (150, 60), (196, 54),
              (236, 59), (276, 53), (318, 60), (360, 54), (396, 58), (420, 55)]

# Where controls lie on the window, so the artwork fits around them.
# LISTS and YELLOW_BOXES are (x, y, w, h); PANEL and OPTIONS are inclusive corners.
LISTS = [(40, 96, 137, 156), (40, 264, 137, 149)]
YELLOW_BOXES = [(192, 280, 137, 28), (336, 280, 41, 28)]
# The preview "light table": its flat inside holds every preview the window
# can place with its frame and the frame's outline (x 201-371, y 76-232),
# below the title band.
PANEL = (194, 69, 378, 239)
PANEL_FILL = hexrgb("#D4CEBF")
OPTIONS = (184, 275, 399, 387)    # silver group: title/index boxes, radios, checkboxes


def sky_colour(y):
    """Dusk sky, slate blue darker at the top; one colour per row."""
    return mix(hexrgb("#2B3950"), hexrgb("#8C98AA"), (y / float(BAND)) ** 1.15)


def sand(y):
    t = (y - BAND) / float(H - BAND)
    return mix(SAND_TOP, SAND_BOTTOM, t)


def draw_band(scale):
    """The top band at `scale`: sky, low sun and two mountain ridges.

    The shapes are drawn 4x larger and reduced, so their edges are smooth;
    the sky is one colour per row, which keeps the small GIF small."""
    S = 4 * scale
    w, h = W * S, BAND * S
    big = Image.new("RGB", (w, h))
    d = ImageDraw.Draw(big)
    for yy in range(h):
        d.line([(0, yy), (w, yy)], fill=sky_colour((yy + 0.5) / S))
    sx, sy = SUN[0] * S, SUN[1] * S
    for r, c in ((12, "#D9B98A"), (10, "#F6DC9C"), (7, "#FBE8B4")):
        d.ellipse((sx - r * S, sy - r * S, sx + r * S, sy + r * S), fill=hexrgb(c))
    for points, colour in ((FAR_RIDGE, "#56678A"), (NEAR_RIDGE, "#3A4762")):
        poly = [(x * S, y * S) for x, y in points] + [(w + 8, h + 8), (-8, h + 8)]
        d.polygon(poly, fill=hexrgb(colour))
    return big.resize((W * scale, BAND * scale), Image.Resampling.BOX)


def bevel_box(d, box, scale, outer_tl, outer_br, inner_tl=None, inner_br=None):
    """A 1 or 2 line bevel around box=(x0, y0, x1, y1), inclusive corners in
    window pixels; each line is `scale` pixels thick."""
    x0, y0, x1, y1 = box

    def hline(xa, xb, y, c):
        d.rectangle((xa * scale, y * scale, (xb + 1) * scale - 1, (y + 1) * scale - 1), fill=c)

    def vline(x, ya, yb, c):
        d.rectangle((x * scale, ya * scale, (x + 1) * scale - 1, (yb + 1) * scale - 1), fill=c)

    hline(x0, x1, y0, outer_tl)
    vline(x0, y0, y1, outer_tl)
    hline(x0 + 1, x1, y1, outer_br)
    vline(x1, y0 + 1, y1, outer_br)
    if inner_tl is not None:
        hline(x0 + 1, x1 - 1, y0 + 1, inner_tl)
        vline(x0 + 1, y0 + 1, y1 - 1, inner_tl)
    if inner_br is not None:
        hline(x0 + 2, x1 - 1, y1 - 1, inner_br)
        vline(x1 - 1, y0 + 2, y1 - 1, inner_br)


def soft_shadow(img, box, scale, depth=3, strength=0.16):
    """Darken a few pixels right of and below a control box (x, y, w, h)."""
    x, y, w, h = (v * scale for v in box)
    depth *= scale
    px = img.load()
    for i in range(1, depth + 1):
        k = strength * (depth + 1 - i) / depth
        for yy in range(y + i, y + h + i):
            px[x + w - 1 + i, yy] = mix(px[x + w - 1 + i, yy], (40, 40, 40), k)
        for xx in range(x + i, x + w - 1 + i):
            px[xx, y + h - 1 + i] = mix(px[xx, y + h - 1 + i], (40, 40, 40), k)


def make_background(scale=1):
    """The window's background at `scale` (1: 416 x 456, 2: 832 x 912)."""
    img = Image.new("RGB", (W * scale, H * scale))
    d = ImageDraw.Draw(img)
    for y in range(BAND, H):
        d.rectangle((0, y * scale, W * scale - 1, (y + 1) * scale - 1), fill=sand(y))
    img.paste(draw_band(scale), (0, 0))

    def row(y, colour):
        d.rectangle((0, y * scale, W * scale - 1, (y + 1) * scale - 1), fill=colour)

    # horizon: a dark hairline then an olive-gold highlight
    row(BAND, hexrgb("#283244"))
    row(BAND + 1, hexrgb("#B4A870"))

    # preview light table: sunken panel, flat inside
    x0, y0, x1, y1 = PANEL
    d.rectangle((x0 * scale, y0 * scale, (x1 + 1) * scale - 1, (y1 + 1) * scale - 1),
                fill=PANEL_FILL)
    bevel_box(d, PANEL, scale, hexrgb("#9E9684"), hexrgb("#FBF9F3"), hexrgb("#BDB5A3"),
              hexrgb("#E4DFD3"))

    # silver options group: exactly the controls' own #C0C0C0, etched edge
    x0, y0, x1, y1 = OPTIONS
    d.rectangle((x0 * scale, y0 * scale, (x1 + 1) * scale - 1, (y1 + 1) * scale - 1), fill=SILVER)
    bevel_box(d, OPTIONS, scale, hexrgb("#8E8A80"), (255, 255, 255), (255, 255, 255),
              hexrgb("#8E8A80"))

    # drop shadows under the pale-yellow controls, so they sit on the page
    for b in LISTS + YELLOW_BOXES:
        soft_shadow(img, b, scale)

    # window edge (the window has no frame): light top/left, dark bottom/right
    bevel_box(d, (0, 0, W - 1, H - 1), scale, hexrgb("#F2EFE8"), hexrgb("#3A3832"))
    return img


# ---------------------------------------------------------------------------
# GIF87a with an exact size
# ---------------------------------------------------------------------------

def lzw_codes(indices, literals=0):
    """LZW codes (with their bit widths) for 8-bit pixel indices, GIF style.

    The first `literals` pixels are written one code each (each run of 250
    behind a clear code, so the codes stay 9 bits wide): a picture can so be
    made larger, a byte at a time, without changing a pixel."""
    clear, end = 256, 257
    out = [(clear, 9)]
    table = {}
    next_code, size = 258, 9
    for k in range(0, min(literals, len(indices)), 250):
        if k:
            out.append((clear, 9))
        out.extend((v, 9) for v in indices[k:min(k + 250, literals)])
    if literals:
        out.append((clear, 9))
    prefix = None
    for v in indices[literals:]:
        if prefix is None:
            prefix = v
            continue
        key = (prefix, v)
        if key in table:
            prefix = table[key]
            continue
        out.append((prefix, size))
        if next_code < 4096:
            table[key] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            out.append((clear, size))
            table = {}
            next_code, size = 258, 9
        prefix = v
    if prefix is not None:
        out.append((prefix, size))
        # the decoder adds an entry for this code too
        if next_code < 4096 and next_code + 1 > (1 << size) and size < 12:
            size += 1
    out.append((end, size))
    return out


def pack_codes(codes, leading_clears=0):
    bits = nbits = 0
    data = bytearray()
    for code, width in [(256, 9)] * leading_clears + codes:
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits & 0xFF)
    return bytes(data)


def gif87a_bytes(width, height, palette, data):
    out = bytearray(b"GIF87a")
    out += struct.pack("<HHBBB", width, height, 0xF7, 0, 0)
    out += bytes(v for c in palette for v in c)
    out += b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + bytes([8])
    for i in range(0, len(data), 255):
        block = data[i:i + 255]
        out += bytes([len(block)]) + block
    out += b"\0;"
    return bytes(out)


def write_gif87a(img_rgb, path, size, colours=256, exact=()):
    """Write a GIF87a of exactly `size` bytes: the picture reduced to at most
    `colours` colours, undithered (the colours in `exact` kept exactly),
    compressed, then made larger where it is smaller than the size by
    writing some pixels without compression and adding clear codes, which
    no decoder shows."""
    q = img_rgb.quantize(colors=colours, method=Image.Quantize.MEDIANCUT,
                         dither=Image.Dither.NONE)
    flat = q.getpalette()[:768]
    flat += [0] * (768 - len(flat))
    palette = [tuple(flat[3 * i:3 * i + 3]) for i in range(256)]
    src = list(img_rgb.getdata())
    got = list(q.getdata())
    for c in exact:
        palette[got[src.index(c)]] = c
    indices = list(q.getdata())
    w, h = q.size

    def total(literals, clears):
        return len(gif87a_bytes(w, h, palette, pack_codes(lzw_codes(indices, literals), clears)))

    base = total(0, 0)
    if base > size:
        raise SystemExit("%s: %d bytes compressed, more than %d" % (path, base, size))
    # the most pixels written uncompressed that still leave room
    lo, hi = 0, len(indices)
    while lo < hi:
        mid = (lo + hi + 1) // 2
        if total(mid, 0) <= size:
            lo = mid
        else:
            hi = mid - 1
    for literals in range(lo, max(-1, lo - 40), -1):
        for clears in range(0, 24):
            t = total(literals, clears)
            if t == size:
                data = gif87a_bytes(w, h, palette,
                                    pack_codes(lzw_codes(indices, literals), clears))
                with open(path, "wb") as f:
                    f.write(data)
                return q
            if t > size:
                break
    raise SystemExit("%s: no exact size found" % path)


# ---------------------------------------------------------------------------
# 2. Program emblem: a photo shrinking towards the lower-left corner
# ---------------------------------------------------------------------------

def draw_emblem(size):
    """RGBA emblem drawn directly at `size` (4x supersampled, box-filtered).

    Coordinates below are in icon pixels of a 32-pixel grid; at 32 px the
    straight edges fall on pixel boundaries so the small icon stays crisp.
    """
    S = 4
    n = size * S
    u = n / 32.0                       # one icon pixel, in supersampled units
    img = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)

    def R(x0, y0, x1, y1):
        return (round(x0 * u), round(y0 * u), round(x1 * u) - 1, round(y1 * u) - 1)

    def P(pts):
        return [(x * u, y * u) for x, y in pts]

    # the original (large) photo, as a dashed outline all round
    dash_col = (104, 112, 128, 255)
    for k in range(0, 30, 4):
        a0, a1 = 1 + k, min(1 + k + 2, 31)
        d.rectangle(R(a0, 1, a1, 2), fill=dash_col)        # top
        d.rectangle(R(1, a0, 2, a1), fill=dash_col)        # left
        d.rectangle(R(30, 32 - a1, 31, 32 - a0), fill=dash_col)   # right
        d.rectangle(R(32 - a1, 30, 32 - a0, 31), fill=dash_col)   # bottom

    # the reduced photo in the lower-left corner: dark edge, white mat, picture
    fx0, fy0, fx1, fy1 = 1, 14, 19, 31
    d.rectangle(R(fx0, fy0, fx1, fy1), fill=(58, 60, 56, 255))
    d.rectangle(R(fx0 + 1, fy0 + 1, fx1 - 1, fy1 - 1), fill=(255, 255, 250, 255))
    ix0, iy0, ix1, iy1 = fx0 + 2, fy0 + 2, fx1 - 2, fy1 - 2
    scene = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    sd = ImageDraw.Draw(scene)
    top, bot = (62, 122, 200), (170, 208, 238)
    for k in range(round(iy0 * u), round(iy1 * u)):
        t = (k - iy0 * u) / ((iy1 - iy0) * u)
        sd.line([(0, k), (n, k)], fill=mix(top, bot, t) + (255,))
    cx, cy, r = 6.6, 19.6, 2.1                                 # sun, upper left
    sd.ellipse(((cx - r) * u, (cy - r) * u, (cx + r) * u, (cy + r) * u), fill=(255, 204, 56, 255))
    sd.polygon(P([(0, 26), (7, 22.5), (11, 24.5), (14, 21.0), (32, 27), (32, 32), (0, 32)]),
               fill=(64, 120, 88, 255))                          # far hills
    sd.polygon(P([(0, 26.5), (10, 25.2), (32, 28.5), (32, 32), (0, 32)]),
               fill=(110, 172, 70, 255))                          # meadow
    inner = Image.new("L", (n, n), 0)
    ImageDraw.Draw(inner).rectangle(R(ix0, iy0, ix1, iy1), fill=255)
    img.paste(scene, (0, 0), inner)

    # arrow from the upper-right corner, pointing at the small photo: a
    # right-angled head (legs along the pixel grid, hypotenuse at 45 degrees)
    # and a 45-degree shaft, so it stays clean at 32 px
    # (edges sit half a pixel off the pixel centres' diagonals, so every
    # 32-px pixel is clearly in or out)
    ac = (200, 46, 34, 255)
    e = 1.0 / S * 32.0 / size          # one supersampled unit, in icon pixels
    tx, ty, hs = 20.0, 12.0 - e, 8.5 - e  # tip (bottom edge ends on a pixel edge), leg length
    w = 1.5 * 0.7071                   # half shaft width: 3 px across at 32 px
    k = 0.7071
    mx, my = 24.0, 8.0                 # on the shaft's axis x + y = 32
    ex, ey = 29.75, 2.25               # end of the shaft, x - y = 27.5
    d.polygon(P([(tx, ty), (tx, ty - hs), (tx + hs, ty)]), fill=ac)
    d.polygon(P([(mx - w * k, my - w * k), (ex - w * k, ey - w * k),
                 (ex + w * k, ey + w * k), (mx + w * k, my + w * k)]), fill=ac)
    return img.resize((size, size), Image.Resampling.BOX)


def write_ico_8bit(rgba, path):
    """Write a one-image ICO: 32x32, 8 bits per pixel (256-entry palette).

    Layout (little-endian):
      ICONDIR        6 bytes  reserved=0, type=1 (icon), count=1
      ICONDIRENTRY  16 bytes  w=32, h=32, colours=0 (256), reserved=0,
                              planes=1, bpp=8, bytes in image=2216, offset=22
      BITMAPINFOHEADER 40 bytes, height doubled (64: XOR image + AND mask)
      palette     1024 bytes  256 x (B, G, R, 0)
      XOR pixels  1024 bytes  one palette index per pixel, rows bottom-up
      AND mask     128 bytes  1 bit per pixel, 1 = transparent, rows bottom-up,
                              each row padded to 4 bytes
    Total 2238 bytes.
    """
    w, h = rgba.size
    alpha = rgba.getchannel("A")
    opaque = alpha.point(lambda a: 255 if a >= 128 else 0)
    # un-premultiplied colours of the opaque pixels, transparent ones black
    rgb = Image.new("RGB", (w, h), (0, 0, 0))
    rgb.paste(rgba.convert("RGB"), (0, 0), opaque)
    pal_img = rgb.quantize(colors=256, method=Image.Quantize.MEDIANCUT,
                           dither=Image.Dither.NONE)
    pal = pal_img.getpalette()[:768]
    pal += [0] * (768 - len(pal))
    idx = pal_img.load()
    op = opaque.load()
    # a palette index that is exactly black, for the transparent pixels
    black = next((i for i in range(256) if pal[3 * i:3 * i + 3] == [0, 0, 0]), None)
    if black is None:
        used = set(pal_img.getdata())
        black = next(i for i in range(256) if i not in used)
        pal[3 * black:3 * black + 3] = [0, 0, 0]

    xor = bytearray()
    andm = bytearray()
    for y in range(h - 1, -1, -1):
        for x in range(w):
            xor.append(idx[x, y] if op[x, y] else black)
        bits = 0
        row = bytearray()
        for x in range(w):
            bits = (bits << 1) | (0 if op[x, y] else 1)
            if x % 8 == 7:
                row.append(bits)
                bits = 0
        row += b"\0" * ((4 - len(row) % 4) % 4)
        andm += row
    palette = bytearray()
    for i in range(256):
        r, g, b = pal[3 * i:3 * i + 3]
        palette += bytes((b, g, r, 0))
    bih = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 8, 0, len(xor) + len(andm), 0, 0, 256, 0)
    image = bih + palette + xor + andm
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", w, h, 0, 0, 1, 8, len(image), 6 + 16)
    data = header + entry + image
    with open(path, "wb") as f:
        f.write(data)
    return len(data)


# ---------------------------------------------------------------------------
# 3. Title-bar buttons, 13 x 13, 4-bit BMP
# ---------------------------------------------------------------------------

# The 16-colour VGA palette; indices used below.
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
       (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
       (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
K, GREY, SILV, WHITE = 0, 8, 7, 15

GLYPH_QUIT = [
    "..........",
    "..........",
    ".XX....XX.",
    "..XX..XX..",
    "...XXXX...",
    "....XX....",
    "...XXXX...",
    "..XX..XX..",
    ".XX....XX.",
    "..........",
]
GLYPH_MINIMIZE = [
    "..........",
    "....XXXXX.",
    "....XXXXX.",
    "....X...X.",
    ".XXXXXX.X.",
    ".XXXXXX.X.",
    ".X....XXX.",
    ".X....X...",
    ".X....X...",
    ".XXXXXX...",
]


def button_pixels(glyph):
    """13x13 indices: bevelled silver square with a black glyph in its face."""
    n = 13
    px = [[SILV] * n for _ in range(n)]
    for i in range(n):
        px[0][i] = WHITE          # top edge
        px[i][0] = WHITE          # left edge
    for i in range(n):
        px[n - 1][i] = K          # bottom edge
        px[i][n - 1] = K          # right edge
    for i in range(1, n - 1):
        px[n - 2][i] = GREY       # inner bottom shadow
        px[i][n - 2] = GREY       # inner right shadow
    # face is rows/columns 1..10
    for gy, row in enumerate(glyph):
        for gx, ch in enumerate(row):
            if ch == "X":
                px[1 + gy][1 + gx] = K
    return px


def write_bmp4(px, path):
    """Uncompressed 4-bit BMP: 14 file header + 40 info header + 64 palette
    + rows bottom-up, 2 pixels per byte (high nibble first), each row padded
    to 4 bytes.  13 px -> 7 bytes -> 8 with padding; 13 rows -> 104 bytes.
    """
    h = len(px)
    w = len(px[0])
    rowbytes = ((w + 1) // 2 + 3) // 4 * 4
    pixels = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(0, w, 2):
            hi = px[y][x]
            lo = px[y][x + 1] if x + 1 < w else 0
            row.append((hi << 4) | lo)
        row += b"\0" * (rowbytes - len(row))
        pixels += row
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in VGA)
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 4, 0, len(pixels), 2835, 2835, 16, 0)
    filehdr = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    data = filehdr + info + palette + pixels
    with open(path, "wb") as f:
        f.write(data)
    return len(data)


# ---------------------------------------------------------------------------
# 4. Pointing-hand cursor, 32 x 32, 1 bit, hot spot (1, 0)
# ---------------------------------------------------------------------------

HAND_ANGLE = 32.0     # degrees the upright hand is turned to the left


def _hand_transform(ox, oy):
    """Map the upright hand frame (finger up, tip at 0,0) to cursor pixels."""
    a = math.radians(HAND_ANGLE)
    ca, sa = math.cos(a), math.sin(a)

    def T(x, y):
        return (x * ca + y * sa + ox, -x * sa + y * ca + oy)
    return T


def _hand_shapes(d, T, scale):
    """Fill the hand's silhouette (upright frame units = cursor pixels)."""
    def tp(x, y):
        px, py = T(x, y)
        return (px * scale, py * scale)

    def capsule(x0, y0, x1, y1, r):
        """Stroke from (x0, y0) to (x1, y1) with round ends of radius r."""
        ang = math.atan2(y1 - y0, x1 - x0)
        pts = []
        for k in range(0, 181, 10):
            a = ang + math.radians(90 + k)
            pts.append(tp(x0 + r * math.cos(a), y0 + r * math.sin(a)))
        for k in range(0, 181, 10):
            a = ang + math.radians(-90 + k)
            pts.append(tp(x1 + r * math.cos(a), y1 + r * math.sin(a)))
        d.polygon(pts, fill=255)

    capsule(0.0, 2.2, 0.0, 14.0, 2.2)          # index finger
    capsule(4.5, 10.4, 4.5, 18.0, 2.15)        # middle finger, curled
    capsule(8.6, 11.8, 8.6, 18.0, 2.0)         # ring finger, curled
    capsule(12.3, 14.0, 12.3, 18.0, 1.8)       # little finger, curled
    d.polygon([tp(-2.2, 12.0), tp(14.1, 13.5), tp(14.1, 21.0), tp(11.6, 24.5),
               tp(11.6, 28.0), tp(0.6, 28.0), tp(0.6, 24.5), tp(-2.6, 20.5)], fill=255)  # palm, wrist
    capsule(-1.2, 20.5, -5.6, 14.4, 1.9)       # thumb


# Inner lines of the hand, in the upright frame: finger creases.
HAND_LINES = [
    [(2.2, 11.0), (2.2, 16.0)],                 # index finger / middle finger
    [(6.6, 12.2), (6.6, 17.0)],                 # middle / ring
    [(10.6, 13.4), (10.6, 17.0)],               # ring / little
    [(-2.4, 16.6), (-0.2, 20.4), (1.2, 21.4)],  # thumb crease
]


def hand_grid():
    """32x32 grid of 'W' (white), 'K' (black) or '.' (transparent).

    The hand is modelled upright (index finger up, tip at the origin), turned
    HAND_ANGLE degrees to the left so the finger points up-left, rasterised
    8x supersampled and thresholded, then given a one-pixel black outline and
    black inner creases.  It is shifted so the fingertip is pixel (1, 0).
    """
    S = 8

    def raster(ox, oy):
        T = _hand_transform(ox, oy)
        big = Image.new("L", (32 * S, 32 * S), 0)
        _hand_shapes(ImageDraw.Draw(big), T, S)
        small = big.resize((32, 32), Image.Resampling.BOX)
        sil = [[small.getpixel((x, y)) >= 128 for x in range(32)] for y in range(32)]
        return sil, T

    ox, oy = 1.5, 0.5
    for _ in range(8):
        sil, T = raster(ox, oy)
        top = next(y for y in range(32) if any(sil[y]))
        left = min(x for x in range(32) if sil[top][x])
        if (left, top) == (1, 0):
            break
        ox += 1 - left
        oy += 0 - top
    assert (left, top) == (1, 0)

    g = [["." for _ in range(32)] for _ in range(32)]
    for y in range(32):
        for x in range(32):
            if sil[y][x]:
                edge = any(not (0 <= x + dx < 32 and 0 <= y + dy < 32) or not sil[y + dy][x + dx]
                           for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
                g[y][x] = "K" if edge else "W"
    lines = Image.new("1", (32, 32), 0)
    ld = ImageDraw.Draw(lines)
    for pts in HAND_LINES:
        ld.line([(round(px - 0.5), round(py - 0.5)) for px, py in (T(x, y) for x, y in pts)], fill=1)
    for y in range(32):
        for x in range(32):
            if lines.getpixel((x, y)) and g[y][x] == "W":
                g[y][x] = "K"
    return g


def write_cur(grid, path, hotspot=(1, 0)):
    """Write a one-image CUR file, 32x32, 1 bit per pixel.

    Layout (all little-endian), 326 bytes in total:
      offset 0   ICONDIR, 6 bytes:
                   uint16 reserved = 0
                   uint16 type     = 2 (cursor)
                   uint16 count    = 1
      offset 6   ICONDIRENTRY, 16 bytes:
                   uint8  width = 32, uint8 height = 32
                   uint8  colour count = 2, uint8 reserved = 0
                   uint16 hot spot x = 1   (where an icon stores "planes")
                   uint16 hot spot y = 0   (where an icon stores "bit count")
                   uint32 bytes in image = 304
                   uint32 image offset   = 22
      offset 22  BITMAPINFOHEADER, 40 bytes: size 40, width 32, height 64
                   (XOR image + AND mask), planes 1, bit count 1,
                   compression 0, image size 256, then zeros
      offset 62  palette, 2 x (B, G, R, 0): index 0 black, index 1 white
      offset 70  XOR bitmap, 128 bytes: 32 rows of 4 bytes, bottom row first,
                 most significant bit = leftmost pixel; 1 = white, 0 = black
      offset 198 AND mask, 128 bytes, same row order; 1 = transparent
                 (screen shows through; the XOR bit is 0 there), 0 = opaque
    """
    xor = bytearray()
    andm = bytearray()
    for y in range(31, -1, -1):
        xb = 0
        ab = 0
        for x in range(32):
            c = grid[y][x]
            xb = (xb << 1) | (1 if c == "W" else 0)
            ab = (ab << 1) | (1 if c == "." else 0)
        xor += struct.pack(">I", xb)
        andm += struct.pack(">I", ab)
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    bih = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 1, 0, len(xor) + len(andm), 0, 0, 2, 0)
    image = bih + palette + xor + andm
    header = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 2, 0, hotspot[0], hotspot[1], len(image), 22)
    data = header + entry + image
    with open(path, "wb") as f:
        f.write(data)
    return len(data)


def hand_png(grid, path):
    img = Image.new("RGBA", (32, 32), (0, 0, 0, 0))
    px = img.load()
    for y in range(32):
        for x in range(32):
            c = grid[y][x]
            if c == "W":
                px[x, y] = (255, 255, 255, 255)
            elif c == "K":
                px[x, y] = (0, 0, 0, 255)
    img.save(path, format="PNG")


# ---------------------------------------------------------------------------
# 5. Preview placeholder, 160 x 111
# ---------------------------------------------------------------------------

def make_placeholder(scale=1):
    """The placeholder at `scale` (1: 160 x 111, 2: 320 x 222)."""
    w, h = 160, 111
    S = 4 * scale
    img = Image.new("RGB", (w * S, h * S))
    d = ImageDraw.Draw(img)
    for y in range(h * S):
        t = y / float(h * S)
        d.line([(0, y), (w * S, y)], fill=mix(hexrgb("#7FA9D6"), hexrgb("#F4E3C3"), min(1.0, t * 1.35)))
    # sun with a soft halo
    sx, sy = 112 * S, 34 * S
    for r, c in ((22, "#F6E7C4"), (16, "#F9E0A6"), (10, "#FFD36E")):
        d.ellipse((sx - r * S, sy - r * S, sx + r * S, sy + r * S), fill=hexrgb(c))
    # a few clouds
    for cx, cy, sc in ((36, 22, 1.0), (78, 14, 0.7)):
        for dx, dy, r in ((-7, 2, 5), (0, 0, 7), (8, 2, 5), (3, 4, 5)):
            x, y, rr = (cx + dx * sc) * S, (cy + dy * sc) * S, r * sc * S
            d.ellipse((x - rr, y - rr, x + rr, y + rr), fill=hexrgb("#FBFAF6"))
    # mountains, far to near
    d.polygon([(0, 64 * S), (22 * S, 44 * S), (40 * S, 55 * S), (62 * S, 36 * S), (84 * S, 54 * S),
               (100 * S, 48 * S), (128 * S, 60 * S), (148 * S, 50 * S), (160 * S, 56 * S),
               (160 * S, 111 * S), (0, 111 * S)], fill=hexrgb("#8C9BB8"))
    # snow on the main peak
    d.polygon([(62 * S, 36 * S), (69.5 * S, 43 * S), (66 * S, 42 * S), (62 * S, 45 * S),
               (58 * S, 42 * S), (55.6 * S, 41.8 * S)], fill=hexrgb("#F3F4F8"))
    d.polygon([(0, 76 * S), (30 * S, 62 * S), (56 * S, 70 * S), (92 * S, 60 * S), (124 * S, 70 * S),
               (160 * S, 62 * S), (160 * S, 111 * S), (0, 111 * S)], fill=hexrgb("#6E9A7A"))
    d.polygon([(0, 90 * S), (40 * S, 78 * S), (80 * S, 84 * S), (120 * S, 76 * S), (160 * S, 84 * S),
               (160 * S, 111 * S), (0, 111 * S)], fill=hexrgb("#5C8A4E"))
    # a lone tree on the near hill
    tx, ty = 128 * S, 77 * S
    d.rectangle((tx - 0.6 * S, ty, tx + 0.6 * S, ty + 5 * S), fill=hexrgb("#4A3A2A"))
    d.polygon([(tx, ty - 11 * S), (tx + 4.5 * S, ty + 1.5 * S), (tx - 4.5 * S, ty + 1.5 * S)],
              fill=hexrgb("#3F6B3A"))
    img = img.resize((w * scale, h * scale), Image.Resampling.LANCZOS)
    w, h = w * scale, h * scale

    # label with the invitation
    d = ImageDraw.Draw(img)
    font = load_font(11 * scale)
    text = "Choisissez une photo"
    try:
        l, t, r, b = d.textbbox((0, 0), text, font=font)
    except AttributeError:
        l, t, r, b = (0, 0) + d.textsize(text, font=font)
    tw, th = r - l, b - t
    bw, bh = tw + 14 * scale, 19 * scale
    bx, by = (w - bw) // 2, h - bh - 7 * scale
    over = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    od = ImageDraw.Draw(over)
    od.rounded_rectangle((bx, by, bx + bw - 1, by + bh - 1), radius=5 * scale, fill=(255, 253, 244, 225),
                         outline=(128, 128, 0, 255))
    img = Image.alpha_composite(img.convert("RGBA"), over).convert("RGB")
    d = ImageDraw.Draw(img)
    d.text((bx + (bw - tw) // 2 - l, by + (bh - th) // 2 - t), text, font=font, fill=hexrgb("#3A3A1C"))
    # thin light inner border, like a print
    d.rectangle((0, 0, w - 1, h - 1), outline=hexrgb("#FFFFFF"), width=scale)
    return img


# ---------------------------------------------------------------------------
# 6. Sound: a soft two-note chime, rising major third
# ---------------------------------------------------------------------------

def make_chime(path):
    rate = 44100
    dur = 0.75
    n = int(rate * dur)
    # (start s, fundamental Hz, level); E5 then G#5
    notes = [(0.0, 659.26, 1.0), (0.11, 830.61, 0.85)]
    # (ratio to fundamental, relative level, decay time constant s)
    partials = [(1.0, 1.0, 0.24), (2.0, 0.22, 0.12), (2.76, 0.10, 0.07), (5.40, 0.03, 0.035)]
    fade_in = int(0.004 * rate)
    samples = [0.0] * n
    for start, f0, lvl in notes:
        s0 = int(start * rate)
        for ratio, a, tau in partials:
            f = f0 * ratio
            w = 2 * math.pi * f / rate
            k = math.exp(-1.0 / (tau * rate))
            env = lvl * a
            for i in range(s0, n):
                j = i - s0
                g = env
                if j < fade_in:
                    g *= j / float(fade_in)
                samples[i] += g * math.sin(w * j)
                env *= k
    # gentle fade-out over the last 60 ms so the file ends on silence
    tail = int(0.06 * rate)
    for i in range(n - tail, n):
        samples[i] *= 0.5 * (1 + math.cos(math.pi * (i - (n - tail)) / tail))
    peak = max(abs(s) for s in samples)
    scale = (10 ** (-6.0 / 20.0)) * 32767 / peak
    pcm = array.array("h", (int(round(s * scale)) for s in samples))
    if sys.byteorder == "big":
        pcm.byteswap()
    with wave.open(path, "wb") as wf:
        wf.setnchannels(1)
        wf.setsampwidth(2)
        wf.setframerate(rate)
        wf.writeframes(pcm.tobytes())
    return n


# ---------------------------------------------------------------------------

def main():
    # The window's pictures at their listed kinds and sizes, and each at
    # twice the size for screens scaled by 2 ("name@2x.png").
    write_gif87a(make_background(), out("background.gif"), 12602, colours=96,
                 exact=(PANEL_FILL, SILVER))
    make_background(2).save(out("background@2x.png"), format="PNG", optimize=True)
    write_gif87a(make_placeholder(), out("placeholder.gif"), 14463)
    make_placeholder(2).save(out("placeholder@2x.png"), format="PNG", optimize=True)
    draw_emblem(64).save(out("tasmira@2x.png"), format="PNG")

    emblem32 = draw_emblem(32)
    emblem32.save(out("tasmira.png"), format="PNG")
    draw_emblem(256).save(out("tasmira-256.png"), format="PNG")
    ico_size = write_ico_8bit(emblem32, out("tasmira.ico"))

    bmp_min = write_bmp4(button_pixels(GLYPH_MINIMIZE), out("minimize.bmp"))
    bmp_quit = write_bmp4(button_pixels(GLYPH_QUIT), out("quit.bmp"))
    for glyph, name in ((GLYPH_MINIMIZE, "minimize@2x.png"), (GLYPH_QUIT, "quit@2x.png")):
        small = Image.new("RGB", (13, 13))
        small.putdata([VGA[i] for r in button_pixels(glyph) for i in r])
        # pixel art: each pixel becomes a 2 x 2 square, as sharp as the 1x
        small.resize((26, 26), Image.Resampling.NEAREST).save(out(name), format="PNG")

    grid = hand_grid()
    cur_size = write_cur(grid, out("hand.cur"))
    hand_png(grid, out("hand.png"))
    with Image.open(out("hand.png")) as hand:
        hand.resize((64, 64), Image.Resampling.NEAREST).save(out("hand@2x.png"), format="PNG")

    make_chime(out("son"))

    # checks of the written files
    assert ico_size == 2238 and os.path.getsize(out("tasmira.ico")) == 2238
    assert cur_size == 326 and os.path.getsize(out("hand.cur")) == 326
    assert bmp_min == 222 and os.path.getsize(out("minimize.bmp")) == 222
    assert bmp_quit == 222 and os.path.getsize(out("quit.bmp")) == 222
    assert grid[0][1] == "K" and grid[0][0] == "."     # fingertip on the hot spot
    for name, size, length in (("background.gif", (416, 456), 12602),
                               ("placeholder.gif", (160, 111), 14463)):
        with open(out(name), "rb") as f:
            assert f.read(6) == b"GIF87a", name
        assert os.path.getsize(out(name)) == length, name
        with Image.open(out(name)) as im:
            assert im.size == size, name
        at2 = name.replace(".gif", "@2x.png")
        with Image.open(out(at2)) as im:
            assert im.size == (2 * size[0], 2 * size[1]), at2
    with Image.open(out("background.gif")) as im:
        bg = im.convert("RGB")
    for x, y in ((201, 76), (371, 76), (201, 232), (371, 232), (286, 150)):
        assert bg.getpixel((x, y)) == PANEL_FILL, (x, y)     # the panel holds every preview
    with wave.open(out("son"), "rb") as wf:
        assert (wf.getnchannels(), wf.getsampwidth(), wf.getframerate()) == (1, 2, 44100)
    print("artwork written to", HERE)


if __name__ == "__main__":
    main()
