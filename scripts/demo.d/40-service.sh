#!/usr/bin/env bash
# The service client against the authority simulator: a signed request over
# each sender, the answer as the assistant reads it, and the bytes the
# authority received; then a wrong secret, refused.
set -euo pipefail
source "$(dirname "$0")/../demo-lib.sh"
call="$INSTALL/brevik-service-call"
if [[ ! -x "$call" ]]; then
  # Run from the build folder, the tool still reads the installed configuration.
  call="$BUILD/bin/brevik-service-call"
  export ORVA_INSTALL_DIR="$INSTALL"
fi
start_sim authority --app demo-app:demo-secret --app demo-socket:socket-secret
echo "authority simulator on 127.0.0.1:$port (pid $simpid)"
config="$INSTALL/config/config.ini"
service_config demo-socket:socket-secret
echo "service address and application keys written to $config"

sim_http POST /__admin/answers '{"path":"/cams/certApi/checkPay.xml","times":1,"body":"<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><head><code>200</code><msg>已支付</msg></head><body><type>2</type><status>1</status></body></response>"}' >/dev/null

echo
echo "-- SignedPost /certApi/checkPay.xml onlyNum=123 reason=证书更新"
"$call" --key checkPay /certApi/checkPay.xml onlyNum=123 reason=证书更新
sim_http GET /__admin/requests/0/raw > "$OUT/authority-request-0.bin"
echo "   bytes the authority received ($OUT/authority-request-0.bin):"
cat -v "$OUT/authority-request-0.bin" | sed 's/^/   | /'
echo

echo "-- SignedSocketPost /certApi/incomplete.xml (the minimal HTTP/1.0 sender)"
"$call" --socket --key checkCertStatus /certApi/incomplete.xml signCertSn=0A1B2C ukeyType=ht \
  ukeySn=HT0001 certNotAfter=2027-12-31 macAddress=52-54-00-12-34-56
sim_http GET /__admin/requests/1/raw > "$OUT/authority-request-1.bin"
echo "   bytes the authority received ($OUT/authority-request-1.bin):"
cat -v "$OUT/authority-request-1.bin" | sed 's/^/   | /'
echo

echo "-- the same call signed with a wrong secret"
sed -i 's/^appSecret=.*/appSecret=not-the-secret/' "$config"
"$call" --key installResult /certApi/installResult.xml onlyNum=123 result=success reason=ok || true
echo
echo "-- the simulator's verdicts"
verdicts=$(sim_http GET /__admin/requests | tr '{' '\n' | grep -o '"path":"[^"]*"\|"signature":"[^"]*"' | paste -d' ' - -)
sed 's/^/   /' <<<"$verdicts"
# Both senders' calls must have been accepted and the wrong secret refused.
expected='"signature":"ok"
"signature":"ok"
"signature":"mismatch"'
if [[ "$(grep -o '"signature":"[^"]*"' <<<"$verdicts")" != "$expected" ]]; then
  echo "!! the authority did not accept the two signed calls and refuse the wrong secret" >&2
  exit 1
fi
echo "   both senders' signatures accepted, the wrong secret refused"
