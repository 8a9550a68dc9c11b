#!/usr/bin/env bash
# The authority simulator as a stateful service: a scenario with an SM2
# company holder and an RSA person holder, their renewal, code, unlock,
# issue and application records; the assistant's own service client asks
# and the answers come from that state; the renewal is paid on the
# authority's page and a certificate is issued for an SM2 key made here,
# then checked with openssl.
set -euo pipefail
source "$(dirname "$0")/../demo-lib.sh"
call="$INSTALL/brevik-service-call"
if [[ ! -x "$call" ]]; then
  call="$BUILD/bin/brevik-service-call"
  export ORVA_INSTALL_DIR="$INSTALL"
fi
work="$OUT/authority"
mkdir -p "$work"

cat > "$work/scenario.json" <<'JSON'
{
  "holders": [
    {"id": "company", "certType": "SM2", "subject": "C=CN,O=奥瓦测试公司,CN=奥瓦测试公司",
     "ukeySn": "HT0001", "ukeyType": "ht", "signCertSn": "0A1B2C", "certNotAfter": "2025-12-31",
     "phone": "13800138000",
     "seals": [{"name": "企业公章", "kind": "company"}, {"name": "法人代表印鉴", "kind": "legal"},
               {"name": "法人代表签名", "kind": "signature"}]},
    {"id": "person", "certType": "RSA", "subject": "C=CN,CN=李四", "ukeySn": "HT0002",
     "ukeyType": "ht", "signCertSn": "0D0E0F", "certNotAfter": "2026-06-30"}
  ],
  "orders": [{"onlyNum": "R1001", "holder": "company", "type": "sign", "pay": true,
              "amount": "300.00", "tip": "您的证书将于2025-12-31到期，请及时办理延期"}],
  "licenses": [{"license": "123456", "holder": "person"}],
  "unlocks": [{"onlyNum": "U1001", "holder": "company", "mode": "phone", "unlockNum": "135790"}],
  "issues": [{"certId": "C1001", "adminId": "A01", "holder": "person", "certType": "RSA"}],
  "applications": [{"uuid": "APP-1001", "onlyNum": "D1001", "uniqueId": "UQ-1001",
                    "holder": "company", "certType": "SM2"}],
  "updates": [{"version": "2.2.7", "files": [{"fileName": "readme.txt", "text": "2.2.7"}]}]
}
JSON

start_sim authority-state --scenario "$work/scenario.json" \
  --app demo-app:demo-secret --app demo-socket:socket-secret
echo "authority simulator on 127.0.0.1:$port with $work/scenario.json (pid $simpid)"
service_config demo-socket:socket-secret

codes=()
# A signed call through the assistant's client; shows the fields it read.
ask() {
  local title=$1
  shift
  echo
  echo "-- $title"
  local out
  out=$("$call" "$@" 2>&1 || true)
  sed -n 's/^  \([a-zA-Z]*\) *= \(.*\)$/   \1 = \2/p' <<<"$out" | cut -c1-110
  codes+=("$(sed -n 's/^  code *= //p' <<<"$out" | head -1)")
}

ask "checkCert: the company's certificate" --key checkCert /certApi/checkCert.xml signCertSn=0A1B2C
ask "incomplete (socket sender): its open renewal" --socket --key checkCertStatus \
  /certApi/incomplete.xml signCertSn=0A1B2C ukeyType=ht ukeySn=HT0001 certNotAfter=2025-12-31 \
  macAddress=52-54-00-12-34-56
renewal=(signCertSn=0A1B2C certNotAfter=2025-12-31 isMainLock=false ukeyType=ht ukeySn=HT0001)
ask "handleCert, first attempt: the order's tip" --key handleCert /certApi/handleCert.xml \
  "${renewal[@]}" isFirst=true sealType=
ask "handleCert again: to be paid" --key handleCert /certApi/handleCert.xml "${renewal[@]}" \
  isFirst=false sealType=
echo
echo "-- the holder pays on the authority's page /cams/pages/pay.html?onlyNum=R1001"
sim_http POST /cams/pages/pay "onlyNum=R1001" application/x-www-form-urlencoded |
  sed -n 's/.*<p id="result"[^>]*>\([^<]*\)<.*/   \1/p'
