#!/usr/bin/env bash
# Builds the benchmarks in Release, runs each once (all, or those named as arguments), then prints
# one table of their headline figures: figure, goal, value. Each bench's whole output stays in
# build-bench/bench-logs/<name>.txt. VNSM_BENCH_CPUS and VNSM_BENCH_PHONE_CPUS place the road and
# the simulated phones (bench/BenchCores.h); a taskset this script runs under holds for them all.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVNSM_BENCH=ON -DVNSM_TESTS=ON >/dev/null
cmake --build build-bench -j"$(nproc)"
logs=build-bench/bench-logs
mkdir -p "$logs"
ran=()
failed=()
for b in build-bench/bin/*_bench; do
  name=$(basename "$b")
  if [ $# -eq 0 ] || printf '%s\n' "$@" | grep -qx "$name"; then
    echo "== $name"
    ran+=("$name")
    "$b" 2>&1 | tee "$logs/$name.txt" || failed+=("$name")
  fi
done

# A bench reports each headline figure as "figure<TAB>what<TAB>goal<TAB>value" (bench/BenchFigure.h).
echo
{
  printf 'figure\tgoal\tvalue\n'
  for name in "${ran[@]}"; do
    if grep -q $'^figure\t' "$logs/$name.txt"; then
      grep $'^figure\t' "$logs/$name.txt" | cut -f2-
    else
      printf '%s\t-\tsee %s\n' "$name" "$logs/$name.txt"
    fi
  done
} | awk -F'\t' '
  { for (i = 1; i <= 3; ++i) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) } }
  END {
    for (r = 1; r <= NR; ++r) {
      printf "| %-*s | %-*s | %-*s |\n", width[1], cell[r, 1], width[2], cell[r, 2], width[3], cell[r, 3]
      if (r == 1) printf "|%s|%s|%s|\n", dashes(width[1] + 2), dashes(width[2] + 2), dashes(width[3] + 2)
    }
  }
  function dashes(n,   s) { s = ""; while (n-- > 0) s = s "-"; return s }'
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
