#!/usr/bin/env bash
# The editor's layout changes on a virtual X display (Xvfb, input from xdotool): after each change the
# screen must be the screen of a fresh start in the same state, pixel for pixel, with the pointer
# resting on the grey of the image view. The steps: the right column scrolled down and back up; each
# visible section of the right column and the Navigator collapsed and opened again; the bottom bar
# closed and opened again; the window resized to 1500 x 900 and back. Collapsed sections and a closed
# bar are kept in the settings, so the editor is also started again in those states and its first
# screen compared with the one the change left. Then, on a photo larger than the view, refine skin mask
# entered (its link, or M) and left (Cancel, or Escape) at fit and at 1:1, with the pointer off the
# image window: leaving gives back the screen before, and the refine screen is that of a fresh start
# entering it at the same zoom. Last, at 144 DPI, the column scrolled down and back up, and two
# snapshots taken (compared with the screen after a resize and back).
#
#   tools/editor_layout_stage.sh [artefact folder]     (default: $BUILD_DIR/editor-layout)
#
# BUILD_DIR (default build), PHOTO (default testdata/astronaut.png) and LARGE_PHOTO (default
# testdata/grace_hopper_large.jpg, larger than the view at 1:1) may be set. Exits 77 (skipped) when
# Xvfb, xdotool or xwd is missing; tools/setup.sh installs them. EDITOR_WM=openbox or xfwm4 runs it under
# that window manager.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-build}
OUT=$(realpath -m "${1:-$BUILD_DIR/editor-layout}")
PHOTO=$(realpath "${PHOTO:-testdata/astronaut.png}")
LARGE_PHOTO=$(realpath "${LARGE_PHOTO:-testdata/grace_hopper_large.jpg}")
PROGRAM=$(realpath "$BUILD_DIR/bin/Lumiderma")

# shellcheck source=tools/editor_display.sh
. "$ROOT/tools/editor_display.sh"
editor_on_display "editor layout stage" 1920x1080x24 "$0" "$@"
editor_work_folders "$OUT"
editor_window_manager "editor layout stage" "$OUT"
editor=
window=

fail() {
  echo "editor layout stage: $*" >&2
  shot failure || true
  pictures
  exit 1
}
# Screenshots are kept as X window dumps while the stage runs and written as PNG at its end.
shot() {
  # Nothing moves under a resting pointer: wait until two screens in a row are the same.
  local previous="" sum
  for _ in $(seq 1 40); do
    xwd -root -silent >"$WORK/$1.xwd"
    sum=$(md5sum <"$WORK/$1.xwd")
    [ "$sum" = "$previous" ] && break
    previous=$sum
    sleep 0.2
  done
  echo "$sum" >"$WORK/$1.sum"
}
pictures() {
  /usr/bin/python3 - "$WORK" "$OUT" "$ROOT/tools" <<'PY'
import glob, os, sys
sys.path.insert(0, sys.argv[3])
from xwd2png import read_xwd, write_png
for dump in sorted(glob.glob(os.path.join(sys.argv[1], "*.xwd"))):
    write_png(os.path.join(sys.argv[2], os.path.basename(dump)[:-4] + ".png"), read_xwd(dump))
PY
}
rest() { xdotool mousemove 1500 870; }
# Off the image window: the empty part of the toolbar.
rest_off() { xdotool mousemove 1000 74; }
# Fails unless two screenshots are the same pixels; names where they differ.
same() {
  if cmp -s "$WORK/$1.sum" "$WORK/$2.sum"; then
    echo "$3: the same screen as $1"
    return 0
  fi
  /usr/bin/python3 - "$WORK/$1.xwd" "$WORK/$2.xwd" "$ROOT/tools" <<'PY' || true
import sys
import numpy as np
sys.path.insert(0, sys.argv[3])
from xwd2png import read_xwd
a, b = (read_xwd(p).astype(int) for p in sys.argv[1:3])
if a.shape != b.shape:
    sys.exit("sizes differ")
d = np.abs(a - b).reshape(a.shape[0], a.shape[1], -1).sum(axis=2) > 0
ys, xs = np.nonzero(d)
print(f"{int(d.sum())} pixels differ within x {xs.min()}..{xs.max()}, y {ys.min()}..{ys.max()}")
PY
  fail "$3: the screen differs from $1"
}
# start_editor [photo]: the editor on PHOTO (or the photo given), once the photo is open.
start_editor() {
  local photo=${1:-$PHOTO}
  "$PROGRAM" "$photo" &
  editor=$!
  local end=$((SECONDS + 120))
  until window=$(xdotool search --name "$(basename "$photo")" 2>/dev/null | head -1) && [ -n "$window" ]; do
    [ $SECONDS -lt $end ] || fail "the photo did not open"
    sleep 0.5
  done
  rest
  sleep 2
}
stop_editor() {
  kill -TERM "$editor"
  local status=0
  wait "$editor" || status=$?
  [ "$status" -eq 0 ] || fail "the editor ended with $status"
}
click_at() {
  xdotool mousemove "$1" "$2" click 1
  rest
}
click_off() {
  xdotool mousemove "$1" "$2" click 1
  rest_off
}

start_editor
eval "$(xdotool getwindowgeometry --shell "$window")"
if [ "$WIDTH" -ne 1920 ] || [ "$HEIGHT" -ne 1080 ]; then
  fail "the editor window is ${WIDTH}x$HEIGHT, not maximised"
