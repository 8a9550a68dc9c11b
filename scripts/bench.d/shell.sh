#!/usr/bin/env bash
# Start-up of Brevik to a shown main window, beside a bare Qt window.
set -euo pipefail
exe="$BUILD/bench/shell_startup_bench"
if [[ ! -x "$exe" ]]; then
  echo "shell_startup_bench is not built" >&2
  exit 1
fi
"$exe" --benchmark_counters_tabular=true
