#!/usr/bin/env bash
# Electronic seals on the key, as a holder sees them: two seal images are
# drawn (a company's round stamp and a personal seal) and written into a soft
# UKey with `ukey seal add`, through the key's own SKF library. Brevik, under
# a scripted run, counts them in the certificate panel ("UKey内有 2 个电子印章")
# and its seal viewer shows the first stamp; choosing the second in the list
# shows that one.
set -euo pipefail
source "$(dirname "$0")/../demo-lib.sh"
ukey="$BUILD/bin/ukey"
draw="$BUILD/bin/seal-image"
bin="$INSTALL/Brevik"
need "$ukey" "$draw" "$bin" "$INSTALL/MakeSealV6.so"

"$ukey" install-libs "$ORVA_ROOT/drive_c/Windows/System32" >/dev/null
pull_plugged_keys
serial=HTSEALS001
"$ukey" remove "$serial" >/dev/null 2>&1 || true
echo "plugging in a key of type 2603 for 李明 of 奥瓦演示科技有限公司"
"$ukey" create --type 2603 --serial "$serial" --cn "李明" --org "奥瓦演示科技有限公司" --plug | sed 's/^/  /'

seals="$OUT/seals"
mkdir -p "$seals"
"$draw" --company "奥瓦演示科技有限公司" --under "合同专用章" --out "$seals/company.png" | sed 's/^/  /'
"$draw" --person "李明" --out "$seals/person.png" | sed 's/^/  /'
echo "writing the two seals into the key"
"$ukey" seal add "$serial" --name "奥瓦演示科技有限公司" --image "$seals/company.png" | sed 's/^/  /'
"$ukey" seal add "$serial" --name "李明" --image "$seals/person.png" | sed 's/^/  /'
"$ukey" seal list "$serial" | sed 's/^/  /'

script="$OUT/seals-script.txt"
cat >"$script" <<STEPS
# the key arrives and its seals are counted
wait-window CMainDlg
wait-text CMainDlg 1053 李明
wait-text CMainDlg 1054 "UKey内有 2 个电子印章"
screenshot $OUT/seals-1-panel.png
# the seal viewer, from the button beside the count
click CMainDlg 1118
wait-window CSealViewerDlg
wait-text CSealViewerDlg 1060 "UKey内有 2 个电子印章"
sleep 400
screenshot $OUT/seals-2-viewer-company.png CSealViewerDlg
select CSealViewerDlg 1162 1
wait-text CSealViewerDlg 1122 10002
sleep 200
screenshot $OUT/seals-3-viewer-person.png CSealViewerDlg
click CSealViewerDlg 2
exit
STEPS
log="$OUT/seals-run.txt"
echo "starting Brevik with the scripted run $script"
rc=0
ORVA_SOLVANE_EXE=SolvaneNotStartedByTheDemo.exe ORVA_UI_SCRIPT="$script" timeout 90 "$bin" -start \
  >"$log" 2>"$OUT/seals-stderr.txt" || rc=$?
sed 's/^/  /' "$log"
"$ukey" pull "$serial" >/dev/null
caption seals-1-panel.png "A key with two seals written by ukey seal add: the panel counts them, \"UKey内有 2 个电子印章\", with the viewer button beside the count."
caption seals-2-viewer-company.png "The seal viewer opened from that button: the first seal, the company's round stamp, with its number 10001."
caption seals-3-viewer-person.png "The second seal chosen in the list: the holder's personal seal, number 10002."
exit $rc
