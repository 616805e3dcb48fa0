#!/usr/bin/env bash
# Builds the photo-loading fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a bounded time on one core.
#
#   bash fuzz/loading/run.sh [SECONDS]        (default 60)
#
# Needs clang-14 and libclang-rt-14-dev (Debian). The seed corpus is
# fuzz/loading/seeds/; what the run adds to it stays in build-fuzz/loading/
# corpus. A crash is written to build-fuzz/loading/crashes/: keep it as a
# regression case in fuzz/loading/regressions/ (the test suite replays that
# folder) and mend the cause.
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build-fuzz/loading
for p in clang-14 libclang-rt-14-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends clang-14 libclang-rt-14-dev
    break
  fi
done
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2
mkdir -p "$build/corpus" "$build/crashes"
export QT_QPA_PLATFORM=offscreen
export QT_LOGGING_RULES="*=false"  # the decoders' warnings, by the thousand
# Pictures up to the program's own limit may be claimed: allow the memory
# one such picture takes, no more.
exec "$build/loading_fuzzer" "$build/corpus" "$here/seeds" "$here/regressions" \
  -max_total_time="$seconds" -rss_limit_mb=3072 -malloc_limit_mb=1200 -max_len=65536 \
  -timeout=60 -artifact_prefix="$build/crashes/" -print_final_stats=1
