#!/usr/bin/env bash
# Installs what the program needs, then builds the program and the
# converter's command-line tool in ./build: what run.sh starts. The tests
# and benchmarks are left to test.sh, which configures ./build with the same
# compiler flags (warnings are errors) and so reuses what is built here; a
# build folder that test.sh has already configured keeps them.
# CMAKE_BUILD_PARALLEL_LEVEL, when set, is the number of compilations run at
# once (default: one per core).
#   bash tools/build.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh --program
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTASMIRA_BUILD_TESTS=OFF -DTASMIRA_BUILD_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
fi
cmake --build build -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target tasmira bmp2jpg_tool
