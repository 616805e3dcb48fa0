"""The pass benchmark's Pillow peer: the same reductions in one process.

Reads a list of jobs, one a line: source, output, width, height, quality,
separated by tabs. Each photo is decoded at full size, turned upright,
resized with LANCZOS and saved as a JPEG. Prints the seconds the jobs took,
the interpreter's start left out.
"""
import sys
import time

from PIL import Image, ImageOps

jobs = [line.rstrip("\n").split("\t") for line in open(sys.argv[1], encoding="utf-8")]
start = time.perf_counter()
for source, output, width, height, quality in jobs:
    with Image.open(source) as im:
        upright = ImageOps.exif_transpose(im).convert("RGB")
        upright.resize((int(width), int(height)), Image.LANCZOS).save(output, quality=int(quality))
print(f"{time.perf_counter() - start:.6f}")
