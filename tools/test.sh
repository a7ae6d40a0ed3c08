#!/usr/bin/env bash
# Installs what is missing, checks the format, runs the sanitizer stages, builds Lumiderma and runs
# every test. SKIP_TSAN=1, SKIP_ASAN=1 and SKIP_FUZZ=1 leave a stage out (quick local checks).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
# Each stage's wall time and the CPU time of its processes (user + system, what a machine with
# fewer cores would have to serve), printed as it ends and summed up at the end.
cpu_seconds() {
  # Fields 16 and 17 of the shell's stat line: user and system time of the children it has waited
  # for, in clock ticks (the command name in field 2 has no spaces here).
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%d", ($16 + $17) / hz }' "/proc/$$/stat"
}
STAGE_START=$SECONDS
STAGE_CPU=$(cpu_seconds)
TIMES=()
stage_done() {
  local cpu
  cpu=$(cpu_seconds)
  TIMES+=("$(printf '%-28s %5d s wall %6d s CPU' "$1" $((SECONDS - STAGE_START)) $((cpu - STAGE_CPU)))")
  echo "== stage $1: $((SECONDS - STAGE_START)) s wall, $((cpu - STAGE_CPU)) s CPU"
  STAGE_START=$SECONDS
  STAGE_CPU=$cpu
}
stage_done "set-up"

# Format stage: every C++ file as clang-format writes it; layering: no library links one above it,
# no file includes a header through the folder of a library above its own, and no library's folder
# lies inside another library's folder.
tools/format_check.sh
tools/target_graph.sh
/usr/bin/python3 tools/include_check.py . "${GRAPH_DIR:-build-graph}/layers.txt"
stage_done "format and target graph"

# ThreadSanitizer stage: the dispatch queues, threads and locks, the window layer, the image
# operators and retouch steps that split their work into bands, the image window's renders, the
# threads of the brush and the progress dialog, and the editor's and the document's threaded tests,
# in a build of their own. The stages run first so that CTest's summary of the whole suite is the
# last thing printed.
if [ "${SKIP_TSAN:-0}" != "1" ]; then
  TSAN_DIR=${TSAN_DIR:-build-tsan}
  # The tests each program runs here; the build compiles only the test files that hold them.
  FOUNDATION_RUN='Dispatch*:Split*:XThread*:Win32*:ReadWriteLock*:MessageThread*:FolderMonitor*'
  IMAGE_RUN='*Band*:FastGaussianBlur*:BlurMask*:ConvertImage*:LocalHistogram*:ImageScaling*:ProcessImage*:CombineMasks*:MaskScaling*'
  # Five long pixel comparisons (the view cache's fifteen settings, the striped smoothing against the
  # whole image, the band splits against one band, the band masks made where read and the part masks
  # over striped bands against whole ones) walk the same banded code as the others at ten times their
  # cost: the plain build runs them.
  RETOUCH_RUN='*Band*:RetouchTiles*:SkinSmoothing.Tiles*:SkinSmoothing.Progress*:SkinComposite*:RedYellow*:SkinColorMask*:RenderCore*'
  RETOUCH_RUN+=':-RenderCore.RealSteps*:RenderCore.ViewCacheMakesAgain*:SkinSmoothing.StripedMasks*:SkinSmoothing.BandSplits*'
  RETOUCH_RUN+=':SkinSmoothing.BandMasksMadeWhereRead*:SkinSmoothing.PartMasksOverStripedFineBands*'
  DISPLAY_RUN='BrushStroke.*:BuildBrushDab.*:BrushToolInWindow.*:ImageWndRender.*'
  CONTROLS_RUN='ProgressDialogs.*:ProgressWindow.*:-ProgressDialogs.TheControlsMirror*'
  # The editor's tests that start threads of their own (the photo browser's process, thumbnail and
  # folder threads, the adjustment road) and two of the main window's; the main window's other tests
  # (nine tenths of this program's time here) start only the window layer's threads, which
  # window_tests covers.
  EDITOR_RUN='AdjustmentPanel*:EditorPanels.*:ImageProcessThread.*:NaviFixture.*:PhotoBrowser.*:PhotoList*'
  EDITOR_RUN+=':RefineSkinMaskPanelWindow.*:SkinColorSelectors.*:SkinMaskPanelWindow.*:ThumbnailLoader.*'
  EDITOR_RUN+=':TopPanel.*:MainWnd.OpeningByPrompt*:MainWnd.RefineMode*'
  # The document's work thread: load, analysis, save, a failed load and analysis, the end of the editor
  # under a load, presets, the refine mode's overlay and reduced render, and a stroke through its window;
  # the longer walks of the same road are left to the plain build.
  DOCUMENT_RUN='DocumentFixture.*:PresetsFixture.*:RefineFixture.TheMaskCommand*:RefineFixture.ReducedRender*'
  DOCUMENT_RUN+=':RefinePanelFixture.AStroke*'
  DOCUMENT_RUN+=':-DocumentFixture.PortraitOpens*:DocumentFixture.NavigatorOverview*'
  cmake -S . -B "$TSAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIDERMA_SANITIZE=thread \
    -DCMAKE_UNITY_BUILD=ON -DLUMIDERMA_TESTS_ONLY="foundation_tests=$FOUNDATION_RUN;image_tests=$IMAGE_RUN;\
