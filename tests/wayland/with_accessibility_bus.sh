#!/usr/bin/env bash
# Runs a command in a D-Bus session of its own in which the accessibility
# bus of at-spi2-core is already up, as on a desktop where a screen reader
# may listen: Qt's bridge to it then comes up as the program starts.
#   with_accessibility_bus.sh COMMAND [ARGUMENT...]
set -euo pipefail
# Without D-Bus the test program decides alone: it skips where weston is
# missing as well (outside CI), and fails otherwise.
if ! command -v dbus-run-session >/dev/null; then
  exec "$@"
fi
if [ "${TASMIRA_IN_OWN_SESSION:-}" != 1 ]; then
  TASMIRA_IN_OWN_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi
# Asking the bus for its address starts it. Where at-spi2-core is missing
# (a package build installs only what it must), the test program decides
# as above; in CI that is a failure.
if ! dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress >/dev/null; then
  if [ "${CI:-}" = true ]; then
    echo "the accessibility bus of at-spi2-core could not be started" >&2
    exit 1
  fi
fi
exec "$@"
