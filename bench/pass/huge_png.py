"""Writes a PNG of WIDTH x HEIGHT RGB pixels (by default 16000 x 15000, 240
megapixels, near the largest picture the program takes) to PATH, a pattern
of colours, row by row: the script never holds the picture, only one row,
and needs nothing beyond Python's own modules.

    python3 bench/pass/huge_png.py PATH [WIDTH HEIGHT]
"""
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    path = sys.argv[1]
    width, height = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (16000, 15000)
    # A tile of the pattern, repeated along each row and shifted from row to
    # row: the file holds a few megabytes.
    period = 251
    tile = bytearray()
    for x in range(period):
        tile += bytes(((x * 255) // period, (x * 7) % 256, (x * 13) % 256))
    base = tile * (width // period + 2)
    compressor = zlib.compressobj(1)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        pending = bytearray()
        for y in range(height):
            shift = (y % period) * 3
            row = bytearray(base[shift:shift + width * 3])
            row[0:3] = bytes(((y * 255) // height,) * 3)  # the first pixel: a vertical gradient
            pending += b"\x00" + row
            if len(pending) > (8 << 20):
                out.write(chunk(b"IDAT", compressor.compress(bytes(pending))))
                pending.clear()
        out.write(chunk(b"IDAT", compressor.compress(bytes(pending)) + compressor.flush()))
        out.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    main()