retouch_tests=$RETOUCH_RUN;display_tests=$DISPLAY_RUN;controls_tests=$CONTROLS_RUN;editor_tests=$EDITOR_RUN;\
app_document_tests=$DOCUMENT_RUN" >/dev/null
  cmake --build "$TSAN_DIR" -j"$JOBS" --target foundation_tests window_tests window_display_tests \
    display_render_tests image_tests retouch_tests display_tests controls_tests editor_tests \
    app_document_tests
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tools/tsan.supp"
  "$TSAN_DIR/bin/foundation_tests" --gtest_brief=1 --gtest_filter="$FOUNDATION_RUN"
  # The window layer: queues, sends across threads and processes, modal loops, input; then on a
  # virtual X display with the presenter's event thread (skipped without Xvfb).
  "$TSAN_DIR/bin/window_tests" --gtest_brief=1
  tools/display_stage.sh "$TSAN_DIR/bin/window_display_tests" --gtest_brief=1 || [ $? -eq 77 ]
  # Drawing: effect kernels band by band on the dispatch queues, render contexts per thread.
  "$TSAN_DIR/bin/display_render_tests" --gtest_brief=1
  "$TSAN_DIR/bin/image_tests" --gtest_brief=1 --gtest_filter="$IMAGE_RUN"
  "$TSAN_DIR/bin/retouch_tests" --gtest_brief=1 --gtest_filter="$RETOUCH_RUN"
  # The brush's dab and stroke threads with the image window's paints and renders, the window's
  # render and preparation threads; the progress dialog's worker.
  "$TSAN_DIR/bin/display_tests" --gtest_brief=1 --gtest_filter="$DISPLAY_RUN"
  "$TSAN_DIR/bin/controls_tests" --gtest_brief=1 --gtest_filter="$CONTROLS_RUN"
  # The editor: the photo browser's process and thumbnail threads, the panels' adjustment road; the
  # document: the work thread's load, analysis (with the inference service of this build), render
  # and save road, the refine mode's renders.
  "$TSAN_DIR/bin/editor_tests" --gtest_brief=1 --gtest_filter="$EDITOR_RUN"
  "$TSAN_DIR/bin/app_document_tests" --gtest_brief=1 --gtest_filter="$DOCUMENT_RUN"
  unset TSAN_OPTIONS
  stage_done "ThreadSanitizer"
fi

# AddressSanitizer and UndefinedBehaviorSanitizer stage (clang, the build the fuzzer uses too): the
# tests of the libraries that read outside input (image files, metadata, the foundation's data
# pack, chunks, XML and IPC, the engine's parameter reading), then the decoders under libFuzzer for
# a bounded time.
if [ "${SKIP_ASAN:-0}" != "1" ]; then
  JOBS="$JOBS" tools/asan.sh
  stage_done "Address/UB sanitizer"
fi
if [ "${SKIP_FUZZ:-0}" != "1" ]; then
  FUZZ_SECONDS=${FUZZ_SECONDS:-30} JOBS="$JOBS" tools/fuzz.sh
  stage_done "fuzzing"
fi

# A new build folder gets line tables and unity batches (tools/configure_build.sh); the sanitizer
# builds above use unity batches too.
tools/configure_build.sh "$BUILD_DIR"
cmake --build "$BUILD_DIR" -j"$JOBS"
stage_done "build"
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$JOBS" || status=$?
stage_done "tests"
printf '%s\n' "stage times:" "${TIMES[@]}" "total $SECONDS s wall, $(cpu_seconds) s CPU"
exit $status
