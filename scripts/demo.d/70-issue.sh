#!/usr/bin/env bash
# The online new application ("在线新办") as the holder meets it: the
# authority's application page, open in headless Chromium (through
# chromedriver), hands the approved application to the assistant's local
# bridge; Brevik downloads it at once, without a click: a new SM2 key pair and
# request on the soft key, the certificate the simulator's CA issued for it
# with its encryption key pair, the three seals that come with a company
# certificate, and the outcome reported to the authority. The issued
# certificate is read back with pkcs11-tool and shown with openssl.
set -euo pipefail
source "$(dirname "$0")/../demo-lib.sh"
ukey="$BUILD/bin/ukey"
bin="$INSTALL/Brevik"
need "$ukey" "$bin" "$INSTALL/MakeSealV6.so"
work="$OUT/issue"
mkdir -p "$work"
system="$ORVA_ROOT/drive_c/Windows/System32"
module="$system/HtPkcs1120050.so"

"$ukey" install-libs "$system" >/dev/null
# The SKF control's library, where its installer puts it.
[[ -e "$system/ZereSkfDev.so" ]] || cp "$BUILD/lib/ZereSkfDev.so" "$system/"
pull_plugged_keys
serial=HTNEW0815
echo "plugging in a key of type 2603 for 孙七 (its old certificate is replaced by the new application's)"
step_key "$serial" --cn "孙七" --org "奥瓦演示科技有限公司"

cat >"$work/scenario.json" <<JSON
{
  "holders": [{"id": "sunqi", "certType": "SM2", "subject": "C=CN,O=奥瓦演示科技有限公司,CN=孙七",
               "ukeyType": "ht",
               "seals": [{"name": "企业公章", "kind": "company"},
                         {"name": "法人代表印鉴", "kind": "legal"},
                         {"name": "法人代表签名", "kind": "signature"}]}],
  "applications": [{"uuid": "NA-2026-0815", "onlyNum": "DL-3307", "uniqueId": "QX-9",
                    "holder": "sunqi", "certType": "SM2"}]
}
JSON
start_sim issue-sim --scenario "$work/scenario.json" --app demo-app:demo-secret
driverpid=
brevik=
at_exit '[[ -z "$driverpid" ]] || kill "$driverpid" 2>/dev/null'
at_exit '[[ -z "$brevik" ]] || kill "$brevik" 2>/dev/null'
echo "authority simulator on 127.0.0.1:$port: the approved application NA-2026-0815 (download code DL-3307)"
restore_at_exit "$INSTALL/config/config.ini"
service_config

# The bridge on a free port of its own; the page is told where it is.
bridge=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
script="$work/issue-script.txt"
cat >"$script" <<STEPS
wait-window CMainDlg
wait-text CMainDlg 1053 孙七
sleep 300
wait-text CIssuePage 1041 提示：您申请的证书已经制作成功！ 120000
sleep 500
screenshot $OUT/issue-3-result.png
click CMainDlg 1102
click CMainDlg 1117
sleep 2500
screenshot $OUT/issue-4-panel.png
wait-file $work/page-answered 120000
exit
STEPS
run="$work/issue-run.txt"
echo "starting Brevik (bridge on 127.0.0.1:$bridge) with the scripted run $script"
rc=0
ORVA_BRIDGE_PORT=$bridge ORVA_SOLVANE_EXE=SolvaneNotStartedByTheDemo.exe ORVA_NET_CONNECTED=0 \
  ORVA_UI_SCRIPT="$script" timeout 240 "$bin" -start >"$run" 2>"$work/issue-stderr.txt" &
brevik=$!
for _ in $(seq 300); do grep -q "script 3: sleep 300: ok" "$run" 2>/dev/null && break; sleep 0.1; done

page="http://127.0.0.1:$port/cams/pages/apply.html?assistant=$bridge"
wd() { curl -s -m 200 -X "$1" -H 'Content-Type: application/json' "http://127.0.0.1:$dport$2" \
         ${3:+--data-binary "$3"}; }
