#!/usr/bin/env bash
# Installs what is missing, builds Tasmira and starts it. The program lists
# the photos of the folder it is started from.
set -euo pipefail
here=$(pwd)
bash "$(dirname "$0")/setup.sh"
cd "$here"
exec "$(cd "$(dirname "$0")/.." && pwd)/build/src/tasmira"
