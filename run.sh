#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/bootstrap.sh
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVNSM_TESTS=OFF >/dev/null
cmake --build build-run -j"$(nproc)" --target VNScreenMirroring
exec ./build-run/bin/VNScreenMirroring "$@"
