"""The small photos the desktop checks (check_accessibility.py,
check_speech.py) put in a folder for the program to list and reduce."""
import struct


def write_bmp(path, width, height):
    """A 24-bit bitmap in a colour ramp."""
    row = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(height):
        line = bytearray()
        for x in range(width):
            line += bytes((x * 255 // max(1, width - 1), y * 255 // max(1, height - 1), 128))
        pixels += line + bytes(row - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)
