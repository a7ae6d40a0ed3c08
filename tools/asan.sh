#!/usr/bin/env bash
# Builds, with clang under AddressSanitizer and UndefinedBehaviorSanitizer, the tests of the
# libraries that read outside input and runs them: the image-file layer, the exiftool bridge and the
# metadata layer whole, the foundation's data pack, chunk, XML and IPC tests and the engine's
# parameter reading.
# Shares its build folder with tools/fuzz.sh (the same configuration), so the libraries are
# compiled once for both.
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_DIR=${FUZZ_DIR:-build-fuzz}
JOBS=${JOBS:-$(nproc)}

# The tests each program runs here; the build compiles only the test files that hold them (the
# fuzz targets' own configure leaves the selection as it is).
FOUNDATION_RUN='DataPack*:IPDataTable*:Chunks*:Xml*:IPC*:XIPCMutex*'
RETOUCH_RUN='LumidermaParam*:ParamXml*:RefineMask*'
tools/fuzz.sh --configure-only -DLUMIDERMA_TESTS_ONLY="foundation_tests=$FOUNDATION_RUN;retouch_tests=$RETOUCH_RUN"
cmake --build "$FUZZ_DIR" -j"$JOBS" --target imagefile_tests exiftool_tests metadata_tests foundation_tests \
  retouch_tests
# Leaks are checked too; a sanitizer report fails the run.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tools/ubsan.supp"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp"
"$FUZZ_DIR/bin/imagefile_tests" --gtest_brief=1
"$FUZZ_DIR/bin/exiftool_tests" --gtest_brief=1
"$FUZZ_DIR/bin/metadata_tests" --gtest_brief=1
"$FUZZ_DIR/bin/foundation_tests" --gtest_brief=1 --gtest_filter="$FOUNDATION_RUN"
"$FUZZ_DIR/bin/retouch_tests" --gtest_brief=1 --gtest_filter="$RETOUCH_RUN"
