#!/usr/bin/env bash
# Builds the converter's benchmark (Release, in ./build as tools/build.sh
# makes it, or in $BUILD_DIR) and runs it on the photos of
# ../shared/photos. Extra arguments go to the program, e.g.
#   bash bench/converter/run.sh --runs 7
#   bash bench/converter/run.sh --only ours,pillow
#   bash bench/converter/run.sh --photos DIR
#   bash bench/converter/run.sh --work /dev/shm   (bitmaps and outputs in memory)
#   bash bench/converter/run.sh --no-butteraugli --qualities 40,50,60,70,80,90
# Needs Debian's python3-pil (apt-get install python3-pil): Pillow makes the
# bitmaps and is the peer. ImageMagick (imagemagick) and libvips-tools
# (vips) are timed too where they are installed. The comparison at equal
# quality scores with butteraugli (Debian's butteraugli) and compares with
# cjpeg (libjpeg-turbo-progs), and with mozjpeg through sharp, which is
# installed with npm into the build folder where npm is found.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${BUILD_DIR:-$repo/build}"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTASMIRA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target converter_bench
sharp=()
if command -v npm >/dev/null; then
  folder="$build/bench/converter/sharp"
  mkdir -p "$folder"
  if [ -d "$folder/node_modules/sharp" ] ||
      (cd "$folder" && npm install --no-audit --no-fund sharp >/dev/null); then
    sharp=(--sharp "$folder")
  else
    echo "npm could not install sharp: mozjpeg left out" >&2
  fi
else
  echo "npm not found: mozjpeg left out of the comparison" >&2
fi
exec "$build/bench/converter/converter_bench" "${sharp[@]}" "$@"
