#!/usr/bin/env bash
# Times the whole LumidermaCL command on 24 MP portrait JPEGs (every treatment on): wall and CPU
# seconds, peak memory (and its multiple of the 16-bit working image; alone, and together with the
# inference service sampled at the same moments, with the shared blocks sent to it), the share of each
# step (load, prediction, analysis, render, output, save; the conversion into the working space runs
# beside the prediction and is shown apart), the prediction's critical path (the render's wait for it, and
# when the service had the photo in, md1 loaded and warmed and its answer out) and the machine's load; in
# the same run the peers on the same file: RawTherapee's contrast-by-detail-levels skin retouch
# (rawtherapee-cli with the settings of the shared bench folder) and a plain JPEG decode and encode
# (djpeg | cjpeg), with our time as a ratio of theirs. A peer that is not installed is named as missing.
# Run after a build:
#   bench/cl_bench.sh [build-dir] [runs]
# PEER_SETTINGS names the RawTherapee settings file (default: shared/bench/skin_cbdl.pp3 beside the
# repository). Two portraits, each made once and kept in the build folder, with mild noise: "noise", the
# bundled test photo enlarged into a 6000 x 4000 frame on a plain ground (SIZE=WxH asks for another
# frame, SIZE=12240x8160: 100 MP), and "real", a real portrait photo enlarged to fill a 4000 x 6000 frame
# (SIZE swapped when given); CASES="noise" or CASES="real" times one of them. PEERS=0 leaves the peers
# out. Prediction goes through LumidermaService, as in normal use (a service of
# the script's own). The service ends five seconds after its last client, so with the peers between our
# runs every run starts it again (cold); WARM=1 runs the command once more, untimed, just before each
# timed run, so that the timed run finds the service running, as back-to-back runs of a script do. Our
# CPU seconds count the service's share (its CPU time over the run, start and model loading included).
# The medians leave the first run out when there are more (caches). OUTPUT=tiff16 times the hand-off to
# other tools instead: our result as a 16-bit ZIP TIFF in ROMM RGB (/of tiff /b16 /pf 2) beside
# RawTherapee's 16-bit ZIP TIFF (-tz -b16) of the same settings; the plain JPEG peer is left out then.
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
OUTPUT=${OUTPUT:-jpeg}
case "$OUTPUT" in
  jpeg) EXT=jpg OUR_FORMAT=() RT_FORMAT=(-j92) ;;
  tiff16) EXT=tif OUR_FORMAT=(/of tiff /b16 /pf 2) RT_FORMAT=(-tz -b16) ;;
  *) echo "OUTPUT must be jpeg or tiff16"; exit 2 ;;
