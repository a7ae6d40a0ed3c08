#!/usr/bin/env bash
# The editor's start to its first analysed frame on the 24 MP portrait of cl_bench.sh, on a virtual X
# display: each run starts `Lumiderma photo` in a fresh data folder with its start timings on
# (LUMIDERMA_EDITOR_TIMINGS=1) and an inference service of its own, waits for the first rendered frame of
# the analysed photo and ends the editor. Prints each run's steps (main, photo decoded, window shown,
# working space, prediction, analysis, document shown, first frame rendered; milliseconds after the
# process started), their medians in the order they came with the time since the step before, and the
# machine's load.
#   bench/editor_start_bench.sh [build-dir] [runs]
# PHOTO=file takes another photo.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${1:-build}
RUNS=${2:-3}
PROGRAM=$(realpath "$BUILD/bin/Lumiderma")
PHOTO=$(realpath -m "${PHOTO:-$BUILD/cl-bench/portrait_6000x4000_noise.jpg}")
[ -x "$PROGRAM" ] || { echo "build Lumiderma first"; exit 2; }
[ -f "$PHOTO" ] || { echo "no $PHOTO: make it with PEERS=0 bench/cl_bench.sh $BUILD 1"; exit 2; }

. "$ROOT/tools/editor_display.sh"
editor_on_display "editor start bench" 1920x1080x24 "$0" "$@"
WORK=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK"' EXIT
steps=("main" "photo decoded" "window shown" "working space" "prediction" "analysis" "document shown"
       "first frame rendered")

for run in $(seq 1 "$RUNS"); do
  mkdir -p "$WORK/$run/data" && mkdir -m 700 "$WORK/$run/run"
  XDG_DATA_HOME="$WORK/$run/data" LUMIDERMA_RUNTIME_DIR="$WORK/$run/run" \
    LUMIDERMA_SERVICE_ID="lumiderma-start-bench-$$-$run" LUMIDERMA_EDITOR_TIMINGS=1 \
    "$PROGRAM" "$PHOTO" >"$WORK/$run/out" 2>"$WORK/$run/log" &
  editor=$!
  end=$((SECONDS + 300))
  until grep -q "timing: first frame rendered" "$WORK/$run/log"; do
    if [ $SECONDS -ge $end ] || ! kill -0 "$editor" 2>/dev/null; then
      echo "run $run: no first frame within 300 s"; cat "$WORK/$run/log"; exit 1
    fi
    sleep 0.1
  done
  kill -TERM "$editor"
  wait "$editor" || { echo "run $run: the editor ended with $?"; exit 1; }
  echo "run $run (load $(cut -d' ' -f1-3 /proc/loadavg)):"
  grep "^timing:" "$WORK/$run/log" | sed 's/^timing: /  /'
done

echo "medians over $RUNS runs, ms after the process started, in the order they came (step: time, time since the"
echo "step before):"
# Each step's median, then the steps ordered by it (the window is shown after the photo is decoded), so
# that each gap is taken from the step that came just before.
medians=$(for step in "${steps[@]}"; do
            for run in $(seq 1 "$RUNS"); do
              sed -n "s/^timing: $step \([0-9]*\) ms.*/\1/p" "$WORK/$run/log"
            done | sort -n | awk -v step="$step" '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] "\t" step }'
          done | sort -n -k1,1)
previous=0
while IFS=$'\t' read -r median step; do
  [ -n "$step" ] || continue
  printf '  %-22s %6d ms  (+%d)\n' "$step" "$median" $((median - previous))
  previous=$median
done <<<"$medians"
for step in "${steps[@]}"; do
  grep -qF "$(printf '\t%s' "$step")" <<<"$medians" || echo "  $step: not reached"
done
echo "photo: $(basename "$PHOTO"); load at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