fi
shot 00-start

# The right column: eight notches down, then back up.
COLUMN_X=1754 COLUMN_Y=660
xdotool mousemove "$COLUMN_X" "$COLUMN_Y"
for _ in $(seq 1 8); do xdotool click 5; done
rest
shot 01-scrolled-down
xdotool mousemove "$COLUMN_X" "$COLUMN_Y"
for _ in $(seq 1 8); do xdotool click 4; done
rest
shot 02-scrolled-back
same 00-start 02-scrolled-back "column scrolled down and back up"

# Each section title (the three the 1080-pixel screen shows, and the Navigator) collapsed and opened.
n=3
for title in "1820 145 skin-mask" "1820 525 skin-details" "1820 820 skin-imperfections" "46 111 navigator"; do
  read -r x y name <<<"$title"
  set -- "$x" "$y" "$name"
  click_at "$1" "$2"
  shot "$(printf %02d $n)-$3-collapsed"
  click_at "$1" "$2"
  shot "$(printf %02d $((n + 1)))-$3-opened"
  same 00-start "$(printf %02d $((n + 1)))-$3-opened" "$3 collapsed and opened"
  n=$((n + 2))
done

# The bottom bar closed and opened.
BAR_X=959 BAR_Y=1069
click_at "$BAR_X" "$BAR_Y"
shot 11-bottom-closed
click_at "$BAR_X" "$BAR_Y"
shot 12-bottom-opened
same 00-start 12-bottom-opened "bottom bar closed and opened"

# The window at 1500 x 900 and back.
xdotool windowsize "$window" 1500 900
rest
shot 13-resized
xdotool windowsize "$window" 1920 1080
rest
shot 14-resized-back
same 00-start 14-resized-back "window resized to 1500 x 900 and back"

# States kept in the settings: the Navigator and the skin mask section collapsed, the bottom bar
# closed; the screen they leave is the first screen of the next start.
click_at 46 111
click_at 1820 145
click_at "$BAR_X" "$BAR_Y"
shot 15-collapsed-and-closed
stop_editor
start_editor
shot 16-started-collapsed-and-closed
same 15-collapsed-and-closed 16-started-collapsed-and-closed "a fresh start with the sections collapsed and the bar closed"
stop_editor

# Refine skin mask on the larger photo, from settings of their own. The pointer rests off the image
# window, where the brush would follow it.
export XDG_DATA_HOME="$WORK/data-refine"
REFINE_X=1676 REFINE_Y=489 CANCEL_X=1855 CANCEL_Y=368 FIT_X=1086 ONE_X=1154 ZOOM_Y=923
# refine_round_trip <number> <name> <zoom>: shots N-name, N+1-refine-name (entered by its link) and
# N+2-refine-name-left (left by Cancel, the pointer on it as the panel goes); the first and last agree.
refine_round_trip() {
  shot "$1-$2"
  click_off "$REFINE_X" "$REFINE_Y"
  shot "$(($1 + 1))-refine-$2"
  click_off "$CANCEL_X" "$CANCEL_Y"
  shot "$(($1 + 2))-refine-$2-left"
  same "$1-$2" "$(($1 + 2))-refine-$2-left" "refine entered and left at $3"
}
start_editor "$LARGE_PHOTO"
rest_off
refine_round_trip 17 fit fit
click_off "$ONE_X" "$ZOOM_Y"
refine_round_trip 20 one 1:1
stop_editor
# A fresh start entering refine at 1:1 (by M, left by Escape), then at fit after that round trip.
start_editor "$LARGE_PHOTO"
click_off "$ONE_X" "$ZOOM_Y"
xdotool key m
shot 23-fresh-refine-one
same 21-refine-one 23-fresh-refine-one "refine at 1:1 after a round trip at fit"
xdotool key Escape
shot 24-one-left
same 20-one 24-one-left "refine entered by M and left by Escape at 1:1"
click_off "$FIT_X" "$ZOOM_Y"
click_off "$REFINE_X" "$REFINE_Y"
shot 25-refine-fit-again
same 18-refine-fit 25-refine-fit-again "refine at fit after a round trip at 1:1"
stop_editor

# At 144 DPI, from settings of its own: the right column scrolled down and back up.
export LUMIDERMA_DPI=144 XDG_DATA_HOME="$WORK/data-144"
start_editor
shot 26-start-144dpi
xdotool mousemove "$COLUMN_X" "$COLUMN_Y"
for _ in $(seq 1 8); do xdotool click 5; done
rest
shot 27-scrolled-down-144dpi
xdotool mousemove "$COLUMN_X" "$COLUMN_Y"
for _ in $(seq 1 8); do xdotool click 4; done
rest
shot 28-scrolled-back-144dpi
same 26-start-144dpi 28-scrolled-back-144dpi "column scrolled down and back up at 144 DPI"
# Two snapshots taken (N): their rows push the History section down. A resize to 1500 x 900 and back
# lays out and paints everything again, which must change nothing.
xdotool key n
sleep 0.5
xdotool key n
shot 29-snapshots-144dpi
xdotool windowsize "$window" 1500 900
rest
shot 30-resized-144dpi
xdotool windowsize "$window" 1920 1080
rest
shot 31-resized-back-144dpi
same 29-snapshots-144dpi 31-resized-back-144dpi "snapshot rows added at 144 DPI"
stop_editor
pictures
echo "editor layout stage passed; screenshots in $OUT"
