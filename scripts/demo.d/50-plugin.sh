#!/usr/bin/env bash
# The plug-in service Solvane on a soft key, as the authority's pages use it:
# its TLS installation data, both listeners, then the operations on an SM2
# key with two seals (authentication, login check, PKCS#1, batch signing,
# encryption to the key and to an outside key, seals, the PIN prompt) and on
# an RSA key, every signature and envelope checked with openssl. The
# transcript shows each call's label and answer, Chinese as UTF-8.
set -euo pipefail
source "$(dirname "$0")/../demo-lib.sh"
: "${INSTALL:?}" "${ORVA_ROOT:?}" "${OUT:?}" "${BUILD:?}"
ukey="$BUILD/bin/ukey"
draw="$BUILD/bin/seal-image"
need "$ukey" "$draw" "$INSTALL/Solvane" "$INSTALL/PKICOM.so" "$INSTALL/MakeSealV6.so"
transcript="$OUT/plugin-transcript.txt"
work="$OUT/plugin"
mkdir -p "$work"
: > "$transcript"
say() { echo "$@" | tee -a "$transcript"; }
fail() { say "!! $*"; exit 1; }

# One request as a page sends it (HTTPS checked against the demo authority);
# prints the status and the body only.
request() {
  python3 - "$INSTALL/ca.pem" "$@" <<'PY'
import http.client, ssl, sys
ca, scheme, port, method = sys.argv[1:5]
body = sys.argv[5].encode() if len(sys.argv) > 5 else None
if scheme == "https":
    conn = http.client.HTTPSConnection("localhost", int(port), timeout=60,
                                       context=ssl.create_default_context(cafile=ca))
else:
    conn = http.client.HTTPConnection("127.0.0.1", int(port), timeout=60)
headers = {"Content-Type": "application/x-www-form-urlencoded"} if body is not None else {}
conn.request(method, "/", body=body, headers=headers)
reply = conn.getresponse()
print(reply.status, reply.reason)
sys.stdout.write(reply.read().decode("utf-8"))
PY
}

# POSTs a form body to the HTTP listener (https: to the HTTPS one), shows
# the label and the answer's members (long values shortened), and keeps the
# answer in $work/<label>.json.
answer=
call() {
  local scheme=http port=$http_port body
  if [[ "$1" == https ]]; then scheme=https; port=$https_port; shift; fi
  body=$1
  local label=${body#label=}; label=${label%%&*}
  local shown=$(printf '%s' "$body" | tr '\n' ' ' |
    sed -E 's/(Pwd|OldPwd|NewPwd)=[^&]*/\1=******/g; s/(certpem|EncData|SerData)=([^&]{0,24})[^&]*/\1=\2…/g')
  say "-- $scheme $label    ($shown)"
  answer=$(request "$scheme" "$port" POST "$body" | tail -n +2)
  printf '%s' "$answer" > "$work/$label.json"
  python3 - "$answer" <<'PY' | tee -a "$transcript"
import json, sys
for name, value in json.loads(sys.argv[1]).items():
    if len(value) > 72:
        value = value[:56] + "… (%d 个字符)" % len(value)
    print("     %-10s %s" % (name, value))
PY
}
field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1]).get(sys.argv[2], ""), end="")' "$answer" "$1"; }
expect_ok() { [[ "$(field retCode)" == 0 ]] || fail "$1 failed: $(field retMsg)"; }
b64file() { base64 -d > "$2" <<<"$1"; }
check() { if "$@" >"$work/check.txt" 2>&1; then say "   ✓ $(tail -1 "$work/check.txt")"; else cat "$work/check.txt"; fail "check failed: $*"; fi; }

