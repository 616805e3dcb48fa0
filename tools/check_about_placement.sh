#!/usr/bin/env bash
# Where the About window opens under a real window manager, at scale 2.
#
# A manual check, not part of the test suite. For each screen size it starts
# a virtual X display (Xvfb), the openbox window manager and the program
# scaled by 2 (QT_SCALE_FACTOR=2), then opens the About window three ways: a
# real click on "Aide" (xdotool), the keyboard (Tab to "Aide", Space) and a
# second click while it is shown. Each time it reads the window's frame as
# the window manager drew it (its client area and _NET_FRAME_EXTENTS) and
# fails when the frame does not lie wholly on the screen; it saves a
# screenshot of each (import -window root) in the output folder.
#
#   bash tools/check_about_placement.sh [PROGRAM] [OUTPUT-FOLDER]
#
# Needs Debian's xvfb, openbox, xdotool, x11-utils and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/src/tasmira}")
out=$(realpath -m "${2:-build/about-placement}")
mkdir -p "$out"
for tool in Xvfb openbox xdotool xprop import; do
  command -v "$tool" >/dev/null || { echo "check_about_placement: $tool is missing" >&2; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
# The frame of the About window, "left top width height", on the screen.
about_frame() {
  local id geometry extents
  id=$(xdotool search --name "À propos de TASMIRA" 2>/dev/null | tail -1) || return 1
  [ -n "$id" ] || return 1
  extents=$(xprop -id "$id" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
  [ -n "$extents" ] || extents=0,0,0,0
  IFS=, read -r fl fr ft fb <<<"$extents"
  # The client area's place as the X server has it (xdotool's own adds the
  # frame to it under a reparenting window manager).
  info=$(xwininfo -id "$id")
  X=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  Y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  WIDTH=$(sed -n 's/.*Width: *//p' <<<"$info")
  HEIGHT=$(sed -n 's/.*Height: *//p' <<<"$info")
  echo "$((X - fl)) $((Y - ft)) $((WIDTH + fl + fr)) $((HEIGHT + ft + fb))"
}

check() {  # NAME SCREEN-WIDTH SCREEN-HEIGHT
  local name=$1 sw=$2 sh=$3 frame left top width height
  sleep 1.5  # the window manager framing and the program placing settle
  frame=$(about_frame) || { echo "FAILED $name: no About window"; failures=$((failures + 1)); return; }
  read -r left top width height <<<"$frame"
  import -window root "$out/$name.png"
  if [ "$height" -gt "$sh" ]; then
    # Taller than the screen: its top, with the title bar, on the screen.
    if [ "$top" -eq 0 ] && [ "$left" -ge 0 ] && [ $((left + width)) -le "$sw" ]; then
      echo "ok     $name: frame at $left,$top, ${width}x$height, taller than ${sw}x$sh: its top on it"
    else
      echo "FAILED $name: frame at $left,$top, ${width}x$height, taller than ${sw}x$sh, top off"
      failures=$((failures + 1))
    fi
  elif [ "$left" -ge 0 ] && [ "$top" -ge 0 ] && [ $((left + width)) -le "$sw" ] &&
     [ $((top + height)) -le "$sh" ]; then
    echo "ok     $name: frame at $left,$top, ${width}x$height on ${sw}x$sh"
  else
    echo "FAILED $name: frame at $left,$top, ${width}x$height off the ${sw}x$sh screen"
    failures=$((failures + 1))
  fi
}

display=71
for screen in 1280x1024 1024x768; do
  sw=${screen%x*}
  sh=${screen#*x}
  display=$((display + 1))
  export DISPLAY=:$display
  Xvfb "$DISPLAY" -screen 0 "${screen}x24" -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  HOME=$work openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  mkdir -p "$work/photos"
  (cd "$work/photos" && QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 XDG_CACHE_HOME=$work/cache \
     exec "$program") >/dev/null 2>&1 &
  app=$!
  pids+=("$app")
  main=""
  for _ in $(seq 100); do
    main=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -1) && [ -n "$main" ] && break
    sleep 0.1
  done
  [ -n "$main" ] || { echo "FAILED $screen: no main window"; failures=$((failures + 1)); continue; }
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$main")"
  # "Aide": 600 x 240 twips from the window's corner, 855 x 255 twips
  # large; its centre at (68, 24) pixels, doubled by the scale.
  aide_x=$((X + 136))
  aide_y=$((Y + 48))

  xdotool mousemove --sync "$aide_x" "$aide_y" click 1
  check "$screen-click" "$sw" "$sh"
  xdotool mousemove --sync "$aide_x" "$aide_y" click 1
  check "$screen-second-click" "$sw" "$sh"
  xdotool key Escape
  sleep 0.5
  xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
  # The clicks gave "Aide" the focus: Space on it.
  xdotool key space
  check "$screen-keyboard" "$sw" "$sh"
  xdotool key Escape
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
done
echo "check_about_placement: screenshots in $out"
[ "$failures" -eq 0 ]
