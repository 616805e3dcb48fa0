#!/usr/bin/env bash
# Installs what is missing, checks that the sources follow their
# .clang-format (tools/check_format.sh), builds Tasmira with its tests and benchmarks in
# ./build (GCC) and runs the whole test suite, then checks what the Orca
# screen reader says (tools/check_speech.py), then builds the Debian source
# package and the package from debian/ and checks them
# (tools/check_package.sh); then builds the test suite again with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer in ./build-asan and runs
# it there too, and builds the fuzz targets and runs each for a few
# seconds (build-fuzz). All must pass, and neither compiler may
# warn. Window tests use Qt's offscreen platform: no display is needed.
# build/ is configured with the same flags as tools/build.sh, so that a
# build made by run.sh is reused. CMAKE_BUILD_PARALLEL_LEVEL, when set, is
# the number of compilations and of tests run at once (default: one per core).
# The screen reader's check starts a virtual display of its own.
#
#   bash tools/test.sh                  everything (what CI runs)
#   bash tools/test.sh --no-sanitizers  the ordinary build and its tests only, quicker
set -euo pipefail
sanitizers=1
for arg in "$@"; do
  case "$arg" in
    --no-sanitizers) sanitizers=0 ;;
    *) echo "usage: bash tools/test.sh [--no-sanitizers]" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
bash tools/setup.sh
bash tools/check_format.sh  # every C and C++ source follows its .clang-format
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTASMIRA_BUILD_TESTS=ON -DTASMIRA_BUILD_BENCH=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build -j"$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j"$jobs" --no-tests=error
/usr/bin/python3 tools/check_speech.py --program build/src/tasmira  # what the real Orca says of the window
echo "== the Debian package"
bash tools/check_package.sh

if [ "$sanitizers" = 1 ]; then
  echo "== the test suite with clang, AddressSanitizer and UndefinedBehaviorSanitizer (build-asan)"
  # A folder made with another compiler starts afresh: CMake would drop its
  # settings, the sanitizers among them, on the change of compiler.
  if [ -f build-asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++-14$' build-asan/CMakeCache.txt; then
    rm -rf build-asan
  fi
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DTASMIRA_SANITIZE=ON -DTASMIRA_BUILD_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
  cmake --build build-asan -j"$jobs"
  LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp" \
    QT_QPA_PLATFORM=offscreen ctest --test-dir build-asan --output-on-failure -j"$jobs" --no-tests=error
  echo "== the fuzz targets with clang and the same sanitizers (build-fuzz), each run briefly"
  # Built every time, so that none rots; a short run on their seeds and
  # the findings kept in the repository (about 40 s in all). A report stops
  # the script.
  bash fuzz/loading/run.sh 20
  bash fuzz/converter/run.sh bmp_reader 10
  bash fuzz/converter/run.sh convert 10
fi
