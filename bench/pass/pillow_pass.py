"""The pass benchmark's Pillow peer: the same reductions in one process.

Reads a list of jobs, one a line: source, output, width, height, quality,
separated by tabs. Each photo is decoded at full size, turned upright,
resized with LANCZOS and saved as a JPEG. With --draft, a JPEG is first
decoded at the smallest reduced scale that still holds the target size
(Pillow's `draft`). Prints the seconds the jobs took, the interpreter's
start left out.
"""
import sys
import time

from PIL import Image, ImageOps

jobs = [line.rstrip("\n").split("\t") for line in open(sys.argv[1], encoding="utf-8")]
draft = "--draft" in sys.argv[2:]
start = time.perf_counter()
for source, output, width, height, quality in jobs:
    with Image.open(source) as im:
        if draft:
            # The target's sides as the file stores them.
            turned = im.getexif().get(0x0112, 1) in (5, 6, 7, 8)
            size = (int(height), int(width)) if turned else (int(width), int(height))
            im.draft("RGB", size)
        upright = ImageOps.exif_transpose(im).convert("RGB")
        upright.resize((int(width), int(height)), Image.LANCZOS).save(output, quality=int(quality))
print(f"{time.perf_counter() - start:.6f}")
