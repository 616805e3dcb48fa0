#!/usr/bin/env bash
# Installs what the program needs, then builds the program and the
# converter's command-line tool in ./build: what run.sh starts and what
# cpack -G DEB packages. The tests and benchmarks are left to test.sh; a
# build folder that test.sh has already configured keeps them.
#   bash tools/build.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh --program
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTASMIRA_BUILD_TESTS=OFF -DTASMIRA_BUILD_BENCH=OFF
fi
cmake --build build --target tasmira bmp2jpg_tool
