#!/usr/bin/env bash
# Builds the program as users get it: optimised, without tests, in build-run/ (or
# VNSM_RUN_BUILD_DIR). ./run.sh starts what this builds; ./test.sh builds it the same way and tests
# that it starts, so the two cannot drift.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VNSM_RUN_BUILD_DIR:-build-run}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVNSM_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target VNScreenMirroring
