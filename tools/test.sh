#!/usr/bin/env bash
# Installs what is missing, builds Tasmira and runs the whole test suite;
# then builds the test suite again with AddressSanitizer and
# UndefinedBehaviorSanitizer in ./build-asan and runs it there too. Both must
# pass. Window tests use Qt's offscreen platform: no display is needed.
#
#   bash tools/test.sh                  both builds (what CI runs)
#   bash tools/test.sh --no-sanitizers  the ordinary build only, quicker
set -euo pipefail
sanitizers=1
for arg in "$@"; do
  case "$arg" in
    --no-sanitizers) sanitizers=0 ;;
    *) echo "usage: bash tools/test.sh [--no-sanitizers]" >&2; exit 2 ;;
  esac
done
bash "$(dirname "$0")/setup.sh"
cd "$(dirname "$0")/.."
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j2

if [ "$sanitizers" = 1 ]; then
  echo "== the test suite under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan)"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTASMIRA_SANITIZE=ON -DTASMIRA_BUILD_BENCH=OFF
  cmake --build build-asan -j2
  QT_QPA_PLATFORM=offscreen ctest --test-dir build-asan --output-on-failure -j2
fi
