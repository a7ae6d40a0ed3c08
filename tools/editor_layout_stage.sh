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
  keep failure || true
  pictures
  exit 1
}
# Screens are kept as arrays while the stage runs and written as PNG at its end.
keep() {
  "${WAIT[@]}" grab "$WORK/$1"
}
pictures() {
  "${WAIT[@]}" pictures "$WORK" "$OUT"
}
# resize <width> <height>: the window at that size; a window manager first takes it out of its
# maximised state. maximise: the window back at the screen's size, maximised again under one.
resize() {
  [ -z "${EDITOR_WM:-}" ] || wmctrl -i -r "$window" -b remove,maximized_vert,maximized_horz
  xdotool windowsize "$window" "$1" "$2"
  rest
}
maximise() {
  if [ -n "${EDITOR_WM:-}" ]; then
    wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
  else
    xdotool windowsize "$window" 1920 1080
  fi
  rest
}
rest() { xdotool mousemove 1500 870; }
# Off the image window: the empty part of the toolbar.
rest_off() { xdotool mousemove 1000 74; }
# The history list (box and row height) at 96 DPI, there with the Navigator collapsed, and at 144 DPI:
# its first row shows once the photo is analysed.
HISTORY_96="36 426 263 900 20" HISTORY_COLLAPSED="36 202 263 900 20" HISTORY_144="54 642 393 1000 30"
# start_editor [photo]: the editor on PHOTO (or the photo given), its window found and the history's
# first row (the photo analysed) shown. HISTORY holds the history list's box and row height.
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
  local why
  # shellcheck disable=SC2086
  why=$("${WAIT[@]}" rows $HISTORY 1 "the history's Open row" 2>&1) || fail "$why"
}
stop_editor() {
  kill -TERM "$editor"
  local status=0
  wait "$editor" || status=$?
  [ "$status" -eq 0 ] || fail "the editor ended with $status"
}
# Two presses on one point further apart than the window layer's double-click time are two clicks; a
# press within it would be the second of a double-click.
eval "$("$BUILD_DIR/bin/window_metrics")"
LAST_PRESS=
press_at() {
  local now
  if [ "$LAST_PRESS" = "$1 $2" ]; then
    now=$(date +%s%3N)
    local wait=$((LAST_PRESS_AT + DOUBLE_CLICK_MS + 50 - now))
    [ "$wait" -le 0 ] || sleep "$(printf '%d.%03d' $((wait / 1000)) $((wait % 1000)))"
  fi
  xdotool mousemove "$1" "$2" click 1
  LAST_PRESS="$1 $2"
  LAST_PRESS_AT=$(date +%s%3N)
}
click_at() {
  press_at "$1" "$2"
  rest
}
click_off() {
  press_at "$1" "$2"
  rest_off
}

HISTORY="$HISTORY_96"
start_editor
eval "$(xdotool getwindowgeometry --shell "$window")"
if [ "$WIDTH" -ne 1920 ] || [ "$HEIGHT" -ne 1080 ]; then
  fail "the editor window is ${WIDTH}x$HEIGHT, not maximised"
fi
shot 00-start

# The right column: eight notches down, then back up.
COLUMN_X=1754 COLUMN_Y=660
scroll() {
  xdotool mousemove "$COLUMN_X" "$COLUMN_Y" click --repeat 8 --delay 40 "$1"
  rest
}
scroll 5
changed 01-scrolled-down "the column scrolled down"
scroll 4
back 00-start 02-scrolled-back "column scrolled down and back up"

# Each section title (the three the 1080-pixel screen shows, and the Navigator) collapsed and opened.
n=3
for title in "1820 145 skin-mask" "1820 525 skin-details" "1820 820 skin-imperfections" "46 111 navigator"; do
  read -r x y name <<<"$title"
  click_at "$x" "$y"
  changed "$(printf %02d $n)-$name-collapsed" "$name collapsed"
  click_at "$x" "$y"
  back 00-start "$(printf %02d $((n + 1)))-$name-opened" "$name collapsed and opened"
  n=$((n + 2))
done

