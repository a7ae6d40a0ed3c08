#!/usr/bin/env bash
# Installs what is missing, builds Lumiderma and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}

# ThreadSanitizer stage: the dispatch queues, threads and locks, in a build of
# their own (only the foundation tests, so it stays quick). It runs first so
# that CTest's summary of the whole suite is the last thing printed.
if [ "${SKIP_TSAN:-0}" != "1" ]; then
  TSAN_DIR=${TSAN_DIR:-build-tsan}
  cmake -S . -B "$TSAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIDERMA_SANITIZE=thread >/dev/null
  cmake --build "$TSAN_DIR" -j"$JOBS" --target foundation_tests window_tests window_display_tests \
    display_render_tests
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$TSAN_DIR/bin/foundation_tests" \
    --gtest_filter='Dispatch*:Split*:XThread*:Win32*:ReadWriteLock*:MessageThread*:FolderMonitor*' --gtest_brief=1
  # The window layer: queues, sends across threads and processes, modal loops, input; then on a
  # virtual X display with the presenter's event thread (skipped without Xvfb).
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$TSAN_DIR/bin/window_tests" --gtest_brief=1
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" tools/display_stage.sh \
    "$TSAN_DIR/bin/window_display_tests" --gtest_brief=1 || [ $? -eq 77 ]
  # Drawing: effect kernels band by band on the dispatch queues, render contexts per thread.
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$TSAN_DIR/bin/display_render_tests" --gtest_brief=1
fi

# Fuzz stage: the image-file decoders under libFuzzer and AddressSanitizer for a bounded time.
if [ "${SKIP_FUZZ:-0}" != "1" ]; then
  FUZZ_SECONDS=${FUZZ_SECONDS:-30} JOBS="$JOBS" tools/fuzz.sh
fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j"$JOBS"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$JOBS"
