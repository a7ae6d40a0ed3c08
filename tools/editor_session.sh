#!/usr/bin/env bash
# The editor's scripted session on a virtual X display (Xvfb, input from xdotool), with screenshots kept
# as artefacts: `Lumiderma photo` opens and analyses the photo; a second `Lumiderma other` hands its
# command line to the running editor and ends with 0, and the editor opens that photo; dragging the
# skin-details amount changes the image, Ctrl+Z brings the image back and Ctrl+Y the change; Save as
# writes a 16-bit TIFF in Adobe RGB through the save options (their keys seeded in the settings) and the
# file dialog, and the file is measured (size, bit depth, profile, fine detail smoothed on the face and
# kept on the background); the toolbar's Batch button opens the batch dialog and Escape closes it;
# Ctrl+W closes the document; the termination signal closes the editor, which
# ends with 0 and leaves whole settings.
#
#   tools/editor_session.sh [artefact folder]     (default: $BUILD_DIR/editor-session)
#
# BUILD_DIR (default build), PHOTO and OTHER (default: two portraits of testdata/) may be set. Exits 77
# (skipped) when Xvfb, xdotool or xwd is missing; tools/setup.sh installs them.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-build}
OUT=$(realpath -m "${1:-$BUILD_DIR/editor-session}")
PHOTO=$(realpath "${PHOTO:-testdata/grace_hopper.jpg}")
OTHER=$(realpath "${OTHER:-testdata/astronaut_warm.jpg}")
PROGRAM=$(realpath "$BUILD_DIR/bin/Lumiderma")

# shellcheck source=tools/editor_display.sh
. "$ROOT/tools/editor_display.sh"
editor_on_display "editor session" 1280x800x24 "$0" "$@"
editor_work_folders "$OUT"
# The save options the session's Save as starts from.
mkdir -p "$XDG_DATA_HOME/Lumiderma"
cat >"$XDG_DATA_HOME/Lumiderma/settings.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8" ?>
<settings><save_format>tiff</save_format><save_compression>none</save_compression><save_bit_depth>16</save_bit_depth><save_color_space>Adobe RGB (1998)</save_color_space></settings>
XML

fail() { echo "editor session: $*" >&2; "${WAIT[@]}" grab "$WORK/failure" || true; exit 1; }
# Each screen waited for is written at once as OUT/NAME.png.
export SCREENS_AS_PNG=$OUT
# The history list of the 1280 x 800 layout (box and row height): its first row shows once the photo is
# analysed.
HISTORY="36 426 263 660 20"
analysed() {
  local why
  # shellcheck disable=SC2086
  why=$("${WAIT[@]}" rows $HISTORY 1 "the history's Open row of $1" 2>&1) || fail "$why"
}
# Waits (up to $2 seconds) until a window's title holds $1.
wait_title() {
  local end=$((SECONDS + $2))
  while [ $SECONDS -lt $end ]; do
    if xdotool search --name "$1" >/dev/null 2>&1; then return 0; fi
    sleep 0.5
  done
  return 1
}

"$PROGRAM" "$PHOTO" &
editor=$!
wait_title "$(basename "$PHOTO")" 300 || fail "the photo did not open"
analysed "$(basename "$PHOTO")"
shot 01-photo-open

"$PROGRAM" "$OTHER" || fail "the second start ended with $?"
echo "second start handed its command line over and ended with 0"
wait_title "$(basename "$OTHER")" 300 || fail "the handed-over photo did not open"
changed 02-handed-over "the handed-over photo"
analysed "$(basename "$OTHER")"
shot 02-handed-over

window=$(xdotool search --name "$(basename "$OTHER")" | head -1)
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
# The editor fills the 1280 x 800 screen; the points below are screen pixels of that layout.
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" -eq 1280 ] && [ "$HEIGHT" -eq 800 ] || fail "the editor window is ${WIDTH}x$HEIGHT, not maximised"
FACE="550 185 640 250"
check() { /usr/bin/python3 "$ROOT/tools/editor_session_check.py" "$@"; }
# The skin-details amount's slider: its knob at 0, dragged to the right.
xdotool mousemove 1074 577 mousedown 1 mousemove 1100 577 mousemove 1130 577 mousemove 1160 577 mouseup 1
changed 04-skin-details "the skin-details amount"
check differ "$OUT/02-handed-over.png" "$OUT/04-skin-details.png" $FACE || fail "skin details changed nothing"
xdotool key --window "$window" ctrl+z
changed 05-undone "undo"
check same "$OUT/02-handed-over.png" "$OUT/05-undone.png" $FACE || fail "undo did not bring the image back"
xdotool key --window "$window" ctrl+y
changed 06-redone "redo"
check same "$OUT/04-skin-details.png" "$OUT/06-redone.png" $FACE || fail "redo did not bring the change back"

# Save as: the save options (Enter: Save), then the file dialog with the path typed.
SAVED="$WORK/saved.tif"
# Typed through the X test extension: a key sent to a window (--window) can leave xdotool's own
# keyboard mapping changed for the next key it types.
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key ctrl+shift+s
changed 07-save-options "the save options"
xdotool key Return
changed 08-file-dialog "the file dialog"
xdotool type --delay 20 "$SAVED"
changed 08-save-file "the typed path"
xdotool key Return
# Written once its size holds for a second.
last=-1
for _ in $(seq 1 120); do
  size=$(stat -c %s "$SAVED" 2>/dev/null || echo 0)
  [ "$size" -gt 0 ] && [ "$size" -eq "$last" ] && break
  last=$size
  sleep 1
done
[ -s "$SAVED" ] || fail "Save as wrote no file"
shot 09-saved
check saved "$SAVED" "$OTHER" 290,150,410,200 460,20,540,120 || fail "the saved photo is not the retouched one"
exiftool -s3 -ProfileDescription "$SAVED" | grep -q "Adobe RGB" || fail "the saved photo is not in Adobe RGB"

# The batch dialog from the toolbar's Batch button; Escape closes it.
xdotool mousemove 354 74 click 1
for _ in $(seq 1 60); do
  xdotool search --name "^Batch$" >/dev/null 2>&1 && break
  sleep 0.5
done
xdotool search --name "^Batch$" >/dev/null 2>&1 || fail "the Batch button opened no batch dialog"
changed 10-batch "the batch dialog"
xdotool key Escape
for _ in $(seq 1 40); do
  xdotool search --name "^Batch$" >/dev/null 2>&1 || break
  sleep 0.25
done
xdotool search --name "^Batch$" >/dev/null 2>&1 && fail "Escape did not close the batch dialog"
xdotool key --window "$window" ctrl+w
for _ in $(seq 1 40); do
  if ! xdotool search --name "$(basename "$OTHER")" >/dev/null 2>&1; then break; fi
  sleep 0.25
done
xdotool search --name "$(basename "$OTHER")" >/dev/null 2>&1 && fail "Ctrl+W did not close the document"
shot 11-document-closed

kill -TERM "$editor"
status=0
wait "$editor" || status=$?
[ "$status" -eq 0 ] || fail "the editor ended with $status"
/usr/bin/python3 - "$XDG_DATA_HOME/Lumiderma/settings.xml" <<'PY' || fail "the settings file is not whole"
import sys, xml.etree.ElementTree as et
root = et.parse(sys.argv[1]).getroot()
assert root.tag == "settings" and root.find("mainwnd_rect") is not None
PY
echo "editor session passed; screenshots in $OUT"
