#!/usr/bin/env bash
# The key in the assistant's window, as a holder sees it: a soft UKey of type
# 2603 with an SM2 certificate pair is plugged in and Brevik shows it in the
# certificate panel; a wrong PIN on the PIN check page says how many tries
# are left; the PIN change page changes the PIN; pulling the key empties the
# panel. Brevik runs under a scripted run (ORVA_UI_SCRIPT) and the key is
# pulled from outside, the way a person pulls it.
set -euo pipefail
source "$(dirname "$0")/../demo-lib.sh"
ukey="$BUILD/bin/ukey"
bin="$INSTALL/Brevik"
need "$ukey" "$bin"

"$ukey" install-libs "$ORVA_ROOT/drive_c/Windows/System32" >/dev/null
pull_plugged_keys
serial=HTPANEL001
"$ukey" remove "$serial" >/dev/null 2>&1 || true
echo "plugging in a key of type 2603 holding an SM2 certificate for 张三"
"$ukey" create --type 2603 --serial "$serial" --cn "张三" --org "奥瓦演示公司" --plug | sed 's/^/  /'

script="$OUT/panel-script.txt"
cat >"$script" <<STEPS
# the key arrives: its certificate fills the panel
wait-window CMainDlg
wait-text CMainDlg 1053 张三
wait-balloon 已连接
screenshot $OUT/panel-1-certificate.png
# a wrong PIN on the PIN check page
click CMainDlg 1250
type CPinCheckPage 1044 123123
click CPinCheckPage 1083
wait-text CPinCheckPage 1041 还剩余
screenshot $OUT/panel-2-pin-check-wrong.png
# the PIN change page, from the factory PIN to a new one
click CPinCheckPage 1081
click CMainDlg 1106
type CPinChangePage 1044 774209
type CPinChangePage 1046 abc123
type CPinChangePage 1045 abc123
click CPinChangePage 1083
wait-text CPinChangePage 1041 修改成功
screenshot $OUT/panel-3-pin-changed.png
click CPinChangePage 1081
# now the key is pulled out
wait-text CMainDlg 1020 未检测到电子钥匙USBKey. 20000
wait-balloon 设备移除
screenshot $OUT/panel-4-key-pulled.png
exit
STEPS
log="$OUT/panel-run.txt"
echo "starting Brevik with the scripted run $script"
ORVA_SOLVANE_EXE=SolvaneNotStartedByTheDemo.exe ORVA_UI_SCRIPT="$script" timeout 90 "$bin" -start >"$log" 2>"$OUT/panel-stderr.txt" &
pid=$!
for _ in $(seq 1 300); do
  grep -q 'click CPinChangePage 1081: ok' "$log" 2>/dev/null && break
  sleep 0.1
done
echo "pulling the key out"
"$ukey" pull "$serial" | sed 's/^/  /'
rc=0
wait "$pid" || rc=$?
sed 's/^/  /' "$log"
caption panel-1-certificate.png "The soft key's SM2 certificate in the panel: owner 张三, serial number, validity, algorithm SM2, medium 海泰3.0."
caption panel-2-pin-check-wrong.png "PIN check page after a wrong PIN: the key says how many tries are left."
caption panel-3-pin-changed.png "PIN change page after changing the factory PIN 774209 to abc123."
caption panel-4-key-pulled.png "The key was pulled out: the panel is emptied and the status line says no key is present."
echo "the key's PIN state afterwards, read with the ukey tool:"
"$ukey" show "$serial" | grep -i 'user pin' | sed 's/^/  /' || true
exit $rc
