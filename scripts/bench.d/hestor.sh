#!/usr/bin/env bash
# Hestor laying 500 files (200 MB) over an install folder, with its pause
# between files switched off, beside `cp -a` of the same tree, in the same
# run; goal: at most 1.5 times cp's time. The download folder lies inside the
# install folder, so Hestor moves each file with one rename. It puts the files on the disk
# before it clears the update mark, so `cp -a` followed by `sync` is shown
# too: that is the same work. Each is run HESTOR_BENCH_ROUNDS
# times (default 3) on a fresh copy; the median is shown.
set -euo pipefail
: "${BUILD:?}" "${ORVA_ROOT:?}"
hestor="$BUILD/bin/Hestor"
[[ -x "$hestor" ]] || { echo "Hestor is not built" >&2; exit 1; }
rounds=${HESTOR_BENCH_ROUNDS:-3}
work="$ORVA_ROOT/hestor-bench"
rm -rf "$work"
mkdir -p "$work/source/sub"
# 500 files of 400 KiB: half at the top, half in a subfolder.
head -c $((400 * 1024)) /dev/urandom >"$work/blob"
for i in $(seq 1 250); do cp "$work/blob" "$work/source/file$i.bin"; cp "$work/blob" "$work/source/sub/file$i.bin"; done
echo "tree: $(find "$work/source" -type f | wc -l) files, $(du -sm "$work/source" | cut -f1) MB"

now_ms() { date +%s%3N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

hestor_runs=(); cp_runs=(); cp_sync_runs=()
for round in $(seq "$rounds"); do
  install="$work/install"
  rm -rf "$install" "$work/cp-target"
  mkdir -p "$install/config"
  cp "$hestor" "$install/Hestor"
  printf '#!/bin/sh\nexit 0\n' >"$install/Brevik"; chmod +x "$install/Brevik"
  printf '[version]\r\nflag=1\r\n' >"$install/config/config.ini"
  cp -a "$work/source" "$install/temp"
  sync
  start=$(now_ms)
  ORVA_UI=headless ORVA_HESTOR_PAUSE_MS=0 ORVA_INSTALL_DIR="$install" "$install/Hestor" >/dev/null 2>&1
  hestor_runs+=($(( $(now_ms) - start )))
  [[ ! -e "$install/temp" && -f "$install/sub/file250.bin" ]] || { echo "Hestor did not finish the copy" >&2; exit 1; }
  sync
  start=$(now_ms)
  cp -a "$work/source/." "$work/cp-target/"
  cp_runs+=($(( $(now_ms) - start )))
  rm -rf "$work/cp-target"
  sync
  start=$(now_ms)
  cp -a "$work/source/." "$work/cp-target/"
  sync
  cp_sync_runs+=($(( $(now_ms) - start )))
done
h=$(printf '%s\n' "${hestor_runs[@]}" | median)
c=$(printf '%s\n' "${cp_runs[@]}" | median)
cs=$(printf '%s\n' "${cp_sync_runs[@]}" | median)
printf '%-40s %10s\n' "500 files, 200 MB, median of $rounds" "ms"
printf '%-40s %10s   (rounds: %s)\n' "Hestor (pause off, whole program)" "$h" "${hestor_runs[*]}"
printf '%-40s %10s   (rounds: %s)\n' "cp -a of the same tree" "$c" "${cp_runs[*]}"
printf '%-40s %10s   (rounds: %s)\n' "cp -a and sync" "$cs" "${cp_sync_runs[*]}"
awk -v h="$h" -v c="$c" -v cs="$cs" 'BEGIN { printf "Hestor / cp -a: %.2fx; Hestor / (cp -a and sync): %.2fx (goal: at most 1.5x)\n", h / c, h / cs }'
rm -rf "$work"
