#!/usr/bin/env bash
# Builds the program as users get it: optimised, without tests, in build-run/ (or
# VNSM_RUN_BUILD_DIR). ./run.sh starts what this builds; ./test.sh builds it the same way and tests
# that it starts, so the two cannot drift.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VNSM_RUN_BUILD_DIR:-build-run}
# Debug information as line tables (-g1): a debugger or a crash's address still finds the function,
# file and line, and the build takes about a fifth less time than with the full information.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVNSM_TESTS=OFF \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
cmake --build "$build" -j"$(nproc)" --target VNScreenMirroring
