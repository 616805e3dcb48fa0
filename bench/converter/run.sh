#!/usr/bin/env bash
# Builds the converter's benchmark (Release, in ./build as tools/build.sh
# makes it, or in $BUILD_DIR) and runs it on the photos of
# ../shared/photos. Extra arguments go to the program, e.g.
#   bash bench/converter/run.sh --runs 7
#   bash bench/converter/run.sh --only ours,pillow
#   bash bench/converter/run.sh --photos DIR
#   bash bench/converter/run.sh --work /dev/shm   (bitmaps and outputs in memory)
# Needs Debian's python3-pil (apt-get install python3-pil): Pillow makes the
# bitmaps and is the peer. ImageMagick (imagemagick) and libvips-tools
# (vips) are timed too where they are installed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${BUILD_DIR:-$repo/build}"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTASMIRA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target converter_bench
exec "$build/bench/converter/converter_bench" "$@"
