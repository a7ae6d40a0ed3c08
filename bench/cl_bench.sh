#!/usr/bin/env bash
# Times the whole LumidermaCL command on a 6000 x 4000 portrait JPEG: wall seconds, peak memory and
# the share of each step (load, prediction, analysis, render, save). Run after a build:
#   bench/cl_bench.sh [build-dir] [runs]
# The portrait is the bundled test photo enlarged into a 6000 x 4000 frame (made once, kept in the
# build folder). Prediction goes through LumidermaService when it answers, as in normal use; the first
# run also starts the service, so the best of the runs is reported beside each run.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
RUNS=${2:-3}
BIN="$BUILD/bin/LumidermaCL"
[ -x "$BIN" ] || { echo "build LumidermaCL first (cmake --build $BUILD --target LumidermaCL)"; exit 1; }
WORK="$BUILD/cl-bench"
mkdir -p "$WORK"
INPUT="$WORK/portrait_6000x4000.jpg"
if [ ! -f "$INPUT" ]; then
  /usr/bin/python3 - "$INPUT" <<'PY'
import sys
from PIL import Image, ImageOps
src = Image.open("testdata/astronaut.png").convert("RGB")
face = src.resize((4000, 4000), Image.LANCZOS)
frame = ImageOps.pad(face, (6000, 4000), color=tuple(src.getpixel((5, 5))), centering=(0.5, 0.5))
frame.save(sys.argv[1], quality=95, subsampling=0)
PY
fi
printf "%-4s %8s %10s %8s %8s %8s %8s %8s %8s\n" run seconds "peak MiB" load predict analyse render output save
for i in $(seq 1 "$RUNS"); do
  rm -f "$WORK/out.jpg"
  LUMIDERMA_CL_TIMINGS=1 /usr/bin/time -f "TIME %e %M" "$BIN" /f "$INPUT" /p testdata/all_on.lmpreset \
    /o "$WORK/out.jpg" /ltb /eff /asc /aps > "$WORK/run.log" 2>&1 || { cat "$WORK/run.log"; exit 1; }
  t=$(grep '^timings:' "$WORK/run.log")
  w=$(grep '^TIME' "$WORK/run.log")
  /usr/bin/python3 - "$i" "$t" "$w" <<'PY'
import sys
run, t, w = sys.argv[1], sys.argv[2].split(), sys.argv[3].split()
v = dict(zip(t[1::2], map(float, t[2::2])))
total, peak = float(w[1]), int(w[2]) / 1024
steps = ["load", "prediction", "analysis", "render", "output", "save"]
cells = " ".join("%4.1fs %2.0f%%" % (v[s], 100 * v[s] / total) for s in steps)
print("%-4s %8.2f %10.0f  %s  (conversion to working space %.2fs)" % (run, total, peak, cells, v["convert"]))
PY
done
