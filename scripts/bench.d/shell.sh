#!/usr/bin/env bash
# Start-up of Brevik to a shown main window, beside a bare Qt window.
set -euo pipefail
exe="$BUILD/bench/shell_startup_bench"
if [[ ! -x "$exe" ]]; then
  echo "shell_startup_bench is not built" >&2
  exit 1
fi
"$exe" --benchmark_counters_tabular=true

# A soft key plugged in to the panel filled (less the key type's 200 ms
# settling delay), beside reading the same key alone; goal: at most 50 ms at
# the median.
"$BUILD/bench/shell_plug_panel_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
