#!/usr/bin/env bash
# RunEnvironmentCheck with a catalogue of 200 registry values and 100 driver
# files, beside one stat() of each of the same files, in the same run.
set -euo pipefail
bin="$BUILD/bench/env_check_bench"
[[ -x "$bin" ]] || { echo "env_check_bench not built" >&2; exit 1; }
csv=$("$bin" --benchmark_format=csv --benchmark_min_time=1 --benchmark_repetitions=3 \
        --benchmark_report_aggregates_only=true 2>/dev/null | grep '_median"')
echo "$csv" | awk -F, '
  { gsub(/"/, "", $1); sub(/_median$/, "", $1); wall[$1] = $3; cpu[$1] = $4 }
  END {
    printf "%-52s %9s %9s\n", "median of 3", "wall ms", "cpu ms"
    printf "%-52s %9.3f %9.3f\n", "RunEnvironmentCheck (200 values, 100 files)", wall["BM_RunEnvironmentCheck"], cpu["BM_RunEnvironmentCheck"]
    printf "%-52s %9.3f %9.3f\n", "stat() of the 100 files (anchor)", wall["BM_StatEachDriverFile"], cpu["BM_StatEachDriverFile"]
    printf "%-52s %9.1fx\n", "  check / stat", wall["BM_RunEnvironmentCheck"] / wall["BM_StatEachDriverFile"]
  }'
