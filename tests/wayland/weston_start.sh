#!/usr/bin/env bash
# Starts weston's headless compositor for the Wayland tests, on a socket of
# its own in a runtime folder of its own (mode 0700), and returns once it
# takes clients. Without weston, the tests are skipped on a developer's
# machine and fail in CI (CI=true), where tools/setup.sh has installed it.
#   weston_start.sh RUNTIME_FOLDER SOCKET_NAME
set -euo pipefail
runtime=$1
socket=$2
here=$(dirname "$0")
if ! command -v weston >/dev/null; then
  if [ "${CI:-}" = true ]; then
    echo "weston is not installed: tools/setup.sh installs weston and qt6-wayland" >&2
    exit 1
  fi
  echo "weston is not installed: the Wayland tests are skipped (install weston and qt6-wayland)"
  exit 0
fi
# One left running by a run that was cut short.
bash "$here/weston_stop.sh" "$runtime"
mkdir -p "$(dirname "$runtime")"
mkdir -m 0700 "$runtime"
log="$runtime.log"
# Its output goes to the log, not to the test run, which would otherwise
# wait for it to end.
XDG_RUNTIME_DIR="$runtime" setsid weston --backend=headless-backend.so --socket="$socket" \
  --idle-time=0 --width=1024 --height=768 </dev/null >"$log" 2>&1 &
pid=$!
echo "$pid" >"$runtime.pid"
for _ in $(seq 1 200); do
  if [ -S "$runtime/$socket" ]; then
    echo "weston $pid takes clients on $runtime/$socket"
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "weston could not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.05
done
echo "weston did not open its socket within 10 s:" >&2
cat "$log" >&2
exit 1