# The bottom bar closed and opened.
BAR_X=959 BAR_Y=1069
click_at "$BAR_X" "$BAR_Y"
changed 11-bottom-closed "the bottom bar closed"
click_at "$BAR_X" "$BAR_Y"
back 00-start 12-bottom-opened "bottom bar closed and opened"

# The window at 1500 x 900 and back.
resize 1500 900
changed 13-resized "the resize to 1500 x 900"
maximise
back 00-start 14-resized-back "window resized to 1500 x 900 and back"

# States kept in the settings: the Navigator and the skin mask section collapsed, the bottom bar
# closed; the screen they leave is the first screen of the next start.
click_at 46 111
changed 15-navigator-collapsed "the Navigator collapsed"
click_at 1820 145
changed 15-skin-mask-collapsed "the skin mask section collapsed"
click_at "$BAR_X" "$BAR_Y"
changed 15-collapsed-and-closed "the bottom bar closed"
stop_editor
HISTORY="$HISTORY_COLLAPSED"
start_editor
back 15-collapsed-and-closed 16-started-collapsed-and-closed \
  "a fresh start with the sections collapsed and the bar closed"
stop_editor

# Refine skin mask on the larger photo, from settings of their own. The pointer rests off the image
# window, where the brush would follow it.
export XDG_DATA_HOME="$WORK/data-refine"
HISTORY="$HISTORY_96"
REFINE_X=1676 REFINE_Y=489 CANCEL_X=1855 CANCEL_Y=368 FIT_X=1086 ONE_X=1154 ZOOM_Y=923
# refine_round_trip <number> <name> <zoom>: screens N-name, N+1-refine-name (entered by its link) and
# N+2-refine-name-left (left by Cancel, the pointer on it as the panel goes); the first and last agree.
refine_round_trip() {
  click_off "$REFINE_X" "$REFINE_Y"
  changed "$(($1 + 1))-refine-$2" "refine entered at $3"
  click_off "$CANCEL_X" "$CANCEL_Y"
  back "$1-$2" "$(($1 + 2))-refine-$2-left" "refine entered and left at $3"
}
start_editor "$LARGE_PHOTO"
rest_off
shot 17-fit
refine_round_trip 17 fit fit
click_off "$ONE_X" "$ZOOM_Y"
changed 20-one "the zoom to 1:1"
refine_round_trip 20 one 1:1
stop_editor
# A fresh start entering refine at 1:1 (by M, left by Escape), then at fit after that round trip.
start_editor "$LARGE_PHOTO"
rest_off
shot 22-fresh
click_off "$ONE_X" "$ZOOM_Y"
changed 22-fresh-one "the zoom to 1:1"
xdotool key m
back 21-refine-one 23-fresh-refine-one "refine at 1:1 after a round trip at fit"
xdotool key Escape
back 20-one 24-one-left "refine entered by M and left by Escape at 1:1"
click_off "$FIT_X" "$ZOOM_Y"
changed 24-fit "the zoom to fit"
click_off "$REFINE_X" "$REFINE_Y"
back 18-refine-fit 25-refine-fit-again "refine at fit after a round trip at 1:1"
stop_editor

# At 144 DPI, from settings of its own: the right column scrolled down and back up.
export LUMIDERMA_DPI=144 XDG_DATA_HOME="$WORK/data-144"
HISTORY="$HISTORY_144"
start_editor
shot 26-start-144dpi
scroll 5
changed 27-scrolled-down-144dpi "the column scrolled down at 144 DPI"
scroll 4
back 26-start-144dpi 28-scrolled-back-144dpi "column scrolled down and back up at 144 DPI"
# Two snapshots taken (N), each a row of its own: their rows push the History section down. A resize to
# 1500 x 900 and back lays out and paints everything again, which must change nothing.
xdotool key n
changed 29-snapshot-144dpi "the first snapshot"
xdotool key n
changed 29-snapshots-144dpi "the second snapshot"
resize 1500 900
changed 30-resized-144dpi "the resize to 1500 x 900 at 144 DPI"
maximise
back 29-snapshots-144dpi 31-resized-back-144dpi "snapshot rows added at 144 DPI"
stop_editor
pictures
echo "editor layout stage passed; screenshots in $OUT"
