#!/usr/bin/env bash
# Certificate renewal ("证书延期") of a soft SM2 key with a company seal, as a
# holder does it, against the authority simulator:
#  1. the renewal has to be paid: Brevik opens the payment page; headless
#     Chromium (through chromedriver) shows it and presses its pay button;
#     Brevik's poll sees the payment and installs the renewed certificate;
#  2. a re-key renewal with re-formatting: the service asks for the key's
#     seals, then for a new key pair on a re-formatted key; Brevik re-formats
#     the key with its format library, makes the new pair and request,
#     installs the certificate the simulator's CA issued and writes the seal
#     back.
# The renewed certificates are read with pkcs11-tool and shown with openssl.
set -euo pipefail
source "$(dirname "$0")/../demo-lib.sh"
ukey="$BUILD/bin/ukey"
draw="$BUILD/bin/seal-image"
bin="$INSTALL/Brevik"
need "$ukey" "$draw" "$bin"
work="$OUT/renewal"
mkdir -p "$work"
system="$ORVA_ROOT/drive_c/Windows/System32"
module="$system/HtPkcs1120050.so"

"$ukey" install-libs "$system" >/dev/null
# The SKF control's library, where its installer puts it.
[[ -e "$system/ZereSkfDev.so" ]] || cp "$BUILD/lib/ZereSkfDev.so" "$system/"
pull_plugged_keys
serial=HTRENEW01
echo "plugging in a key of type 2603 holding an SM2 certificate for 赵六, with a company seal"
step_key "$serial" --cn "赵六" --org "奥瓦演示科技有限公司"
"$draw" --company "奥瓦演示科技有限公司" --under "合同专用章" --out "$work/company.png" >/dev/null
"$ukey" seal add "$serial" --name "奥瓦演示科技有限公司" --image "$work/company.png" | sed 's/^/  /'
pkcs11-tool --module "$module" --read-object --type cert --label 'ZERE_ECC sign' \
  -o "$work/before.der" >/dev/null 2>&1
echo "the certificate before:"
openssl x509 -inform der -in "$work/before.der" -noout -serial -enddate | sed 's/^/  /'
cert=$(base64 -w0 "$work/before.der")

cat >"$work/scenario.json" <<JSON
{
  "holders": [{"id": "zhaoliu", "certType": "SM2", "subject": "C=CN,O=奥瓦演示科技有限公司,CN=赵六",
               "ukeySn": "$serial", "ukeyType": "ht", "signCert": "$cert"}],
  "orders": [{"onlyNum": "RN1001", "holder": "zhaoliu", "business": "certPostpone",
              "type": "postpone", "pay": true, "amount": "260.00"},
             {"onlyNum": "RN1002", "holder": "zhaoliu", "business": "certPostpone",
              "type": "install", "format": true, "askSeals": true}]
}
JSON
start_sim renewal-sim --scenario "$work/scenario.json" --app demo-app:demo-secret
driverpid=
at_exit '[[ -z "$driverpid" ]] || kill "$driverpid" 2>/dev/null'
echo "authority simulator on 127.0.0.1:$port: two renewal orders, RN1001 to be paid, RN1002 a re-key"
restore_at_exit "$INSTALL/config/config.ini"
service_config

# The assistant's browser records the address it is given; Chromium below
# plays the holder's browser.
opened="$work/opened-url.txt"
cat >"$work/browser.sh" <<SH
#!/bin/sh
echo "\$1" >>"$opened"
SH
chmod +x "$work/browser.sh"
: >"$opened"

# 1: the paid renewal.
script="$work/renewal-pay-script.txt"
cat >"$script" <<STEPS
wait-window CMainDlg
wait-text CMainDlg 1053 赵六
wait-text CMainDlg 1054 "UKey内有 1 个电子印章"
screenshot $OUT/renewal-1-panel.png
click CMainDlg 1110
wait-text CMainDlg 1060 您的证书成功延期至： 120000
sleep 300
screenshot $OUT/renewal-4-paid-renewed.png
exit
STEPS
transcript="$work/renewal-pay-transcript.txt"
echo "starting Brevik with the scripted run $script"
rc=0
BROWSER="$work/browser.sh" ORVA_UI_TRANSCRIPT="$transcript" ORVA_SOLVANE_EXE=SolvaneNotStartedByTheDemo.exe \
  ORVA_NET_CONNECTED=0 ORVA_UI_SCRIPT="$script" timeout 180 "$bin" -start \
  >"$work/renewal-pay-run.txt" 2>"$work/renewal-pay-stderr.txt" &
brevik=$!

# The holder pays on the page the assistant opened.
url=
for _ in $(seq 600); do
  url=$(sed -n 's/^open \(http[^ ]*pay\.html[^ ]*\).*/\1/p' "$transcript" 2>/dev/null | head -1 || true)
  [[ -n "$url" ]] && break
  sleep 0.1
done
echo "  the assistant opened $url"
wd() { curl -s -m 60 -X "$1" -H 'Content-Type: application/json' "http://127.0.0.1:$dport$2" \
         ${3:+--data-binary "$3"}; }
