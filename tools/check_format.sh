#!/usr/bin/env bash
# Checks that every C and C++ source of the repository follows the
# .clang-format file nearest to it (clang-format 14, as Debian 12 ships it).
#   bash tools/check_format.sh          lists the files that differ; fails if any
#   bash tools/check_format.sh --fix    rewrites them in place
set -euo pipefail
cd "$(dirname "$0")/.."
fix=0
for arg in "$@"; do
  case "$arg" in
    --fix) fix=1 ;;
    *) echo "usage: bash tools/check_format.sh [--fix]" >&2; exit 2 ;;
  esac
done
format=clang-format-14
command -v "$format" >/dev/null || { echo "check_format.sh: $format is missing (bash tools/setup.sh installs it)" >&2; exit 1; }
mapfile -t files < <(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp')
if [ "$fix" = 1 ]; then
  "$format" -i --style=file "${files[@]}"
  exit 0
fi
differ=()
for f in "${files[@]}"; do
  if ! "$format" --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then differ+=("$f"); fi
done
if [ ${#differ[@]} -gt 0 ]; then
  echo "These files differ from their .clang-format (bash tools/check_format.sh --fix rewrites them):" >&2
  printf '  %s\n' "${differ[@]}" >&2
  exit 1
fi
echo "check_format.sh: ${#files[@]} sources follow their .clang-format"
