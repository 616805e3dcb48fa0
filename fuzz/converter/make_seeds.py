#!/usr/bin/env python3
"""Writes the seed corpora of the converter's fuzz targets: one tiny bitmap
(a few hundred bytes) of every variant the reader takes.

    make_seeds.py OUT_DIR

makes OUT_DIR/bmp_reader/ (the bitmaps as they are) and OUT_DIR/convert/
(each bitmap behind the three bytes the entry-point target reads first:
quality, width and height)."""
import os
import struct
import sys

W, H = 7, 5


def pixel(x, y):
    """A picture with few enough colours for every palette size."""
    i = (x + 2 * y) % 4
    return [(10, 20, 30), (200, 100, 50), (0, 255, 128), (255, 255, 255)][i]  # b, g, r


def index(x, y, bpp):
    return ((x + 2 * y) % 4) % (1 << bpp)


PALETTE = [pixel(i, 0) for i in range(4)]


def rows_bottom_up(top_down):
    return range(H) if top_down else range(H - 1, -1, -1)


def packed_rows(bpp, top_down=False, masks=None):
    out = b''
    for y in rows_bottom_up(top_down):
        if bpp <= 8:
            bits = ''.join(format(index(x, y, bpp), '0%db' % bpp) for x in range(W))
            bits += '0' * (-len(bits) % 8)
            row = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
        elif bpp == 24:
            row = b''.join(bytes(pixel(x, y)) for x in range(W))
        else:
            row = b''
            for x in range(W):
                b, g, r = pixel(x, y)
                v = 0
                for c, m in zip((r, g, b), masks):
                    shift = (m & -m).bit_length() - 1
                    top = m >> shift
                    v |= (c * top // 255) << shift
                row += v.to_bytes(bpp // 8, 'little')
        out += row + b'\0' * (-len(row) % 4)
    return out


def rle(bpp):
    """RLE8 or RLE4: per row a run and an absolute stretch, the bottom row
    with a delta between them; end of line after each row; end of bitmap."""
    out = b''
    for y in range(H - 1, -1, -1):
        first = index(0, y, bpp)
        out += bytes([2, first if bpp == 8 else first << 4 | first])
        start = 2
        if y == H - 1:
            out += bytes([0, 2, 1, 0])  # move one pixel right
            start = 3
        stretch = [index(x, y, bpp) for x in range(start, W)]
        if bpp == 8:
            packed = bytes(stretch)
        else:
            packed = bytes((stretch[i] << 4) | (stretch[i + 1] if i + 1 < len(stretch) else 0)
                           for i in range(0, len(stretch), 2))
        out += bytes([0, len(stretch)]) + packed + b'\0' * (len(packed) % 2)
        out += b'\0\0' if y > 0 else b'\0\1'
    return out


def bitmap(header=40, bpp=24, compression=0, top_down=False, masks=None, colours=0):
    if compression in (1, 2):
        pixels = rle(bpp)
    else:
        default = {16: (0x7C00, 0x03E0, 0x001F), 32: (0xFF0000, 0xFF00, 0xFF)}
        pixels = packed_rows(bpp, top_down, masks or default.get(bpp))
    entry = 3 if header == 12 else 4
    palette = b''
    if bpp <= 8:
        n = colours or (1 << bpp)
        for i in range(n):
            b, g, r = PALETTE[i] if i < len(PALETTE) else (0, 0, 0)
            palette += bytes([b, g, r] + [0] * (entry - 3))
    mask_block = b''
    if header == 40 and compression in (3, 6):
        mask_block = b''.join(struct.pack('<I', m) for m in masks)
        if compression == 6:
            mask_block += struct.pack('<I', 0)
    if header == 12:
        info = struct.pack('<IHHHH', 12, W, H, 1, bpp)
    else:
        info = struct.pack('<IiiHHIIiiII', header, W, -H if top_down else H, 1, bpp, compression,
                           len(pixels), 2835, 2835, colours, 0)
        if header > 40:
            m = masks or (0, 0, 0)
            extra = struct.pack('<III', *m) + struct.pack('<I', 0)
            if header >= 108:
                extra += struct.pack('<I', 0x73524742) + b'\0' * 48
            if header >= 124:
                extra += struct.pack('<IIII', 4, 0, 0, 0)
            info += extra[:header - 40]
    offset = 14 + len(info) + len(mask_block) + len(palette)
    head = b'BM' + struct.pack('<IHHI', offset + len(pixels), 0, 0, offset)
    return head + info + mask_block + palette + pixels


SEEDS = {
    'info_24': bitmap(),
    'info_24_top_down': bitmap(top_down=True),
    'core_24': bitmap(header=12),
    'core_8': bitmap(header=12, bpp=8),
    'info_8_short_palette': bitmap(bpp=8, colours=4),
    'info_4': bitmap(bpp=4),
    'info_1': bitmap(bpp=1),
    'info_rle8': bitmap(bpp=8, compression=1, colours=4),
    'info_rle4': bitmap(bpp=4, compression=2),
    'info_16_555': bitmap(bpp=16),
    'info_16_565': bitmap(bpp=16, compression=3, masks=(0xF800, 0x07E0, 0x001F)),
    'info_32': bitmap(bpp=32),
    'info_32_abgr_masks': bitmap(bpp=32, compression=6, masks=(0xFF, 0xFF00, 0xFF0000)),
    'v3_16_4444': bitmap(header=56, bpp=16, compression=3, masks=(0x0F00, 0x00F0, 0x000F)),
    'v4_32_masks': bitmap(header=108, bpp=32, compression=3,
                          masks=(0xFF000000, 0xFF0000, 0xFF00)),
    'v5_24': bitmap(header=124, top_down=True),
}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    for sub in ('bmp_reader', 'convert'):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    for i, (name, data) in enumerate(sorted(SEEDS.items())):
        with open(os.path.join(out, 'bmp_reader', name + '.bmp'), 'wb') as f:
            f.write(data)
        # Quality 75 or 50, and a small output size that changes per seed.
        prefix = bytes([74 if i % 2 == 0 else 49, 3 + i % 5, 2 + i % 3])
        with open(os.path.join(out, 'convert', name + '.bin'), 'wb') as f:
            f.write(prefix + data)


if __name__ == '__main__':
    main()
