#!/usr/bin/env bash
# CMarkupDoc beside pugixml on the same generated 5 MB catalogue, same run.
# glibc would otherwise hand pugixml's freed node pages back to the system
# after every document and fault them in again on the next, which measures
# the allocator, not the parser: both run with the same fixed malloc
# thresholds. Times are CPU times (the machine may be shared).
set -euo pipefail
bin="$BUILD/bin/markup_bench"
[[ -x "$bin" ]] || { echo "markup_bench not built" >&2; exit 1; }
csv=$(MALLOC_TRIM_THRESHOLD_=1073741824 MALLOC_MMAP_THRESHOLD_=1073741824 \
      "$bin" --benchmark_format=csv --benchmark_min_time=1 --benchmark_repetitions=3 \
        --benchmark_report_aggregates_only=true 2>/dev/null | grep '_median"')
echo "$csv" | awk -F, '
  { gsub(/"/, "", $1); sub(/_median$/, "", $1); cpu[$1] = $4; wall[$1] = $3 }
  END {
    printf "%-36s %9s %9s %8s\n", "5 MB catalogue, median of 3", "cpu ms", "wall ms", "MiB/s"
    split("Parse ParseAndWalk", kinds, " ")
    for (k = 1; k <= 2; k++) {
      ours = "BM_CMarkupDoc_" kinds[k]; anchor = "BM_Pugixml_" kinds[k]
      printf "%-36s %9.2f %9.2f %8.0f\n", "CMarkupDoc " kinds[k], cpu[ours], wall[ours], 5000 / cpu[ours]
      printf "%-36s %9.2f %9.2f %8.0f\n", "pugixml " kinds[k] " (anchor)", cpu[anchor], wall[anchor], 5000 / cpu[anchor]
      printf "%-36s %9.2fx  (goal: at most 2x)\n", "  CMarkupDoc / pugixml", cpu[ours] / cpu[anchor]
    }
  }'