# An SM2 PKCS#7 signature checked without our code: its signed attributes
# and signature cut out by asn1parse's offsets, verified with pkeyutl (SM3,
# default identity) against the certificate's key.
check_sm2_p7() {
  local der=$1 cert=$2
  openssl x509 -inform DER -in "$cert" -pubkey -noout > "$work/sm2.pub"
  openssl asn1parse -inform DER -in "$der" > "$work/sm2.asn1"
  python3 - "$der" "$work/sm2.asn1" "$work" <<'PY'
import re, sys
der, listing, out = open(sys.argv[1], "rb").read(), open(sys.argv[2]).read(), sys.argv[3]
attrs = sig = None
for line in listing.splitlines():
    m = re.match(r"\s*(\d+):d=(\d+)\s+hl=(\d+) l=\s*(\d+)", line)
    if not m: continue
    off, depth, hl, l = map(int, m.groups())
    if "cont [ 0 ]" in line and depth == 5: attrs = (off, hl, l)
    if "OCTET STRING" in line: sig = (off, hl, l)
a = bytearray(der[attrs[0]:attrs[0] + attrs[1] + attrs[2]]); a[0] = 0x31
open(out + "/sm2.attrs", "wb").write(a)
open(out + "/sm2.sig", "wb").write(der[sig[0] + sig[1]:sig[0] + sig[1] + sig[2]])
PY
  check openssl pkeyutl -verify -pubin -inkey "$work/sm2.pub" -rawin -digest sm3 \
    -in "$work/sm2.attrs" -sigfile "$work/sm2.sig" -pkeyopt distid:1234567812345678
}

say "-- installation data (solvane-tls-files):"
"$INSTALL/solvane-tls-files" --force | sed "s|^$ORVA_ROOT/drive_c/|    C:/|" | tee -a "$transcript"
openssl x509 -in "$INSTALL/server.pem" -noout -subject -issuer -ext subjectAltName 2>/dev/null |
  sed 's/^/    /' | tee -a "$transcript"

# The soft keys: an SM2 key with two seals, alone in the machine, and the
# key modules of the CMS engine beside the vendor libraries.
system="$ORVA_ROOT/drive_c/Windows/System32"
"$ukey" install-libs "$system" >/dev/null
for module in gmEngine pkcs11_rsa_key capi; do cp "$BUILD/lib/$module.so" "$system/"; done
# The key's SKF library by its vendor's name, as that vendor's driver lists
# it: the device name of the answers ("Device_HT") comes from it.
cp "$system/GM_SKF.ini" "$work/GM_SKF.ini.before"
printf '[DeviceCount]\r\nDeviceCount=1\r\n[Device_1]\r\nDLLName=SKFAPI20050.dll\r\n' > "$system/GM_SKF.ini"
pull_plugged_keys
sm2=HTPLUGSM2
rsa=HTPLUGRSA
"$ukey" remove "$sm2" >/dev/null 2>&1 || true
"$ukey" remove "$rsa" >/dev/null 2>&1 || true
"$ukey" create --type 2603 --serial "$sm2" --cn "王五" --org "奥瓦演示科技有限公司" --plug >/dev/null
"$draw" --company "奥瓦演示科技有限公司" --under "合同专用章" --out "$work/seal-company.png" >/dev/null
"$draw" --person "王五" --out "$work/seal-person.png" >/dev/null
"$ukey" seal add "$sm2" --name "奥瓦演示科技有限公司" --image "$work/seal-company.png" >/dev/null
"$ukey" seal add "$sm2" --name "王五" --image "$work/seal-person.png" >/dev/null
say "-- soft key $sm2 (SM2, 王五, two seals) plugged in; PIN 774209"

# The PIN prompt of SOF_LoginSign is answered by a scripted run of Solvane.
script="$work/prompt-script.txt"
cat >"$script" <<STEPS
wait-window 请输入U盾密码 600000
type 请输入U盾密码 1003 774209
screenshot $OUT/plugin-pin-prompt.png 请输入U盾密码
click 请输入U盾密码 1004
STEPS

# The debug log is on while "_Debug_" exists in the service's working folder;
# it also tells which ports the service took (51559/51660 unless taken).
touch "$INSTALL/_Debug_"
(cd "$INSTALL" && ORVA_UI_SCRIPT="$script" exec ./Solvane >"$work/solvane-run.txt" 2>&1) &
pid=$!
at_exit 'kill $pid 2>/dev/null'
log="$ORVA_ROOT/drive_c/Calmira$(date -u +%Y%m%d).log"
http_port=; https_port=
for _ in $(seq 100); do
  sleep 0.1
  [[ -f "$log" ]] || continue
  http_port=$(sed -n 's/.*Http Server Start Success \[\([0-9]*\)\]!.*/\1/p' "$log" | tail -1)
  https_port=$(sed -n 's/.*Https Server Start Success \[\([0-9]*\)\]!.*/\1/p' "$log" | tail -1)
  [[ -n "$http_port" && -n "$https_port" ]] && break
