#!/usr/bin/env bash
# Brevik: starts the assistant (offscreen when there is no display), saves a
# picture of its main window, prints its status line and tip, and ends it
# through its exit command.
set -euo pipefail
source "$(dirname "$0")/../demo-lib.sh"
bin="$INSTALL/Brevik"
need "$bin"
shot="$OUT/brevik-main-window.png"
before=$(installed_pids Solvane)

echo "starting Brevik -start (Qt platform: ${QT_QPA_PLATFORM:-default})"
start=$(date +%s%N)
rc=0
ORVA_UI_SNAPSHOT="$shot" ORVA_UI_SNAPSHOT_DELAY_MS=1000 timeout 60 "$bin" -start 2>"$OUT/brevik-stderr.txt" || rc=$?
end=$(date +%s%N)
echo "Brevik ended with code $rc after $(( (end - start) / 1000000 )) ms"

# The plug-in service the assistant started for this run goes with it.
for pid in $(installed_pids Solvane); do
  if ! grep -qx "$pid" <<<"$before"; then
    kill "$pid" 2>/dev/null || true
    echo "stopped the plug-in service Brevik had started (pid $pid)"
  fi
done

[[ -s "$shot" ]] || { echo "no picture of the main window" >&2; exit 1; }
dump="$shot.txt"
field() {  # id -> "text (visible|hidden)"
  awk -v id="$1" '$1 == id { vis = $3; sub(/^.*text=/, ""); printf "\"%s\" (%s)", $0, vis }' "$dump"
}
echo "main window: $(head -1 "$dump" | sed 's/^window //')"
echo "status line: left $(field 1020), right $(field 1021)"
echo "tip line:    $(field 1060)"
echo "picture:     $shot"
printf "%s\t%s\n" "$(basename "$shot")" "Brevik at start, with no key plugged in: the no-key picture, the status line and the version." >>"$OUT/captions.tsv"
