#!/usr/bin/env bash
# Checks that a change leaves every retouched picture within what the eye cannot tell: renders each test
# portrait (and the 24 MP portraits of cl_bench.sh when they have been made) with the bundled default
# and with every treatment on, as 16-bit TIFF, and compares each with a reference render of the same
# photo (pixel_drift: 99.9th percentile at most 1/255, largest difference at most 2/255).
#   bench/pixel_drift.sh [build-dir] reference-dir
# An empty or missing reference folder is filled from this build: make it once from the code before the
# change, then run again after it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
REF=${2:?usage: bench/pixel_drift.sh [build-dir] reference-dir}
BIN="$BUILD/bin/LumidermaCL"
DRIFT="$BUILD/bin/pixel_drift"
[ -x "$BIN" ] || { echo "build LumidermaCL first"; exit 2; }
[ -x "$DRIFT" ] || { echo "build pixel_drift first (-DLUMIDERMA_BUILD_BENCH=ON)"; exit 2; }
export LUMIDERMA_SERVICE_ID=lumiderma-drift-$$
XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/lumiderma-drift.XXXXXX")
export XDG_RUNTIME_DIR
OUT=$(mktemp -d "${TMPDIR:-/tmp}/lumiderma-drift-out.XXXXXX")
trap 'rm -rf "$XDG_RUNTIME_DIR" "$OUT"' EXIT
mkdir -p "$REF"
making=0
[ -n "$(ls -A "$REF")" ] || making=1
photos=(testdata/astronaut.png testdata/grace_hopper.jpg testdata/astronaut_dim.jpg testdata/astronaut_warm.jpg
        testdata/grace_hopper_large.jpg testdata/grace_hopper_cool.jpg)
for big in "$BUILD"/cl-bench/portrait_*_noise.jpg \
           "$BUILD"/cl-bench/portrait_*_real.jpg; do
  [ -f "$big" ] && photos+=("$big")
done
failed=0
for photo in "${photos[@]}"; do
  for preset in presets/default.lmpreset testdata/all_on.lmpreset; do
    name="$(basename "${photo%.*}")_$(basename "${preset%.*}").tif"
    target="$OUT/$name"
    [ "$making" = 1 ] && target="$REF/$name"
    "$BIN" /f "$photo" /p "$preset" /o "$target" /of tiff /b16 /asc /aps /ltb /eff > "$OUT/log" 2>&1 ||
      { echo "LumidermaCL failed on $photo with $preset:"; cat "$OUT/log"; exit 2; }
    if [ "$making" = 0 ]; then
      "$DRIFT" "$REF/$name" "$target" || failed=1
    fi
  done
done
if [ "$making" = 1 ]; then
  echo "reference renders made in $REF"
else
  [ "$failed" = 0 ] && echo "every render within 1/255 at the 99.9th percentile and 2/255 at most" ||
    { echo "some renders stand outside the limits"; exit 1; }
fi
