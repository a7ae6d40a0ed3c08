#!/usr/bin/env bash
# Times the whole LumidermaCL command on a 6000 x 4000 portrait JPEG (every treatment on): wall and CPU
# seconds, peak memory (and its multiple of the 16-bit working image), the share of each step (load,
# prediction, analysis, render, output, save; the conversion into the working space runs beside the
# prediction and is shown apart) and the machine's load; in the same run the peers on the
# same file: RawTherapee's contrast-by-detail-levels skin retouch (rawtherapee-cli with the settings of
# the shared bench folder) and a plain JPEG decode and encode (djpeg | cjpeg), with our time as a ratio of
# theirs. A peer that is not installed is named as missing. Run after a build:
#   bench/cl_bench.sh [build-dir] [runs]
# PEER_SETTINGS names the RawTherapee settings file (default: shared/bench/skin_cbdl.pp3 beside the
# repository). The portrait is the bundled test photo enlarged into a 6000 x 4000 frame with mild noise
# (made once, kept in the build folder); SIZE=WxH asks for another frame (SIZE=12240x8160: 100 MP) and
# PEERS=0 leaves the peers out. Prediction goes through LumidermaService, as in normal use (a service of
# the script's own). The service ends five seconds after its last client, so with the peers between our
# runs every run starts it again (cold); WARM=1 runs the command once more, untimed, just before each
# timed run, so that the timed run finds the service running, as back-to-back runs of a script do. Our
# CPU seconds count the service's share (its CPU time over the run, start and model loading included).
# The medians leave the first run out when there are more (caches).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
RUNS=${2:-3}
BIN="$BUILD/bin/LumidermaCL"
[ -x "$BIN" ] || { echo "build LumidermaCL first (cmake --build $BUILD --target LumidermaCL)"; exit 1; }
PEER_SETTINGS=${PEER_SETTINGS:-../shared/bench/skin_cbdl.pp3}
# A service of this run's own: under the default name the program could reach a service that another
# build on this machine started.
export LUMIDERMA_SERVICE_ID=${LUMIDERMA_SERVICE_ID:-lumiderma-cl-bench-$$}
SIZE=${SIZE:-6000x4000}
[[ "$SIZE" =~ ^[0-9]+x[0-9]+$ ]] || { echo "SIZE must be WIDTHxHEIGHT"; exit 2; }
PEERS=${PEERS:-1}
WARM=${WARM:-0}
WORK="$BUILD/cl-bench"
mkdir -p "$WORK"
# A runtime folder of this run's own as well: the command holds a run lock there, and under the shared one
# the timings would include waits for other LumidermaCL runs on this machine (test suites, other builds).
# (A short path under the temporary folder: the service's socket lives there.)
XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/lumiderma-bench.XXXXXX")
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
INPUT="$WORK/portrait_${SIZE}_noise.jpg"
if [ ! -f "$INPUT" ]; then
  /usr/bin/python3 - "$INPUT" "${SIZE%x*}" "${SIZE#*x}" <<'PY'
import sys
import numpy as np
from PIL import Image, ImageOps
width, height = int(sys.argv[2]), int(sys.argv[3])
src = Image.open("testdata/astronaut.png").convert("RGB")
face = src.resize((min(width, height),) * 2, Image.LANCZOS)
frame = ImageOps.pad(face, (width, height), color=tuple(src.getpixel((5, 5))), centering=(0.5, 0.5))
pixels = np.asarray(frame, dtype=np.uint8)
out = np.empty_like(pixels)
rng = np.random.default_rng(26)
# The noise is drawn in runs of rows, in the order one draw over the whole frame takes them.
for y in range(0, height, 512):
    rows = pixels[y:y + 512].astype(np.float32)
    rows += rng.normal(0.0, 2.0, rows.shape).astype(np.float32)
    out[y:y + 512] = np.clip(np.rint(rows), 0, 255).astype(np.uint8)
Image.fromarray(out).save(sys.argv[1], quality=95, subsampling=0)
PY
fi

RT=$(command -v rawtherapee-cli || true)
if [ "$PEERS" = 0 ]; then
  RT=""
elif [ -z "$RT" ]; then
  echo "peer missing: rawtherapee-cli is not installed (Debian package rawtherapee)"
elif [ ! -f "$PEER_SETTINGS" ]; then
  echo "peer missing: RawTherapee's settings $PEER_SETTINGS not found (set PEER_SETTINGS)"
  RT=""
fi
JPEG=""
if [ "$PEERS" = 0 ]; then
  :
elif command -v djpeg >/dev/null && command -v cjpeg >/dev/null; then JPEG=1; else
  echo "peer missing: djpeg/cjpeg are not installed (Debian package libjpeg-turbo-progs)"
fi

# One timed command: "wall cpu peakKiB" on stdout, its output in $WORK/<name>.log.
timed() {
  local name=$1
  shift
  /usr/bin/time -o "$WORK/$name.time" -f "%e %U %S %M" "$@" > "$WORK/$name.log" 2>&1 ||
    { echo "$name failed:" >&2; cat "$WORK/$name.log" >&2; exit 1; }
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$WORK/$name.time"
}

# CPU seconds (user + system) of this run's service so far, 0 when none runs. It is found by the service
# id in its environment.
service_cpu() {
  local env pid
  for env in /proc/[0-9]*/environ; do
    pid=${env#/proc/}
    pid=${pid%/environ}
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = LumidermaServic ] || continue
    grep -qxzF "LUMIDERMA_SERVICE_ID=$LUMIDERMA_SERVICE_ID" "$env" 2>/dev/null || continue
    awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.2f\n", ($12 + $13) / hz; exit }' \
      "/proc/$pid/stat" 2>/dev/null && return
  done
  echo 0
}

