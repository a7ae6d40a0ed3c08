#!/usr/bin/env bash
# The first thing to run on a fresh machine: installs what is needed, builds LumidermaCL and retouches
# the bundled test portrait with the bundled default preset.
#   tools/run.sh [photo] [preset] [output]
# Defaults: testdata/astronaut.png, presets/default.lmpreset, out/astronaut_retouched.jpg.
#   tools/run.sh --editor [photo ...]
# Builds the editor instead and opens it on the photos named (default: the bundled portrait) on the
# X display of DISPLAY.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}

if [ "${1:-}" = "--editor" ]; then
  shift
  if [ -z "${DISPLAY:-}" ]; then
    echo "run.sh: the editor shows its windows on an X display, and DISPLAY is not set" >&2
    exit 1
  fi
  [ $# -gt 0 ] || set -- testdata/astronaut.png
  tools/setup.sh
  tools/configure_build.sh "$BUILD_DIR"
  cmake --build "$BUILD_DIR" -j"$JOBS" --target Lumiderma
  exec "$BUILD_DIR/bin/Lumiderma" "$@"
fi
PHOTO=${1:-testdata/astronaut.png}
PRESET=${2:-presets/default.lmpreset}
OUTPUT=${3:-out/astronaut_retouched.jpg}

tools/setup.sh
tools/configure_build.sh "$BUILD_DIR"
cmake --build "$BUILD_DIR" -j"$JOBS" --target LumidermaCL

# Options after the paths: automatic skin colour and portrait size, body and facial-feature masks.
LOG="$BUILD_DIR/LumidermaCL.log"
code=0
"$BUILD_DIR/bin/LumidermaCL" /f "$PHOTO" /p "$PRESET" /o "$OUTPUT" /asc /aps /ltb /eff 2>"$LOG" || code=$?
if [ "$code" != 0 ]; then
  echo "LumidermaCL failed with exit code $code; its log:" >&2
  cat "$LOG" >&2
  exit "$code"
fi
echo "Retouched photo: $(realpath "$OUTPUT")"
