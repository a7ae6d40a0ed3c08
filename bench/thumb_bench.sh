#!/usr/bin/env bash
# The photo browser's thumbnails on a folder of 200 JPEGs of 24 MP (6000 x 4000: ten photos made once
# with Pillow, each written 20 times under its own names, kept in the build folder): the time until the
# first screen of tiles shows its thumbnails (ms) and until the whole folder has them (s), with CPU seconds and the machine's load, through our folder photo list
# and its loader; in the same run the peers on the same files: vipsthumbnail (Debian package
# libvips-tools) at 256 pixels, first the first screen's files and then all, and OpenCV's reduced decode
# (inside thumb_bench). Our time is also given as a ratio of each peer's. A peer that is not installed is
# named as missing. Run after a build:
#   bench/thumb_bench.sh [build-dir] [list width]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
WIDTH=${2:-1600}
BIN="$BUILD/bin/thumb_bench"
[ -x "$BIN" ] || BIN="$BUILD/bench/thumb_bench"
[ -x "$BIN" ] || { echo "build thumb_bench first (cmake --build $BUILD --target thumb_bench)"; exit 1; }
WORK="$BUILD/thumb-bench"
PHOTOS="$WORK/photos"
mkdir -p "$PHOTOS"
if [ "$(find "$PHOTOS" -name '*.jpg' | wc -l)" -ne 200 ]; then
  echo "making 200 JPEGs of 6000 x 4000 in $PHOTOS (once)"
  /usr/bin/python3 - "$PHOTOS" <<'PY'
import sys
import numpy as np
from PIL import Image
out = sys.argv[1]
rng = np.random.default_rng(36)
src = Image.open("testdata/astronaut.png").convert("RGB")
base = np.asarray(src.resize((6000, 4000), Image.BILINEAR), dtype=np.int16)
distinct = []
for i in range(10):
    # Ten photos of their own (shifted, tinted, with noise); each is written 20 times under its own
    # names, so that every file is read and decoded from the disk like any other.
    shifted = np.roll(base, (i * 397) % 4000, axis=0)
    tint = rng.integers(-20, 21, size=3, dtype=np.int16)
    noise = rng.integers(-3, 4, size=(4000, 1, 3), dtype=np.int16)
    pixels = np.clip(shifted + tint + noise, 0, 255).astype(np.uint8)
    first = f"{out}/photo_{i + 1:03d}.jpg"
    Image.fromarray(pixels).save(first, quality=90)
    distinct.append(open(first, "rb").read())
for i in range(10, 200):
    with open(f"{out}/photo_{i + 1:03d}.jpg", "wb") as f:
        f.write(distinct[i % 10])
PY
fi

echo "machine load (uptime): $(uptime)"
OURS_OUT=$("$BIN" "$PHOTOS" "$WIDTH")
echo "$OURS_OUT" | sed 's/^/  /'
SCREEN=$(echo "$OURS_OUT" | awk '/^files/ { print $4 }')
read -r _ OURS_FIRST OURS_ALL OURS_CPU OURS_LOAD < <(echo "$OURS_OUT" | grep '^ours')
read -r _ CV_FIRST CV_ALL CV_CPU CV_LOAD < <(echo "$OURS_OUT" | grep '^opencv')

VIPS=$(command -v vipsthumbnail || true)
VIPS_FIRST="-"
VIPS_ALL="-"
VIPS_CPU="-"
VIPS_LOAD="-"
if [ -z "$VIPS" ]; then
  echo "peer missing: vipsthumbnail is not installed (Debian package libvips-tools)"
else
  OUT="$(realpath "$WORK")/vips"
  rm -rf "$OUT"
  mkdir -p "$OUT"
  mapfile -t FILES < <(find "$PHOTOS" -name '*.jpg' | sort)
  VIPS_LOAD=$(cut -d' ' -f1 /proc/loadavg)
  # One file after the other, as a list shows them: the first screen, then the whole folder.
  /usr/bin/time -o "$WORK/vips_first.time" -f "%e %U %S" \
    "$VIPS" --size 256x256 -o "$OUT/%s_first.jpg" "${FILES[@]:0:$SCREEN}"
  /usr/bin/time -o "$WORK/vips_all.time" -f "%e %U %S" "$VIPS" --size 256x256 -o "$OUT/%s.jpg" "${FILES[@]}"
  VIPS_FIRST=$(awk '{ printf "%.0f", $1 * 1000 }' "$WORK/vips_first.time")
  VIPS_ALL=$(awk '{ printf "%.2f", $1 }' "$WORK/vips_all.time")
  VIPS_CPU=$(awk '{ printf "%.2f", $2 + $3 }' "$WORK/vips_all.time")
fi

/usr/bin/python3 - "$SCREEN" "$OURS_FIRST" "$OURS_ALL" "$OURS_CPU" "$OURS_LOAD" \
  "$VIPS_FIRST" "$VIPS_ALL" "$VIPS_CPU" "$VIPS_LOAD" "$CV_FIRST" "$CV_ALL" "$CV_CPU" "$CV_LOAD" <<'PY'
import sys
a = sys.argv[1:]
screen = a[0]
rows = [("folder photo list (ours)", a[1:5]), ("vipsthumbnail", a[5:9]), ("OpenCV reduced decode", a[9:13])]
print(f"200 JPEGs of 6000 x 4000; first screen = {screen} photos")
print(f"{'':26} {'first screen ms':>16} {'whole folder s':>15} {'CPU s':>8} {'load':>6}")
for name, (first, whole, cpu, load) in rows:
    print(f"{name:26} {first:>16} {whole:>15} {cpu:>8} {load:>6}")
def ratio(x, y):
    try:
        return f"{float(x) / float(y):.2f}"
    except (ValueError, ZeroDivisionError):
        return "-"
for name, (first, whole, _, _) in rows[1:]:
    print(f"ours / {name}: first screen {ratio(a[1], first)}, whole folder {ratio(a[2], whole)}")
PY
echo "machine load after (uptime): $(uptime)"
