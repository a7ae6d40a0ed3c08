#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) in
# their own build folder and runs each for a bounded time: the image-file decoders over a seed corpus
# written by our own encoders, and the shared XML loader over the bundled presets and the seeds of
# tools/fuzz/xml_seeds. FUZZ_SECONDS sets each target's run time (default 45); a crash, leak,
# undefined behaviour or time-out fails the script. `--configure-only` only configures the folder
# (tools/asan.sh builds its sanitized tests there).
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_DIR=${FUZZ_DIR:-build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-45}
JOBS=${JOBS:-$(nproc)}

CONFIGURE_ONLY=0
if [ "${1:-}" = "--configure-only" ]; then
  CONFIGURE_ONLY=1
  shift
fi
# Further arguments go to the configure step.
CC=clang CXX=clang++ cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMIDERMA_FUZZ=ON -DLUMIDERMA_SANITIZE=address -DLUMIDERMA_BUILD_TESTS=ON -DCMAKE_UNITY_BUILD=ON "$@" >/dev/null
[ "$CONFIGURE_ONLY" = "1" ] && exit 0
cmake --build "$FUZZ_DIR" -j"$JOBS" --target imagefile_decode_fuzzer imagefile_fuzz_seeds xml_load_fuzzer

CORPUS="$FUZZ_DIR/corpus/imagefile"
mkdir -p "$CORPUS"
"$FUZZ_DIR/bin/imagefile_fuzz_seeds" "$CORPUS"
# Single-threaded, small inputs, tight memory: the decoders must refuse what they cannot afford.
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tools/ubsan.supp"
# The decoders hand their rows to the dispatch queues, whose workers would take every core for inputs
# this small: on one core the fuzzer runs about three quarters as many inputs a second for a tenth of
# the CPU time.
FIRST_CPU=$(awk '/^Cpus_allowed_list/ { split($2, cpus, "[-,]"); print cpus[1] }' /proc/self/status)
ONE_CORE=()
if command -v taskset >/dev/null 2>&1 && [ -n "$FIRST_CPU" ]; then
  ONE_CORE=(taskset -c "$FIRST_CPU")
fi
"${ONE_CORE[@]}" "$FUZZ_DIR/bin/imagefile_decode_fuzzer" "$CORPUS" -max_total_time="$FUZZ_SECONDS" -max_len=65536 \
  -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$FUZZ_DIR/" 2>&1 | tail -n 12

XML_CORPUS="$FUZZ_DIR/corpus/xml"
mkdir -p "$XML_CORPUS"
cp tools/fuzz/xml_seeds/*.xml presets/default.lmpreset testdata/all_on.lmpreset "$XML_CORPUS/"
"$FUZZ_DIR/bin/xml_load_fuzzer" "$XML_CORPUS" -dict=tools/fuzz/xml.dict -max_total_time="$FUZZ_SECONDS" \
  -max_len=16384 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$FUZZ_DIR/xml-" 2>&1 |
  tail -n 12
