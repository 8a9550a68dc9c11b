#!/usr/bin/env bash
# PIN recovery by SMS, as a holder does it: ten wrong PINs on the PIN check
# page lock the soft key; "找回密码" asks the authority simulator, which wants
# an SMS check; the holder completes the reserved number, gets the code,
# types it and sets a new PIN, which the key resets with its administrator
# PIN. The new PIN is then checked on the PIN check page and with OpenSC's
# pkcs11-tool through the key's PKCS#11 module.
set -euo pipefail
source "$(dirname "$0")/../demo-lib.sh"
ukey="$BUILD/bin/ukey"
bin="$INSTALL/Brevik"
need "$ukey" "$bin"
work="$OUT/unlock"
mkdir -p "$work"

"$ukey" install-libs "$ORVA_ROOT/drive_c/Windows/System32" >/dev/null
pull_plugged_keys
serial=HTUNLOCK01
echo "plugging in a key of type 2603 holding an SM2 certificate for 王五"
step_key "$serial" --cn "王五" --org "奥瓦演示公司"
certsn=$("$ukey" show "$serial" | sed -n 's/.*, serial \([0-9a-f]*\),.*/\1/p' | head -1)

cat >"$work/scenario.json" <<JSON
{
  "holders": [{"id": "wangwu", "subject": "C=CN,O=奥瓦演示公司,CN=王五", "ukeySn": "$serial",
               "ukeyType": "ht", "signCertSn": "$certsn", "phone": "13912345678"}],
  "unlocks": [{"onlyNum": "UL2001", "holder": "wangwu", "mode": "phone", "smsCode": "580246"}]
}
JSON
start_sim unlock-sim --scenario "$work/scenario.json" --app demo-app:demo-secret
echo "authority simulator on 127.0.0.1:$port: holder 王五 (certificate $certsn) asks for an SMS check"
restore_at_exit "$INSTALL/config/config.ini"
service_config

script="$work/unlock-script.txt"
{
  echo "wait-window CMainDlg"
  echo "wait-text CMainDlg 1053 王五"
  echo "# ten wrong PINs lock the key"
  echo "click CMainDlg 1250"
  for left in 9 8 7 6 5 4 3 2 1 0; do
    echo "type CPinCheckPage 1044 000000"
    echo "click CPinCheckPage 1083"
    echo "wait-text CPinCheckPage 1041 还剩余${left}次"
  done
  cat <<STEPS
screenshot $OUT/unlock-1-locked.png
click CPinCheckPage 1081
# PIN recovery: the service asks for an SMS check
click CMainDlg 1107
wait-window CSmsVerifyPage
wait-text CSmsVerifyPage 1091 1391234
screenshot $OUT/unlock-2-sms-page.png
type CSmsVerifyPage 1091 13912345678
click CSmsVerifyPage 1093
wait-text CSmsVerifyPage 1041 系统正在为你发送验证码
sleep 1200
type CSmsVerifyPage 1092 580246
screenshot $OUT/unlock-3-sms-sent.png
click CSmsVerifyPage 1083
wait-window CUnlockPage
wait-text CUnlockPage 1041 验证短信通过
type CUnlockPage 1046 369258
type CUnlockPage 1045 369258
screenshot $OUT/unlock-4-new-pin.png
click CUnlockPage 1083
wait-text CMainDlg 1060 您的密码已重置,谢谢使用!
screenshot $OUT/unlock-5-reset.png
# the new PIN on the PIN check page
click CMainDlg 1250
type CPinCheckPage 1044 369258
click CPinCheckPage 1083
wait-text CPinCheckPage 1041 您输入的密码正确
screenshot $OUT/unlock-6-new-pin-checked.png
exit
STEPS
} >"$script"
log="$OUT/unlock-run.txt"
echo "starting Brevik with the scripted run $script"
rc=0
ORVA_SOLVANE_EXE=SolvaneNotStartedByTheDemo.exe ORVA_NET_CONNECTED=0 ORVA_UI_SCRIPT="$script" \
  timeout 120 "$bin" -start >"$log" 2>"$OUT/unlock-stderr.txt" || rc=$?
grep -v '^script [0-9]*: \(type\|click\) CPinCheckPage' "$log" | sed 's/^/  /'

echo "what the authority recorded:"
sim_http GET /__admin/sms | grep -o '"code":"[0-9]*"\|"phone":"[0-9]*"\|"used":[a-z]*' | tr '\n' ' ' |
  sed 's/^/  SMS: /'
echo
sim_http GET /__admin/install-results | grep -o '"result":"[a-z_]*"' | sed 's/^/  unlock result: /'
echo "the key's PIN state, read with the ukey tool:"
"$ukey" show "$serial" | grep -i 'user pin' | sed 's/^/  /'
if command -v pkcs11-tool >/dev/null; then
  module="$ORVA_ROOT/drive_c/Windows/System32/HtPkcs1120050.so"
  if pkcs11-tool --module "$module" --login --pin 369258 --list-objects >"$work/pkcs11-tool.txt" 2>&1; then
    echo "  pkcs11-tool logs in to the key with the new PIN"
  else
    echo "!! pkcs11-tool refused the new PIN" >&2
    rc=1
  fi
fi
caption unlock-1-locked.png "Ten wrong PINs on the PIN check page: the key has no tries left and is locked."
caption unlock-2-sms-page.png "找回密码: the authority asks for an SMS check; the page shows the first seven digits of the reserved number."
caption unlock-3-sms-sent.png "The holder completed the number and asked for a code: the simulator sent it, the countdown runs, the code is typed in."
caption unlock-4-new-pin.png "SMS check passed: the unlock page needs no unlock code and takes the new PIN."
caption unlock-5-reset.png "The key's user PIN was reset with its administrator PIN: 您的密码已重置,谢谢使用!"
caption unlock-6-new-pin-checked.png "The new PIN is accepted by the key on the PIN check page."
exit $rc