done
[[ -n "$http_port" && -n "$https_port" ]] || fail "Solvane did not start both listeners"
say "-- Solvane (pid $pid) listens on http://127.0.0.1:$http_port and https://127.0.0.1:$https_port"
say "-- GET http://127.0.0.1:$http_port/   → $(request http "$http_port" GET | tr '\n' ' ')"
say "-- GET https://127.0.0.1:$https_port/ → $(request https "$https_port" GET | tr '\n' ' ')"
say ""

call "label=SOF_GetVersion"; expect_ok SOF_GetVersion
[[ "$answer" == '{"retCode":"0","retMsg":"成功获取版本号","version":"2.0.2207.401"}' ]] || fail "version answer"
call https "label=SOF_GetVersion"; expect_ok SOF_GetVersion
call "label=SOF_Unknown"
call "label=SOF_GetKeyList&KeyType=SM2"; expect_ok SOF_GetKeyList
call "label=SOF_GetCertInfoA&certType=1"; expect_ok SOF_GetCertInfoA
enc_cert=$(field certinfo)
say ""
say "== authentication with the PIN in the request (HTTPS), checked with openssl"
call https "label=SOF_Auth&AuthType=P7&Pwd=774209&Srcdata=登录挑战 20261213"; expect_ok SOF_Auth
b64file "$(field authdata)" "$work/auth.p7"
b64file "$(field certdata)" "$work/sm2-sign.der"
check_sm2_p7 "$work/auth.p7" "$work/sm2-sign.der"
openssl x509 -inform DER -in "$work/sm2-sign.der" -out "$work/sm2-sign.pem"
check openssl verify -vfyopt distid:1234567812345678 -CAfile "$ORVA_ROOT/ca/root_sm2.crt" "$work/sm2-sign.pem"
call "label=SOF_IsLogin&KeySN=null"; expect_ok SOF_IsLogin
call "label=SOF_IsLogin&KeySN=HTOTHER01"
call "label=SOF_SignAfterLogin&AuthType=P1&Srcdata=合同编号 HT-2026-001"; expect_ok SOF_SignAfterLogin
b64file "$(field authdata)" "$work/p1.sig"
printf '%s' "合同编号 HT-2026-001" > "$work/p1.txt"
openssl x509 -inform DER -in "$work/sm2-sign.der" -pubkey -noout > "$work/sm2.pub"
check openssl pkeyutl -verify -pubin -inkey "$work/sm2.pub" -rawin -digest sm3 -in "$work/p1.txt" \
  -sigfile "$work/p1.sig" -pkeyopt distid:1234567812345678
call "label=SOF_BatchSign&AuthType=P7&SignNum=3&BatchData=第一份#第二份#第三份"; expect_ok SOF_BatchSign
IFS='#' read -r -a parts <<<"$(field signdata)"
say "   ${#parts[@]} signatures joined by #"
b64file "${parts[2]}" "$work/batch3.p7"
check_sm2_p7 "$work/batch3.p7" "$work/sm2-sign.der"
call "label=SOF_BatchSign&AuthType=P7&SignNum=51&BatchData=a#b"
say ""
say "== encryption: to the key's own encryption certificate, and to an outside key"
call "label=SOF_Encrpyt&Srcdata=只给王五看的内容&certpem=$enc_cert"; expect_ok SOF_Encrpyt
# The service reads a part as the first key of its table that the part holds
# anywhere, so Base64 holding "Pwd" or "Src" by chance (about one envelope in
# three hundred) would not be read as EncData: such an envelope is made again.
for _ in 1 2 3 4 5; do
  grep -qE 'label|Pwd|Src|AuthType|SerData|certtype|certType|sealType|szExOid|srcdata|certpem|keyin|KeySN' \
    <<<"$(field encData)" || break
  say "   (this envelope's Base64 holds a key text the service tests before EncData: made again)"
  call "label=SOF_Encrpyt&Srcdata=只给王五看的内容&certpem=$enc_cert"; expect_ok SOF_Encrpyt
