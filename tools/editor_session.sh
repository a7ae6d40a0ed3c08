#!/usr/bin/env bash
# The editor's scripted session on a virtual X display (Xvfb, input from xdotool), with screenshots kept
# as artefacts: `Lumiderma photo` opens and retouches the photo; a second `Lumiderma other` hands its
# command line to the running editor and ends with 0, and the editor opens that photo; Ctrl+W closes the
# document; the termination signal closes the editor, which ends with 0 and leaves whole settings.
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

for tool in xvfb-run Xvfb xdotool xwd xauth; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "editor session skipped: $tool is not installed (tools/setup.sh installs it)"
    exit 77
  fi
done

if [ -z "${LM_SESSION_ON_DISPLAY:-}" ]; then
  export LM_SESSION_ON_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" "$@"
fi

mkdir -p "$OUT"
rm -f "$OUT"/*.png
WORK=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK"' EXIT
mkdir -m 700 "$WORK/run"
export XDG_DATA_HOME="$WORK/data" LUMIDERMA_RUNTIME_DIR="$WORK/run"

fail() { echo "editor session: $*" >&2; shot failure || true; exit 1; }
shot() {
  xwd -root -silent >"$WORK/$1.xwd"
  /usr/bin/python3 "$ROOT/tools/xwd2png.py" "$WORK/$1.xwd" "$OUT/$1.png"
  echo "screenshot $OUT/$1.png"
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
sleep 2
shot 01-photo-open

"$PROGRAM" "$OTHER" || fail "the second start ended with $?"
echo "second start handed its command line over and ended with 0"
wait_title "$(basename "$OTHER")" 300 || fail "the handed-over photo did not open"
sleep 2
shot 02-handed-over

window=$(xdotool search --name "$(basename "$OTHER")" | head -1)
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --window "$window" ctrl+w
for _ in $(seq 1 40); do
  if ! xdotool search --name "$(basename "$OTHER")" >/dev/null 2>&1; then break; fi
  sleep 0.25
done
xdotool search --name "$(basename "$OTHER")" >/dev/null 2>&1 && fail "Ctrl+W did not close the document"
shot 03-document-closed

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
