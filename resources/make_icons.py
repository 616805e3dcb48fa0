#!/usr/bin/python3
"""Make the program's icon for the desktop's icon theme.

Run from anywhere with Debian's Python (it needs Pillow, nothing else):

    /usr/bin/python3 resources/make_icons.py

It writes, under resources/icons/hicolor/ (the layout the icon theme has once
installed under share/icons/hicolor/):

    NxN/apps/tasmira.png      the emblem of make_artwork.py drawn at N x N px,
                              for N = 16, 22, 24, 32, 48, 64, 128 and 256
    scalable/apps/tasmira.svg the same emblem as vector shapes

The bitmaps come from make_artwork.draw_emblem, so they are the program's own
icon at every size; the SVG repeats its shapes on the same 32-unit grid (an
arrow edge that the bitmap shifts by a fraction of a pixel to stay crisp at
32 px is drawn where the geometry puts it). The output is deterministic.
"""

import os
import sys

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_artwork  # noqa: E402  (beside this script)

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
THEME = os.path.join(HERE, "icons", "hicolor")


def rgb(c):
    return "#%02x%02x%02x" % tuple(c[:3])


def emblem_svg():
    """The emblem of make_artwork.draw_emblem as SVG, on its 32-unit grid."""
    shapes = []

    # the original (large) photo, as a dashed outline all round
    dash = rgb((104, 112, 128))
    for k in range(0, 30, 4):
        a0, a1 = 1 + k, min(1 + k + 2, 31)
        for x0, y0, x1, y1 in ((a0, 1, a1, 2), (1, a0, 2, a1),
                               (30, 32 - a1, 31, 32 - a0), (32 - a1, 30, 32 - a0, 31)):
            shapes.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>'
                          % (x0, y0, x1 - x0, y1 - y0, dash))

    # the reduced photo in the lower-left corner: dark edge, white mat, picture
    fx0, fy0, fx1, fy1 = 1, 14, 19, 31
    ix0, iy0, ix1, iy1 = fx0 + 2, fy0 + 2, fx1 - 2, fy1 - 2
    shapes.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>'
                  % (fx0, fy0, fx1 - fx0, fy1 - fy0, rgb((58, 60, 56))))
    shapes.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>'
                  % (fx0 + 1, fy0 + 1, fx1 - fx0 - 2, fy1 - fy0 - 2, rgb((255, 255, 250))))

    def poly(points, colour, extra=""):
        pts = " ".join("%g,%g" % p for p in points)
        return '<polygon points="%s" fill="%s"%s/>' % (pts, colour, extra)

    scene = [
        '<rect x="%g" y="%g" width="%g" height="%g" fill="url(#sky)"/>'
        % (ix0, iy0, ix1 - ix0, iy1 - iy0),
        '<circle cx="6.6" cy="19.6" r="2.1" fill="%s"/>' % rgb((255, 204, 56)),
        poly([(0, 26), (7, 22.5), (11, 24.5), (14, 21.0), (32, 27), (32, 32), (0, 32)],
             rgb((64, 120, 88))),
        poly([(0, 26.5), (10, 25.2), (32, 28.5), (32, 32), (0, 32)], rgb((110, 172, 70))),
    ]
    shapes.append('<g clip-path="url(#picture)">%s</g>' % "".join(scene))

    # the arrow from the upper-right corner, pointing at the small photo
    arrow = rgb((200, 46, 34))
    tx, ty, hs = 20.0, 12.0, 8.5
    w, k = 1.5 * 0.7071, 0.7071
    mx, my, ex, ey = 24.0, 8.0, 29.75, 2.25
    shapes.append(poly([(tx, ty), (tx, ty - hs), (tx + hs, ty)], arrow))
    shapes.append(poly([(mx - w * k, my - w * k), (ex - w * k, ey - w * k),
                        (ex + w * k, ey + w * k), (mx + w * k, my + w * k)], arrow))

    defs = (
        '<defs>'
        '<linearGradient id="sky" gradientUnits="userSpaceOnUse" x1="0" y1="%g" x2="0" y2="%g">'
        '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/>'
        '</linearGradient>'
        '<clipPath id="picture"><rect x="%g" y="%g" width="%g" height="%g"/></clipPath>'
        '</defs>'
        % (iy0, iy1, rgb((62, 122, 200)), rgb((170, 208, 238)),
           ix0, iy0, ix1 - ix0, iy1 - iy0))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" '
            'viewBox="0 0 32 32">\n'
            '<title>Tasmira</title>\n%s\n%s\n</svg>\n' % (defs, "\n".join(shapes)))


def main():
    for n in SIZES:
        folder = os.path.join(THEME, "%dx%d" % (n, n), "apps")
        os.makedirs(folder, exist_ok=True)
        make_artwork.draw_emblem(n).save(os.path.join(folder, "tasmira.png"), format="PNG")
    folder = os.path.join(THEME, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "tasmira.svg"), "w", encoding="utf-8", newline="\n") as f:
        f.write(emblem_svg())

    # checks of the written files
    for n in SIZES:
        with Image.open(os.path.join(THEME, "%dx%d" % (n, n), "apps", "tasmira.png")) as im:
            assert im.size == (n, n) and im.mode == "RGBA", n
    print("icons written to", THEME)


if __name__ == "__main__":
    main()