RESULTS="$WORK/results.txt"
: > "$RESULTS"
for i in $(seq 1 "$RUNS"); do
  load=$(cut -d' ' -f1 /proc/loadavg)
  rm -f "$WORK/out.jpg" "$WORK/rt.jpg" "$WORK/plain.jpg"
  [ "$WARM" = 0 ] || "$BIN" /f "$INPUT" /p testdata/all_on.lmpreset /o "$WORK/out.jpg" /ltb /eff /asc \
    /aps > /dev/null 2>&1
  rm -f "$WORK/out.jpg"
  before=$(service_cpu)
  ours=$(LUMIDERMA_CL_TIMINGS=1 timed ours "$BIN" /f "$INPUT" /p testdata/all_on.lmpreset \
    /o "$WORK/out.jpg" /ltb /eff /asc /aps)
  service=$(awk -v a="$before" -v b="$(service_cpu)" 'BEGIN { printf "%.2f", (b > a ? b - a : 0) }')
  ours=$(awk -v s="$service" '{ printf "%s %.2f %s %s", $1, $2 + s, $3, s }' <<< "$ours")
  steps=$(grep '^timings:' "$WORK/ours.log")
  cpu=$(grep '^cpu:' "$WORK/ours.log" || true)
  rt="- - -"
  [ -z "$RT" ] || rt=$(timed rt "$RT" -o "$WORK/rt.jpg" -d -p "$PEER_SETTINGS" -Y -j92 -c "$INPUT")
  plain="- - -"
  [ -z "$JPEG" ] || plain=$(timed plain bash -c "djpeg '$INPUT' | cjpeg -quality 92 > '$WORK/plain.jpg'")
  echo "$i|$load|$ours|$rt|$plain|$steps|$cpu" >> "$RESULTS"
done

/usr/bin/python3 - "$RESULTS" "$INPUT" "$WARM" <<'PY'
import statistics, sys
from PIL import Image
rows = [line.rstrip("\n").split("|") for line in open(sys.argv[1])]
width, height = Image.open(sys.argv[2]).size
working = width * height * 6 / 2**20  # 16-bit blue, green, red
steps = ["load", "prediction", "analysis", "render", "output", "save"]

def figures(cell):
    parts = cell.split()
    wall, cpu, peak = parts[:3]
    service = float(parts[3]) if len(parts) > 3 else 0.0
    return None if wall == "-" else (float(wall), float(cpu), int(peak) / 1024, service)

print("%dx%d portrait, working image %.0f MiB; seconds wall / CPU, load = 1-minute load average at the start"
      % (width, height, working))
print("%-4s %5s %15s %9s %7s %15s %15s %8s   %s" % ("run", "load", "LumidermaCL", "peak MiB", "xwork",
      "RawTherapee", "djpeg|cjpeg", "ours/RT", "steps (share of our wall time)"))
table = []
parallel = []
for run, load, ours, rt, plain, timing, cpu in rows:
    o, r, p = figures(ours), figures(rt), figures(plain)
    t = timing.split()
    v = dict(zip(t[1::2], map(float, t[2::2])))
    cells = " ".join("%s %.2fs %2.0f%%" % (s, v[s], 100 * v[s] / o[0]) for s in steps)
    cell = lambda f: "%6.2f / %6.2f" % (f[0], f[1]) if f else "%15s" % "missing"
    print("%-4s %5s %15s %9.0f %7.1f %15s %15s %8s   %s (convert %.2fs)" % (
        run, load, cell(o), o[2], o[2] / working, cell(r), cell(p),
        "%.2f" % (o[0] / r[0]) if r else "-", cells, v["convert"]))
    table.append((o, r, p))
    c = cpu.split()
    if c:
        # CPU seconds over wall seconds: how many cores a step kept busy (the prediction's conversion runs
        # in this process beside the service's prediction, and counts with it).
        stages = [s.split("/") for s in c if "/" in s]
        pairs = [s for s in c[1:] if "/" not in s and s != "stages"]
        u = dict(zip(pairs[0::2], map(float, pairs[1::2])))
        parallel.append("%-4s %s; render stages %s" % (
            run, " ".join("%s %.1f" % (s, u[s] / v[s]) for s in steps if s in u and v[s] > 0),
            " ".join("%.2fs x%.1f" % (float(w), float(k) / float(w)) for w, k in stages if float(w) > 0)))
if parallel:
    print("cores busy per step (CPU s / wall s of LumidermaCL's threads):")
    for line in parallel:
        print("  " + line)
kept = table[1:] if len(table) > 1 else table  # the first run also starts the service
med = lambda k, j: statistics.median(x[k][j] for x in kept) if kept[0][k] else None
o_wall, o_cpu, o_peak = med(0, 0), med(0, 1), max(x[0][2] for x in kept)
print("median of runs %s (service %s): LumidermaCL %.2f s wall, %.1f CPU s (%.1f of them the service's), "
      "peak %.0f MiB (%.1f x the working image)"
      % ("2.." if len(table) > 1 else "1", "running" if sys.argv[3] == "1" else "started by each run", o_wall,
         o_cpu, med(0, 3), o_peak, o_peak / working))
for name, k in (("RawTherapee", 1), ("djpeg|cjpeg", 2)):
    if kept[0][k]:
        w, c = med(k, 0), med(k, 1)
        print("  %-12s %.2f s wall, %.1f CPU s; LumidermaCL / %s: %.2f wall, %.2f CPU"
              % (name, w, c, name, o_wall / w, o_cpu / c))
    else:
        print("  %-12s missing" % name)
PY
