#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all (or those named as arguments).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVNSM_BENCH=ON -DVNSM_TESTS=ON >/dev/null
cmake --build build-bench -j"$(nproc)"
for b in build-bench/bin/*_bench; do
  name=$(basename "$b")
  if [ $# -eq 0 ] || printf '%s\n' "$@" | grep -qx "$name"; then
    echo "== $name"; "$b"
  fi
done
