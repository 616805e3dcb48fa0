"""The pass benchmark's yardstick: each photo decoded whole, turned upright
and resized by Pillow's LANCZOS to its target size, written as a 24-bit
bitmap (no loss) for the bench to measure every tool's output against.

Reads the same list of jobs as pillow_pass.py: source, output, width,
height, quality, separated by tabs; writes each reference to the output
path with ".bmp" in place of its ending.
"""
import os
import sys

from PIL import Image, ImageOps

for line in open(sys.argv[1], encoding="utf-8"):
    source, output, width, height, _quality = line.rstrip("\n").split("\t")
    with Image.open(source) as im:
        upright = ImageOps.exif_transpose(im).convert("RGB")
        reduced = upright.resize((int(width), int(height)), Image.LANCZOS)
        reduced.save(os.path.splitext(output)[0] + ".bmp")
