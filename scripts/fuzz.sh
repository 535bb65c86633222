#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang and libFuzzer (AddressSanitizer and UBSan) and runs
# each for a given time, at most VNSM_FUZZ_JOBS (default 3) at once, at a low priority.
# Usage: scripts/fuzz.sh [seconds per target, default 600] [target names, e.g. AdbDevices ...]
# Each target works in build-fuzz/work/<Name>/ (its growing corpus, started from
# fuzz/corpus/<Name>, and any failing input in artifacts/); the last line of its log.txt gives
# its number of executions. Keep a failing input as fuzz/regressions/<Name>/<file>. Inputs grow
# up to the largest file of fuzz/corpus/<Name> and fuzz/regressions/<Name> (at least 4096 bytes),
# so a regression that needed a large input keeps its kind within the fuzzer's reach.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
seconds=${1:-600}
shift || true
jobs=${VNSM_FUZZ_JOBS:-3}
targets=()
for src in fuzz/*_fuzz.cpp; do
  name=$(basename "$src" _fuzz.cpp)
  if [ $# -eq 0 ] || printf '%s\n' "$@" | grep -qx "$name"; then
    targets+=("$name")
  fi
done

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVNSM_FUZZ=ON -DVNSM_TESTS=OFF >/dev/null
# Named targets: only their programs (and what they link) are built.
if [ $# -eq 0 ]; then
  cmake --build build-fuzz -j"$jobs"
else
  cmake --build build-fuzz -j"$jobs" $(printf -- '--target fuzz_%s ' "${targets[@]}")
fi

# Targets that read files write them under TMPDIR: a memory file system spares the disk.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# fontconfig and the like keep their state for the life of the process (see the file).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
run_one() {
  local name=$1 work=build-fuzz/work/$1
  mkdir -p "$work/corpus" "$work/artifacts"
  cp -n fuzz/corpus/"$name"/* "$work/corpus/" 2>/dev/null || true
  local max_len
  # A target may have no regressions yet: find's complaint must not end the run (set -e).
  max_len=$({ find fuzz/corpus/"$name" fuzz/regressions/"$name" -type f -printf '%s\n' 2>/dev/null || true; } | sort -n | tail -1)
  max_len=$((${max_len:-0} > 4096 ? max_len : 4096))
  local status=0
  # An input may take seconds, not only a hang: a GIF of a few dozen bytes makes a picture at the
  # pixel budget (16 megapixels), which PictureDecode decodes five ways, each into fresh memory
  # under the sanitizers (about 6 s alone here, three times that on a loaded machine).
  nice -n 10 build-fuzz/bin/fuzz_"$name" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log.txt" 2>&1 || status=$?
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log.txt" | grep -o '[0-9]*$' || echo "?")
  if [ "$status" -eq 0 ]; then
    echo "$name: ok, $runs executions" | tee -a "$work/log.txt"
  else
    echo "$name: FAILED (exit $status), see $work/" | tee -a "$work/log.txt"
  fi
  echo "$status" >"$work/status"
}

for name in "${targets[@]}"; do
  rm -f "build-fuzz/work/$name/status"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    sleep 2
  done
  run_one "$name" &
done
wait
failed=0
for name in "${targets[@]}"; do
  if [ ! -f "build-fuzz/work/$name/status" ]; then
    echo "$name: FAILED, did not run" >&2
    failed=1
  elif [ "$(cat "build-fuzz/work/$name/status")" != 0 ]; then
    failed=1
  fi
done
exit "$failed"