esac
WORK="$BUILD/cl-bench"
mkdir -p "$WORK"
# A runtime folder of this run's own as well: the command holds a run lock there, and under the shared one
# the timings would include waits for other LumidermaCL runs on this machine (test suites, other builds).
# (A short path under the temporary folder: the service's socket lives there.)
XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/lumiderma-bench.XXXXXX")
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
CASES=${CASES:-noise real}
# The portrait of one case: made on the first run, its path on stdout.
portrait() {
  local input width=${SIZE%x*} height=${SIZE#*x}
  if [ "$1" = real ]; then
    input="$WORK/portrait_${height}x${width}_real.jpg"
  else
    input="$WORK/portrait_${SIZE}_noise.jpg"
  fi
  [ -f "$input" ] || /usr/bin/python3 - "$input" "$width" "$height" "$1" <<'PY'
import sys
import numpy as np
from PIL import Image, ImageOps
width, height = int(sys.argv[2]), int(sys.argv[3])
if sys.argv[4] == "real":
    # A real portrait filling the frame, upright: the frame turned, the photo enlarged to cover it.
    width, height = height, width
    frame = ImageOps.fit(Image.open("testdata/grace_hopper_large.jpg").convert("RGB"), (width, height),
                         Image.LANCZOS, centering=(0.5, 0.4))
else:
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
  echo "$input"
}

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
if [ "$PEERS" = 0 ] || [ "$OUTPUT" != jpeg ]; then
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
# id in its environment, among the services only (pgrep lists them by name): a walk over every process
# took seconds on a busy machine, time enough for the service to end and its seconds to go uncounted.
service_cpu() {
  local pid
  for pid in $(pgrep -x LumidermaServic || true); do
    grep -qxzF "LUMIDERMA_SERVICE_ID=$LUMIDERMA_SERVICE_ID" "/proc/$pid/environ" 2>/dev/null || continue
    awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.2f\n", ($12 + $13) / hz; exit }' \
      "/proc/$pid/stat" 2>/dev/null && return
  done
  echo 0
}

# Samples, until the file $1 exists, the memory of this run's LumidermaCL and service together every
# 5 ms: each one's resident private and file pages (RssAnon + RssFile) and the shared blocks below
# /dev/shm that either made (the photo sent to the service lives there, mapped or not; mapped shared pages
# are counted with the block, not with the process). Writes the largest sum in KiB to $2.
sample_memory() {
  /usr/bin/python3 - "$LUMIDERMA_SERVICE_ID" "$1" "$2" <<'PY'
import os, sys, time
service_id, stop, result = sys.argv[1], sys.argv[2], sys.argv[3]
wanted = ("LumidermaCL", "LumidermaServic")
mark = ("LUMIDERMA_SERVICE_ID=" + service_id).encode()
prefix = "lumiderma.%d." % os.geteuid()

def ours():
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if open("/proc/%s/comm" % pid).read().strip() in wanted and \
                    mark in open("/proc/%s/environ" % pid, "rb").read().split(b"\0"):
                found.append(pid)
        except OSError:
            pass
    return found

def resident(pids):
    total = 0
    for pid in pids:
        try:
            for line in open("/proc/%s/status" % pid):
                if line.startswith(("RssAnon:", "RssFile:")):
                    total += int(line.split()[1])
        except OSError:
            pass
    for name in os.listdir("/dev/shm"):
        if name.startswith(prefix) and name[len(prefix):].split("_")[0] in pids:
            try:
                total += os.stat("/dev/shm/" + name).st_blocks // 2
            except OSError:
                pass
    return total

peak, pids, scanned = 0, [], 0.0
while not os.path.exists(stop):
    if time.monotonic() - scanned > 0.1:
        pids, scanned = ours(), time.monotonic()
    peak = max(peak, resident(pids))
    time.sleep(0.005)
open(result, "w").write("%d\n" % peak)
PY
}

# One case: the runs on portrait $2, each ours with the peers, then its report.
bench_case() {
local CASE=$1 INPUT=$2
RESULTS="$WORK/results_$CASE.txt"
: > "$RESULTS"
for i in $(seq 1 "$RUNS"); do
  load=$(cut -d' ' -f1 /proc/loadavg)
  rm -f "$WORK/out.$EXT" "$WORK/rt.$EXT" "$WORK/plain.jpg"
  [ "$WARM" = 0 ] || "$BIN" /f "$INPUT" /p testdata/all_on.lmpreset /o "$WORK/out.$EXT" /ltb /eff /asc \
    /aps "${OUR_FORMAT[@]}" > /dev/null 2>&1
  rm -f "$WORK/out.$EXT"
  before=$(service_cpu)
  rm -f "$WORK/sampled" "$WORK/sampler.stop"
  sample_memory "$WORK/sampler.stop" "$WORK/sampled" &
  sampler=$!
  rm -f "$WORK/prediction.txt"
  ours=$(LUMIDERMA_CL_TIMINGS=1 LUMIDERMA_PREDICTION_TIMINGS="$PWD/$WORK/prediction.txt" timed ours "$BIN" \
    /f "$INPUT" /p testdata/all_on.lmpreset /o "$WORK/out.$EXT" /ltb /eff /asc /aps "${OUR_FORMAT[@]}")
  touch "$WORK/sampler.stop"
  wait "$sampler"
  service=$(awk -v a="$before" -v b="$(service_cpu)" 'BEGIN { printf "%.2f", (b > a ? b - a : 0) }')
  ours=$(awk -v s="$service" -v m="$(cat "$WORK/sampled")" \
    '{ printf "%s %.2f %s %s %s", $1, $2 + s, $3, s, m }' <<< "$ours")
  steps=$(grep '^timings:' "$WORK/ours.log")
  cpu=$(grep '^cpu:' "$WORK/ours.log" || true)
  rt="- - -"
  [ -z "$RT" ] || rt=$(timed rt "$RT" -o "$WORK/rt.$EXT" -d -p "$PEER_SETTINGS" -Y "${RT_FORMAT[@]}" -c "$INPUT")
  plain="- - -"
  [ -z "$JPEG" ] || plain=$(timed plain bash -c "djpeg '$INPUT' | cjpeg -quality 92 > '$WORK/plain.jpg'")
  # The service's side of the prediction: when the photo was in, md1 loaded and its blank first run done
  # (seconds after the start of a service this run started; none when the photo came before the run could
  # start, the real run is then the first), and when the answer went out.
  served=$(awk '/^preload md1:/ { for (i = 3; i < NF; i += 2) v[$i] = $(i + 1)
      loaded = v["since-start"] + v["load"]; md1 = v["warm"] >= 0.05 ? v["since-start"] + v["total"] : 0 }
    /^service:/ { for (i = 2; i < NF; i += 2) s[$i] = $(i + 1)
      photo = s["since-start"] + s["queue"] + s["read"] + s["open"] + s["models"] + s["md1input"]
      done = s["since-start"] + s["total"] }
    END { if (done > 0) printf "%.2f %.2f %.2f %.2f", photo, (loaded > 0 ? loaded : -1), md1, done }' \
    "$WORK/prediction.txt" \
    2>/dev/null || true)
  echo "$i|$load|$ours|$rt|$plain|$steps|$cpu|$served" >> "$RESULTS"
done

/usr/bin/python3 - "$RESULTS" "$INPUT" "$WARM" "$CASE" "$OUTPUT" <<'PY'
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
    together = int(parts[4]) / 1024 if len(parts) > 4 else 0.0
    return None if wall == "-" else (float(wall), float(cpu), int(peak) / 1024, service, together)

output = "16-bit ZIP TIFF" if sys.argv[5] == "tiff16" else "JPEG"
print("%s: %dx%d portrait to a %s, working image %.0f MiB; seconds wall / CPU, load = 1-minute load average "
      "at the start; +service: LumidermaCL and the service sampled together"
      % (sys.argv[4], width, height, output, working))
print("%-4s %5s %15s %9s %7s %13s %15s %15s %8s   %s" % ("run", "load", "LumidermaCL", "peak MiB", "xwork",
      "+service xwork", "RawTherapee", "djpeg|cjpeg", "ours/RT", "steps (share of our wall time)"))
table = []
parallel = []
served = []
for run, load, ours, rt, plain, timing, cpu, service in rows:
    o, r, p = figures(ours), figures(rt), figures(plain)
    t = timing.split()
    v = dict(zip(t[1::2], map(float, t[2::2])))
    cells = " ".join("%s %.2fs %2.0f%%" % (s, v[s], 100 * v[s] / o[0]) for s in steps)
    cell = lambda f: "%6.2f / %6.2f" % (f[0], f[1]) if f else "%15s" % "missing"
    print("%-4s %5s %15s %9.0f %7.1f %8.0f %4.1f %15s %15s %8s   %s (convert %.2fs)" % (
        run, load, cell(o), o[2], o[2] / working, o[4], o[4] / working, cell(r), cell(p),
        "%.2f" % (o[0] / r[0]) if r else "-", cells, v["convert"]))
    table.append((o, r, p))
    if service and v["prediction"] > v["convert"]:
        photo, loaded, md1, done = map(float, service.split())
        model = "md1 loaded before" if loaded < 0 else "md1 loaded at %.2fs, %s" % (
            loaded, "its blank first run done at %.2fs" % md1 if md1 > 0 else "no blank first run")
        served.append("%-4s the render waited %.2fs for the prediction; the service had the photo in at "
                      "%.2fs, %s, answered at %.2fs" % (run, v["prediction"] - v["convert"], photo, model,
                                                        done))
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
if served:
    print("the prediction's critical path (seconds after the service's start):")
    for line in served:
        print("  " + line)
if parallel:
    print("cores busy per step (CPU s / wall s of LumidermaCL's threads):")
    for line in parallel:
        print("  " + line)
kept = table[1:] if len(table) > 1 else table  # the first run also starts the service
med = lambda k, j: statistics.median(x[k][j] for x in kept) if kept[0][k] else None
o_wall, o_cpu, o_peak = med(0, 0), med(0, 1), max(x[0][2] for x in kept)
o_together = max(x[0][4] for x in table)
print("%s, median of runs %s (service %s): LumidermaCL %.2f s wall, %.1f CPU s (%.1f of them the service's), "
      "peak %.0f MiB (%.1f x the working image), with the service %.0f MiB (%.1f x; the largest of all runs)"
      % (sys.argv[4], "2.." if len(table) > 1 else "1",
         "running" if sys.argv[3] == "1" else "started by each run", o_wall, o_cpu, med(0, 3), o_peak,
         o_peak / working, o_together, o_together / working))
for name, k in (("RawTherapee", 1), ("djpeg|cjpeg", 2)):
    if kept[0][k]:
        w, c = med(k, 0), med(k, 1)
        print("  %-12s %.2f s wall, %.1f CPU s; LumidermaCL / %s: %.2f wall, %.2f CPU; median of the runs' "
              "ratios %.2f" % (name, w, c, name, o_wall / w, o_cpu / c,
                               statistics.median(x[0][0] / x[k][0] for x in kept)))
    elif k == 2 and sys.argv[5] != "jpeg":
        print("  %-12s not run for a TIFF" % name)
    else:
        print("  %-12s missing" % name)
PY
}

for case in $CASES; do
  bench_case "$case" "$(portrait "$case")"
done
