#!/usr/bin/env bash
# Stops the compositor that weston_start.sh started for this runtime folder
# and removes the folder.
#   weston_stop.sh RUNTIME_FOLDER
set -euo pipefail
runtime=$1
if [ -f "$runtime.pid" ]; then
  pid=$(cat "$runtime.pid")
  # Only our weston: the number may have been given to another process since.
  if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = weston ]; then
    kill "$pid"
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    if kill -0 "$pid" 2>/dev/null; then
      echo "weston $pid did not stop within 5 s" >&2
      exit 1
    fi
  fi
  rm -f "$runtime.pid"
fi
rm -rf "$runtime"