dport=$((20000 + RANDOM % 20000))
if [[ -n "$url" ]] && command -v chromedriver >/dev/null; then
  chromedriver --port=$dport >"$work/chromedriver.txt" 2>&1 &
  driverpid=$!
  for _ in $(seq 100); do wd GET /status | grep -q '"ready":true' && break; sleep 0.1; done
  caps='{"capabilities":{"alwaysMatch":{"goog:chromeOptions":{"binary":"/usr/bin/chromium","args":["--headless=new","--no-sandbox","--disable-gpu","--no-first-run","--window-size=900,640","--user-data-dir='"$work"'/chromium"]}}}}'
  session=$(wd POST /session "$caps" | sed -n 's/.*"sessionId":"\([^"]*\)".*/\1/p')
  wd POST "/session/$session/url" "{\"url\":\"$url\"}" >/dev/null
  sleep 1.5
  shot() { wd GET "/session/$session/screenshot" | sed -n 's/.*"value":"\([^"]*\)".*/\1/p' | base64 -d >"$1"; }
  shot "$OUT/renewal-2-payment-page.png"
  button=$(wd POST "/session/$session/element" '{"using":"css selector","value":"#payButton"}' |
    sed -n 's/.*"element-6066-11e4-a52e-4f735466cecf":"\([^"]*\)".*/\1/p')
  wd POST "/session/$session/element/$button/click" '{}' >/dev/null
  sleep 1
  shot "$OUT/renewal-3-paid.png"
  echo "  paid on the page with headless Chromium"
  wd DELETE "/session/$session" >/dev/null
  kill "$driverpid" 2>/dev/null || true
  driverpid=
else
  echo "  (no browser here: paid through the simulator's admin call)"
  curl -s -d "{\"onlyNum\":\"RN1001\"}" "http://127.0.0.1:$port/__admin/pay" >/dev/null
fi
wait $brevik || rc=$?
sed 's/^/  /' "$work/renewal-pay-run.txt"
pkcs11-tool --module "$module" --read-object --type cert --label 'ZERE_ECC sign' \
  -o "$work/paid.der" >/dev/null 2>&1
echo "the certificate after the paid renewal (same key, new certificate):"
openssl x509 -inform der -in "$work/paid.der" -noout -serial -enddate | sed 's/^/  /'

# 2: the re-key renewal with the re-format and the seal written back.
script="$work/renewal-rekey-script.txt"
cat >"$script" <<STEPS
wait-window CMainDlg
wait-text CMainDlg 1053 赵六
wait-text CMainDlg 1054 "UKey内有 1 个电子印章"
click CMainDlg 1110
wait-text CMainDlg 1060 您的证书成功延期至： 120000
sleep 300
screenshot $OUT/renewal-5-rekeyed.png
click CMainDlg 1117
wait-text CMainDlg 1054 "UKey内有 1 个电子印章" 20000
screenshot $OUT/renewal-6-seal-back.png
exit
STEPS
echo "starting Brevik with the scripted run $script"
ORVA_SOLVANE_EXE=SolvaneNotStartedByTheDemo.exe ORVA_NET_CONNECTED=0 ORVA_UI_SCRIPT="$script" \
  timeout 180 "$bin" -start >"$work/renewal-rekey-run.txt" 2>"$work/renewal-rekey-stderr.txt" || rc=$?
sed 's/^/  /' "$work/renewal-rekey-run.txt"
pkcs11-tool --module "$module" --read-object --type cert --label 'ZERE_ECC sign' \
  -o "$work/rekeyed.der" >/dev/null 2>&1
echo "the certificate after the re-key renewal (new key pair):"
openssl x509 -inform der -in "$work/rekeyed.der" -noout -serial -enddate -issuer | sed 's/^/  /'
"$ukey" show "$serial" | grep -E 'application|file ORVASEAL' | sed 's/^/  /'
"$ukey" seal list "$serial" | sed 's/^/  /'
echo "what the authority recorded:"
curl -s "http://127.0.0.1:$port/__admin/install-results" |
  grep -o '"key":"[A-Z0-9]*"\|"result":"[a-z]*"' | paste -d' ' - - | sed 's/^/  install result /'
curl -s "http://127.0.0.1:$port/__admin/payments" | grep -o '"onlyNum":"[A-Z0-9]*"\|"via":"[a-z]*"' |
  paste -d' ' - - | sed 's/^/  payment /'

caption renewal-1-panel.png "A soft SM2 key for 赵六 with one company seal; the renewal button \"证书延期\" is usable while the key holds a certificate."
caption renewal-2-payment-page.png "The renewal has to be paid: the assistant opened the authority's payment page (here in headless Chromium), order RN1001, 260.00 元."
caption renewal-3-paid.png "The holder pressed \"确认支付\" on the page; the assistant polls the payment every 5 seconds."
caption renewal-4-paid-renewed.png "The poll saw the payment, brought the window up and ran the renewal again: the renewed certificate is installed, \"您的证书成功延期至：\" with its new end date in blue."
caption renewal-5-rekeyed.png "The second renewal: the service asked for the key's seals, then for a new key pair on a re-formatted key; the key was re-formatted, the new certificate installed."
caption renewal-6-seal-back.png "After the refresh the key still holds its company seal: it was read before the re-format and written back afterwards."
exit $rc
