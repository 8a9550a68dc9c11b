#!/usr/bin/env bash
# GET round trips per second on the assistant's local web bridge beside a
# bare CivetWeb server with the same options answering the same bytes, in
# the same run: one client and four clients, each round trip a fresh
# connection; the cases interleave at random so that a change of load on
# the machine falls on both alike.
set -euo pipefail
bin="$BUILD/bin/bridge_bench"
[[ -x "$bin" ]] || { echo "bridge_bench not built" >&2; exit 1; }
csv=$("$bin" --benchmark_format=csv --benchmark_min_time=1 --benchmark_repetitions=7 \
        --benchmark_enable_random_interleaving=true \
        --benchmark_report_aggregates_only=true 2>/dev/null | grep '_median"')
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg)"
# Columns: name, iterations, real_time, cpu_time, time_unit, bytes_per_second,
# items_per_second, ...
echo "$csv" | awk -F, '
  { name = $1; gsub(/"/, "", name); sub(/_median$/, "", name); sub(/\/real_time/, "", name)
    rate[name] = $7 }
  END {
    printf "%-42s %12s\n", "GET round trips, median of 7", "per second"
    for (t = 1; t <= 4; t += 3) {
      ours = "BM_BridgeGet/threads:" t; anchor = "BM_BareCivetwebGet/threads:" t
      printf "%-42s %12.0f\n", "bridge, " t " client(s)", rate[ours]
      printf "%-42s %12.0f\n", "bare CivetWeb, " t " client(s) (anchor)", rate[anchor]
      printf "%-42s %11.1f %%  (goal: at least 80 %%)\n", "  bridge / bare", 100 * rate[ours] / rate[anchor]
    }
  }'
