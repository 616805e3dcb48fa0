#!/usr/bin/env bash
# Builds the pass benchmark in the project's build folder (./build, as
# tools/build.sh makes it) and runs it on Qt's offscreen platform:
#   bash bench/long_pass/run.sh [PHOTOS] [PIXMAP_CACHE_KB]
# It makes its own photos (1,000 unless told) in a temporary folder, runs a
# whole-folder pass over them in the main window, checks every output and
# prints the resident memory after 100 and after the last photo.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${BUILD_DIR:-$repo/build}"
# The benchmarks are off in a folder tools/build.sh made: turned on here,
# the folder's other settings kept.
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTASMIRA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target long_pass_bench >/dev/null
QT_QPA_PLATFORM=offscreen exec "$build/bench/long_pass/long_pass_bench" "$@"
