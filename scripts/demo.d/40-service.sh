#!/usr/bin/env bash
# The service client against the authority simulator: a signed request over
# each sender, the answer as the assistant reads it, and the bytes the
# authority received; then a wrong secret, refused.
set -euo pipefail
sim="$BUILD/bin/authority-sim"
call="$INSTALL/brevik-service-call"
if [[ ! -x "$call" ]]; then
  # Run from the build folder, the tool still reads the installed configuration.
  call="$BUILD/bin/brevik-service-call"
  export ORVA_INSTALL_DIR="$INSTALL"
fi
portfile="$ORVA_ROOT/authority.port"
rm -f "$portfile"
"$sim" --port-file "$portfile" --app demo-app:demo-secret --app demo-socket:socket-secret \
  > "$OUT/authority.log" 2>&1 &
simpid=$!
trap 'kill $simpid 2>/dev/null || true; wait $simpid 2>/dev/null || true' EXIT
for _ in $(seq 100); do [[ -s "$portfile" ]] && break; sleep 0.1; done
port=$(cat "$portfile")
echo "authority simulator on 127.0.0.1:$port (pid $simpid)"

# One HTTP/1.0 exchange with the simulator's admin endpoint; prints the body.
admin() {
  local method=$1 target=$2 body=${3:-}
  local LC_ALL=C  # Content-Length counts bytes
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf '%s %s HTTP/1.0\r\nContent-Length: %d\r\n\r\n%s' "$method" "$target" "${#body}" "$body" >&3
  sed '1,/^\r$/d' <&3
  exec 3<&-
}

config="$INSTALL/config/config.ini"
mkdir -p "$(dirname "$config")"
cat > "$config" <<INI
[server]
serverIP=http://127.0.0.1:$port/cams
[key]
appKey=demo-app
appSecret=demo-secret
[APPINFO]
APPKEY=demo-socket
APPSECRET=socket-secret
INI
echo "service address and application keys written to $config"

admin POST /__admin/answers '{"path":"/cams/certApi/checkPay.xml","times":1,"body":"<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><head><code>200</code><msg>已支付</msg></head><body><type>2</type><status>1</status></body></response>"}' >/dev/null

echo
echo "-- SignedPost /certApi/checkPay.xml onlyNum=123 reason=证书更新"
"$call" --key checkPay /certApi/checkPay.xml onlyNum=123 reason=证书更新
admin GET /__admin/requests/0/raw > "$OUT/authority-request-0.bin"
echo "   bytes the authority received ($OUT/authority-request-0.bin):"
cat -v "$OUT/authority-request-0.bin" | sed 's/^/   | /'
echo

echo "-- SignedSocketPost /certApi/incomplete.xml (the minimal HTTP/1.0 sender)"
"$call" --socket --key checkCertStatus /certApi/incomplete.xml signCertSn=0A1B2C ukeyType=ht \
  ukeySn=HT0001 certNotAfter=2027-12-31 macAddress=52-54-00-12-34-56
admin GET /__admin/requests/1/raw > "$OUT/authority-request-1.bin"
echo "   bytes the authority received ($OUT/authority-request-1.bin):"
cat -v "$OUT/authority-request-1.bin" | sed 's/^/   | /'
echo

echo "-- the same call signed with a wrong secret"
sed -i 's/^appSecret=.*/appSecret=not-the-secret/' "$config"
"$call" --key installResult /certApi/installResult.xml onlyNum=123 result=success reason=ok || true
echo
echo "-- the simulator's verdicts"
verdicts=$(admin GET /__admin/requests | tr '{' '\n' | grep -o '"path":"[^"]*"\|"signature":"[^"]*"' | paste -d' ' - -)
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
