#!/usr/bin/env bash
# Installs the build into a temporary prefix, starts the installed program
# on a virtual display from a folder of photos elsewhere, reduces one photo
# with real clicks, and checks that the program wrote the reduced photo and
# nothing under its prefix.
#   bash tools/check_installed_run.sh [BUILD_DIR] [PHOTO]
# BUILD_DIR defaults to build/; without PHOTO it makes a JPEG of its own
# with the installed converter tool. Needs xvfb and xdotool
# (apt-get install xvfb xauth xdotool).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
photo=${2:-}
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "check_installed_run.sh needs $tool (apt-get install xvfb xauth xdotool)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
mkdir -p "$work/photos" "$work/home"
cmake --install "$build" --prefix "$prefix" >/dev/null
if [ -n "$photo" ]; then
  cp "$photo" "$work/photos/photo.jpg"
else
  # A 1200 x 900 bitmap made here, turned into a JPEG by the installed tool.
  python3 - "$work/photo.bmp" <<'EOF'
import struct, sys
w, h = 1200, 900
row = bytearray()
for x in range(w):
    row += bytes((x * 255 // w, 128, 255 - x * 255 // w))
row += b"\0" * ((4 - len(row) % 4) % 4)
data = bytes(row) * h
head = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
open(sys.argv[1], "wb").write(head + info + data)
EOF
  "$prefix/bin/bmp2jpg" "$work/photo.bmp" "$work/photos/photo.jpg" 90 1200 900 >/dev/null
fi

listing() { (cd "$prefix" && find . -printf '%p %s %T@\n' | sort); }
before=$(listing)

# The run: a user's home of its own, started from the photos' folder.
cat >"$work/session.sh" <<EOF
set -eu
cd "$work/photos"
HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" "$prefix/bin/tasmira" &
pid=\$!
win=""
for _ in \$(seq 100); do
  win=\$(xdotool search --sync --onlyvisible --pid \$pid 2>/dev/null | head -n 1) && [ -n "\$win" ] && break
  sleep 0.1
done
[ -n "\$win" ] || { echo "no window"; kill \$pid; exit 1; }
eval "\$(xdotool getwindowgeometry --shell \$win)"
# The first entry of the file list, then Reduce (window pixels).
xdotool mousemove \$((X + 80)) \$((Y + 272)) click 1
sleep 2
xdotool mousemove \$((X + 284)) \$((Y + 404)) click 1
for _ in \$(seq 200); do
  [ -f "$work/photos/Tasmira/Tasmira 1.jpg" ] && break
  sleep 0.1
done
sleep 1
kill \$pid
wait \$pid || true
EOF
xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/session.sh"

status=0
if [ -f "$work/photos/Tasmira/Tasmira 1.jpg" ]; then
  echo "reduced: Tasmira/Tasmira 1.jpg, $(stat -c %s "$work/photos/Tasmira/Tasmira 1.jpg") bytes"
else
  echo "FAILED: the installed program wrote no reduced photo"
  status=1
fi
after=$(listing)
if [ "$before" = "$after" ]; then
  echo "the prefix is as installed: nothing written under it"
else
  echo "FAILED: the run changed the prefix:"
  diff <(echo "$before") <(echo "$after") | grep '^[<>]' || true
  status=1
fi
echo "written in the user's cache: $(cd "$work/home" && find . -type f | tr '\n' ' ')"
exit $status