done
call "label=SOF_DecryptEx&Pwd=774209&EncData=$(field encData)"; expect_ok SOF_DecryptEx
[[ "$(field DecData)" == "只给王五看的内容" ]] || fail "decrypted text differs"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/outside.key" -out "$work/outside.crt" \
  -subj "/CN=Outside Recipient" -days 10 2>/dev/null
call "label=SOF_Encrpyt&Srcdata=给外部接收方的内容&certpem=$(cat "$work/outside.crt")"; expect_ok SOF_Encrpyt
b64file "$(field encData)" "$work/outside.p7"
openssl cms -decrypt -inform DER -in "$work/outside.p7" -inkey "$work/outside.key" \
  -recip "$work/outside.crt" -out "$work/outside.txt"
[[ "$(cat "$work/outside.txt")" == "给外部接收方的内容" ]] || fail "openssl cms did not open it"
say "   ✓ openssl cms -decrypt: $(cat "$work/outside.txt")"
say ""
say "== seals"
call "label=SOF_GetSealData"; expect_ok SOF_GetSealData
b64file "$(field seal1)" "$work/seal1-read.png"
b64file "$(field seal2)" "$work/seal2-read.png"
cmp -s "$work/seal1-read.png" "$work/seal-company.png" && cmp -s "$work/seal2-read.png" "$work/seal-person.png" ||
  fail "seal images differ from what was written"
say "   ✓ seal1 and seal2 are the PNG files written to the key, byte for byte"
call "label=SOF_GetCertAndSeal&certType=2&keyin=true"; expect_ok SOF_GetCertAndSeal
say ""
say "== SOF_LoginSign: the PIN typed into the prompt (scripted run)"
call "label=SOF_LoginSign&AuthType=P7&Srcdata=页面上确认的内容"; expect_ok SOF_LoginSign
b64file "$(field signdata)" "$work/loginsign.p7"
check_sm2_p7 "$work/loginsign.p7" "$work/sm2-sign.der"
caption plugin-pin-prompt.png "Solvane's PIN prompt for SOF_LoginSign (\"请输入U盾密码\"), the PIN typed by the scripted run; it closes by itself after 21 s."
say ""
say "== an RSA key (the SM2 key pulled out)"
"$ukey" pull "$sm2" >/dev/null
"$ukey" create --type 2603 --alg rsa --serial "$rsa" --cn "赵六" --org "奥瓦演示科技有限公司" --plug >/dev/null
call "label=SOF_Auth&AuthType=P7&Pwd=774209&Srcdata=RSA 登录挑战"; expect_ok SOF_Auth
b64file "$(field authdata)" "$work/rsa.p7"
b64file "$(field certdata)" "$work/rsa-sign.der"
check openssl smime -verify -inform DER -in "$work/rsa.p7" -CAfile "$ORVA_ROOT/ca/root_rsa.crt" -purpose any \
  -out "$work/rsa-content.txt"
say "   signed content: $(cat "$work/rsa-content.txt")"
call "label=SOF_SignAfterLogin&AuthType=P1&Srcdata=RSA 合同"; expect_ok SOF_SignAfterLogin
b64file "$(field authdata)" "$work/rsa-p1.sig"
printf '%s' "RSA 合同" > "$work/rsa-p1.txt"
openssl x509 -inform DER -in "$work/rsa-sign.der" -pubkey -noout > "$work/rsa.pub"
check openssl dgst -sha1 -verify "$work/rsa.pub" -signature "$work/rsa-p1.sig" "$work/rsa-p1.txt"
"$ukey" pull "$rsa" >/dev/null
cp "$work/GM_SKF.ini.before" "$system/GM_SKF.ini"

kill "$pid"
wait "$pid" 2>/dev/null || true
rm -f "$INSTALL/_Debug_"
say ""
say "-- Solvane stopped; the start of its debug log ($(basename "$log")):"
say "   (the service probes each port first: \"failed to open the port\" means nothing listens there, so it takes it)"
{ iconv -c -f GBK -t UTF-8 "$log" || true; } | grep -v "post data" | sed -n '1,12p' | cut -c1-150 | sed 's/^/    /' | tee -a "$transcript"