dport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
if command -v chromedriver >/dev/null && [[ -x /usr/bin/chromium ]]; then
  chromedriver --port=$dport >"$work/chromedriver.txt" 2>&1 &
  driverpid=$!
  for _ in $(seq 100); do wd GET /status | grep -q '"ready":true' && break; sleep 0.1; done
  caps='{"capabilities":{"alwaysMatch":{"goog:chromeOptions":{"binary":"/usr/bin/chromium","args":["--headless=new","--no-sandbox","--disable-gpu","--no-first-run","--window-size=900,640","--user-data-dir='"$work"'/chromium"]}}}}'
  session=$(wd POST /session "$caps" | sed -n 's/.*"sessionId":"\([^"]*\)".*/\1/p')
  wd POST "/session/$session/url" "{\"url\":\"$page\"}" >/dev/null
  sleep 1.5
  shot() { wd GET "/session/$session/screenshot" | sed -n 's/.*"value":"\([^"]*\)".*/\1/p' | base64 -d >"$1"; }
  shot "$OUT/issue-1-apply-page.png"
  button=$(wd POST "/session/$session/element" '{"using":"css selector","value":"#applications button"}' |
    sed -n 's/.*"element-6066-11e4-a52e-4f735466cecf":"\([^"]*\)".*/\1/p')
  echo "  the holder presses 下载证书 for NA-2026-0815 in headless Chromium"
  wd POST "/session/$session/element/$button/click" '{}' >/dev/null
  reply=$(wd POST "/session/$session/element" '{"using":"css selector","value":"#reply"}' |
    sed -n 's/.*"element-6066-11e4-a52e-4f735466cecf":"\([^"]*\)".*/\1/p')
  for _ in $(seq 600); do
    code=$(wd GET "/session/$session/element/$reply/attribute/data-ret-code" |
      sed -n 's/.*"value":"\([^"]*\)".*/\1/p')
    [[ -n "$code" ]] && break
    sleep 0.2
  done
  echo "  the page's answer from the assistant: retCode ${code:-none}, \"$(wd GET "/session/$session/element/$reply/text" | sed -n 's/.*"value":"\([^"]*\)".*/\1/p')\""
  wd POST "/session/$session/execute/sync" \
    '{"script":"document.getElementById(\"reply\").scrollIntoView({block:\"center\"});","args":[]}' >/dev/null
  shot "$OUT/issue-2-acknowledged.png"
  wd DELETE "/session/$session" >/dev/null
  kill "$driverpid" 2>/dev/null || true
  driverpid=
else
  echo "  (no browser here: the page's job posted with curl)"
  curl -s -H 'Content-Type: text/plain' --data-binary \
    '{"function":"SOF_ApplyCertNew","applyid":"NA-2026-0815","certid":"DL-3307","adminid":"","uniqueId":"QX-9"}' \
    "http://127.0.0.1:$bridge/" | sed 's/^/  /'
  echo
fi
# The assistant goes once the page has its answer.
: >"$work/page-answered"
wait $brevik || rc=$?
brevik=
sed 's/^/  /' "$run"
echo "the issued signing certificate on the key:"
if pkcs11-tool --module "$module" --read-object --type cert --label 'ZERE_ECC sign' \
  -o "$work/issued.der" >/dev/null 2>&1; then
  openssl x509 -inform der -in "$work/issued.der" -noout -subject -nameopt utf8 -serial -startdate \
    -enddate -issuer | sed 's/^/  /'
else
  echo "  (pkcs11-tool could not read the key)"
fi
"$ukey" seal list "$serial" | sed 's/^/  /'
echo "what the authority recorded:"
sim_http GET /__admin/install-results |
  grep -o '"key":"[A-Z0-9-]*"\|"result":"[a-z]*"' | paste -d' ' - - | sed 's/^/  install result /'

caption issue-1-apply-page.png "The authority's online application page in headless Chromium: the approved application NA-2026-0815 with its download code, waiting for \"下载证书\"."
caption issue-2-acknowledged.png "The page handed the job to the assistant's local bridge (SOF_ApplyCertNew) and shows the assistant's acknowledgement."
caption issue-3-result.png "The assistant ran the download at once, without a click: a new SM2 key pair and request on the key, the issued certificate and its encryption key pair installed, the three seals made. The result lines show the certificate's name, its validity and \"签章个数：3\"."
caption issue-4-panel.png "After a refresh the certificate panel shows the newly issued certificate and the key's seals."
exit $rc
