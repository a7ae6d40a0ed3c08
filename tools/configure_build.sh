#!/usr/bin/env bash
# Configures the build folder given (default build) as tools/test.sh and tools/run.sh build it.
# A new build folder (a fresh clone, CI's clean clone) gets line tables instead of full debug
# information (the same code, about a third less compile time, and backtraces still name file and
# line) and unity batches (each batch of eight sources parses the shared headers once: less than half
# the compile time); a folder configured before keeps its own settings.
#   tools/configure_build.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
NEW_FOLDER=()
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  NEW_FOLDER=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
    -DCMAKE_UNITY_BUILD=ON)
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${NEW_FOLDER[@]}" >/dev/null
