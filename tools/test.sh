#!/usr/bin/env bash
# Installs what is missing, builds Tasmira and runs the whole test suite.
# Window tests use Qt's offscreen platform: no display is needed.
set -euo pipefail
bash "$(dirname "$0")/setup.sh"
cd "$(dirname "$0")/.."
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j2
