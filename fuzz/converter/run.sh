#!/usr/bin/env bash
# Builds the converter's fuzz targets with clang and runs one for a bounded
# time on one core:
#   bash fuzz/converter/run.sh TARGET SECONDS [libFuzzer options...]
# TARGET is bmp_reader (the bitmap reader on any bytes) or convert (the entry
# point BMP2JPGAvecRedim, file to file). The corpus grows in
# $FUZZ_WORK/TARGET/corpus (seeded by make_seeds.py on the first run); a
# crash is written to $FUZZ_WORK/TARGET/ as crash-<sha1>, ready to become a
# test case in tests/converter. Needs clang-14 and libclang-rt-14-dev
# (Debian: apt-get install clang-14 libclang-rt-14-dev).
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 bmp_reader|convert SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target="$1"
seconds="$2"
shift 2
case "$target" in
  bmp_reader | convert) ;;
  *) echo "unknown target: $target (bmp_reader or convert)" >&2; exit 2 ;;
esac
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${FUZZ_BUILD_DIR:-$repo/build-fuzz/all}"
work="${FUZZ_WORK:-$repo/build-fuzz/converter}/$target"

CC=clang-14 CXX=clang++-14 cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTASMIRA_BUILD_FUZZ=ON -DTASMIRA_BUILD_TESTS=OFF -DTASMIRA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target "converter_fuzz_$target"

mkdir -p "$work/corpus"
if [ -z "$(ls -A "$work/corpus")" ]; then
  seeds="$(mktemp -d)"
  python3 "$here/make_seeds.py" "$seeds"
  cp "$seeds/$target"/* "$work/corpus/"
  rm -rf "$seeds"
fi
cd "$work"
# The convert target writes two files per input: on a memory file system
# the flush before each rename costs nothing.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
# One job on one core; inputs up to 4 KB (a run-length file that small can
# still claim half a million pixels); 2 GB at most per input.
exec "$build/fuzz/converter/converter_fuzz_$target" -max_total_time="$seconds" -max_len=4096 \
  -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 "$@" "$work/corpus"
