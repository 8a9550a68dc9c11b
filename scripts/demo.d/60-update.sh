#!/usr/bin/env bash
# An update, as a holder's computer receives it: the authority simulator
# publishes version 2.2.7 with a catalogue of three files; Brevik's update
# check (its timer made short for the demo) downloads them into the install
# folder's temp folder and marks the update; Hestor lays them over the
# install folder (a picture of its window mid-copy) and starts Brevik again.
set -euo pipefail
source "$(dirname "$0")/../demo-lib.sh"
need "$INSTALL/Brevik" "$INSTALL/Hestor"

start_sim update-sim --no-verify
echo "publishing version 2.2.7 on the authority simulator (127.0.0.1:$port)"
files=("readme-2.2.7.txt" "doc\\\\release-notes.txt" "skin\\\\banner.dat")
entries=""
for f in "${files[@]}"; do
  entries+="${entries:+,}{\"fileName\":\"$f\",\"text\":\"version 2.2.7 of $f\"}"
done
sim_http POST /__admin/updates "{\"version\":\"2.2.7\",\"xmlAddr\":\"update-2.2.7.xml\",\"localPath\":\"$INSTALL\",\"files\":[$entries]}" >/dev/null

config="$INSTALL/config/config.ini"
sed -i '/^\[version\]/,$d' "$config"
printf '[version]\r\nver=2.2.6\r\nlastTime=%s\r\n' "$(date -d '3 days ago' '+%Y-%m-%d %H:%M:%S')" >>"$config"
sed -i "s|^serverIP=.*|serverIP=http://127.0.0.1:$port/cams|" "$config"
mkdir -p "$ORVA_ROOT/drive_c/ORVA"   # Hestor's daily log goes there

steps="$OUT/update-brevik-steps.txt"
cat >"$steps" <<STEPS
wait-text CMainDlg 1021 下载成功,重启将完成更新. 30000
screenshot $OUT/update-1-downloaded.png
exit
STEPS
echo "Brevik checks for updates (timer 1002 every 500 ms for the demo)"
ORVA_NET_CONNECTED=1 ORVA_UPDATE_CHECK_PERIOD_MS=500 ORVA_SOLVANE_EXE=SolvaneNotStartedByTheDemo.exe \
  ORVA_UI_SCRIPT="$steps" timeout 60 "$INSTALL/Brevik" -start 2>/dev/null | sed 's/^/  /'
echo "waiting in the install folder's temp folder:"
(cd "$INSTALL/temp" && find . -type f | sed 's/^\./  temp/')
echo "config.ini [version]: $(sed -n '/^\[version\]/,$p' "$config" | tr -d '\r' | tail -n +2 | tr '\n' ' ')"
caption update-1-downloaded.png "The update check found version 2.2.7: the status line says the files are downloaded and a restart completes the update."

hsteps="$OUT/update-hestor-steps.txt"
cat >"$hsteps" <<STEPS
wait-text CProgressDlg 1001 正在拷贝 10000
screenshot $OUT/update-2-hestor.png CProgressDlg
STEPS
echo "Hestor lays the files over the install folder (400 ms between files for the picture)"
transcript="$OUT/update-restarted-brevik.txt"
rm -f "$transcript"
ORVA_HESTOR_PAUSE_MS=400 ORVA_UI_SCRIPT="$hsteps" ORVA_UI_TRANSCRIPT="$transcript" \
  ORVA_SOLVANE_EXE=SolvaneNotStartedByTheDemo.exe timeout 60 "$INSTALL/Hestor" -start 2>/dev/null | sed 's/^/  /'
caption update-2-hestor.png "Hestor, the updater, copying the downloaded files over the install folder."
for f in readme-2.2.7.txt doc/release-notes.txt skin/banner.dat; do
  echo "  installed $f: $(cat "$INSTALL/$f")"
done
echo "  temp folder left: $([[ -e "$INSTALL/temp" ]] && echo yes || echo no); flag: $(grep '^flag=' "$config" | tail -1 | tr -d '\r')"
echo "Hestor's log:"
iconv -f GBK -t UTF-8 "$ORVA_ROOT"/drive_c/ORVA/Update*.log | sed 's/^/  /'
for _ in $(seq 100); do grep -q 'shown CMainDlg' "$transcript" 2>/dev/null && break; sleep 0.1; done
if grep -q 'shown CMainDlg' "$transcript" 2>/dev/null; then
  pid=$(installed_pids Brevik | head -1)
  echo "Brevik was started again by Hestor: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
else
  echo "!! Brevik did not come back" >&2
  exit 1
fi
for pid in $(installed_pids Brevik); do kill "$pid" 2>/dev/null || true; done