ask "checkPay: paid" --key checkPay /certApi/checkPay.xml onlyNum=R1001
ask "handleCert: a new key pair wanted" --key handleCert /certApi/handleCert.xml "${renewal[@]}" \
  isFirst=false sealType=

# The new key's 132-byte request record, made with openssl: bit length 256,
# then X and Y each right-aligned in 64 bytes.
openssl genpkey -algorithm SM2 -out "$work/sign-key.pem" 2>/dev/null
openssl pkey -in "$work/sign-key.pem" -pubout -outform DER | tail -c 64 > "$work/xy.bin"
keyReq=$({ printf '\x00\x01\x00\x00'; head -c 32 /dev/zero; head -c 32 "$work/xy.bin"
           head -c 32 /dev/zero; tail -c 32 "$work/xy.bin"; } | base64 -w0)
csp=$(printf 'HaiTai Cryptographic Service Provider 20050' | base64 -w0)
echo
echo "-- operateCert with the record of an SM2 key made by openssl"
answer=$("$call" /certApi/operateCert.xml type=sign onlyNum=R1001 "keyReq=$keyReq" "cspName=$csp")
codes+=("$(sed -n 's/.*<code>\([^<]*\)<\/code>.*/\1/p' <<<"$answer")")
sed -n 's/.*<signCert>\([^<]*\)<\/signCert>.*/\1/p' <<<"$answer" | base64 -d > "$work/sign-cert.der"
openssl x509 -inform DER -in "$work/sign-cert.der" -out "$work/sign-cert.pem"
openssl x509 -in "$work/sign-cert.pem" -noout -subject -issuer -ext keyUsage -nameopt utf8 |
  sed 's/^/   /'
sim_http GET /__admin/ca > "$work/ca-chain.pem"
awk -v dir="$work" '/BEGIN CERT/{n++} {print > (dir "/ca" n ".pem")}' "$work/ca-chain.pem"
# Each SM2 link on its own: the command line gives the default identifier
# to the certificate it verifies only.
openssl verify -partial_chain -vfyopt distid:1234567812345678 -CAfile "$work/ca2.pem" \
  "$work/sign-cert.pem" | sed 's/^/   issued by TELUSM2: /'
if [[ "$(openssl pkey -in "$work/sign-key.pem" -pubout)" == "$(openssl x509 -in "$work/sign-cert.pem" -noout -pubkey)" ]]; then
  echo "   the certificate holds the key openssl made"
else
  echo "!! the certificate does not hold the requested key" >&2
  exit 1
fi
ask "installResult: installed" --key installResult /certApi/installResult.xml onlyNum=R1001 \
  result=success reason=success
ask "installResult again: refused" --key installResult /certApi/installResult.xml onlyNum=R1001 \
  result=success reason=success
ask "getCertType of authorization code 123456" --key getCertType /certApi/getCertType.xml \
  ukeySn=HT0002 license=123456
ask "newApplyApi/getCertType of application APP-1001" --key getCertType_new \
  /newApplyApi/getCertType uuid=APP-1001 onlyNum=D1001
ask "checkPhone: an SMS to the reserved number" --key checkPhone /unlockApi/checkPhone.xml \
  onlyNum=U1001 phone=13800138000
echo "   the SMS the authority sent: $(sim_http GET /__admin/sms | sed -n 's/.*"code":"\([0-9]*\)".*/\1/p')"
echo
echo "-- checkUpdate from version 2.2.6"
"$call" /updateApi/checkUpdate version=2.2.6 MAC= IP= keyType= keySN= certCN= certSN= certIssuer= \
  certApp= certDate= sealType= | sed -n 's/^answer: /   /p'

echo
echo "-- the authority's state afterwards (orders and payments)"
sim_http GET /__admin/state | tr '{' '\n' | grep -o '"onlyNum":"R1001".*"status":"[a-z]*"\|"amount":"[0-9.]*","onlyNum":"R1001"[^}]*' |
  sed 's/^/   /' | cut -c1-110

expected="200 200 200 200 200 200 200 200 4009 200 200 200"
if [[ "${codes[*]}" != "$expected" ]]; then
  echo "!! codes ${codes[*]}, expected $expected" >&2
  exit 1
fi
echo "   every answer came from the scenario's state as expected"
