#!/usr/bin/env bash
# Installs what is missing, builds Tasmira (tools/build.sh) and starts it.
# The program lists the photos of the folder it is started in: FOLDER if
# given, else the folder run.sh is run from. It needs a graphical session.
#   bash tools/run.sh [FOLDER]
set -euo pipefail
if [ $# -gt 1 ]; then
  echo "usage: bash tools/run.sh [FOLDER]" >&2
  exit 2
fi
start=${1:-.}
if [ ! -d "$start" ]; then
  echo "run.sh: $start is not a folder" >&2
  exit 1
fi
start=$(cd "$start" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
bash "$repo/tools/build.sh"
cd "$start"
exec "$repo/build/src/tasmira"
