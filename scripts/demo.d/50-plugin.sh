#!/usr/bin/env bash
# The plug-in service Solvane: make its TLS installation data, start it on the
# demo root, call both listeners as a web page would, then stop it.
set -euo pipefail
: "${INSTALL:?}" "${ORVA_ROOT:?}" "${OUT:?}"
transcript="$OUT/plugin-transcript.txt"
: > "$transcript"
say() { echo "$@" | tee -a "$transcript"; }

# One request over a fresh connection; prints the raw reply (HTTPS through
# openssl s_client, checking the server against the demo authority). The
# service closes without a TLS close alert, which s_client reports as an
# error after the whole reply has come.
request() {
  local scheme=$1 port=$2 method=$3 body=${4:-}
  local head="$method / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
  if [[ "$method" == POST ]]; then
    head+="Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ${#body}\r\n"
  fi
  if [[ "$scheme" == https ]]; then
    printf "$head\r\n%s" "$body" |
      timeout 10 openssl s_client -quiet -connect "127.0.0.1:$port" -servername localhost \
        -CAfile "$INSTALL/ca.pem" -verify_return_error 2>/dev/null || true
  else
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    printf "$head\r\n%s" "$body" >&3
    timeout 10 cat <&3 || true
    exec 3<&-
  fi
}
show() { { tr -d '\r'; echo; } | sed 's/^/    /' | tee -a "$transcript"; }

say "-- installation data (solvane-tls-files):"
"$INSTALL/solvane-tls-files" --force | sed "s|^$ORVA_ROOT/drive_c/|    C:/|" | tee -a "$transcript"
openssl x509 -in "$INSTALL/server.pem" -noout -subject -issuer -ext subjectAltName 2>/dev/null |
  sed 's/^/    /' | tee -a "$transcript"

# The debug log is on while "_Debug_" exists in the service's working folder;
# it also tells which ports the service took (51559/51660 unless taken).
touch "$INSTALL/_Debug_"
(cd "$INSTALL" && exec ./Solvane) &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
log="$ORVA_ROOT/drive_c/Calmira$(date -u +%Y%m%d).log"
http_port=; https_port=
for _ in $(seq 100); do
  sleep 0.1
  [[ -f "$log" ]] || continue
  http_port=$(sed -n 's/.*Http Server Start Success \[\([0-9]*\)\]!.*/\1/p' "$log" | tail -1)
  https_port=$(sed -n 's/.*Https Server Start Success \[\([0-9]*\)\]!.*/\1/p' "$log" | tail -1)
  [[ -n "$http_port" && -n "$https_port" ]] && break
done
if [[ -z "$http_port" || -z "$https_port" ]]; then
  echo "Solvane did not start both listeners" >&2
  exit 1
fi
say "-- Solvane (pid $pid) listens on http://127.0.0.1:$http_port and https://127.0.0.1:$https_port"

say "-- GET http://127.0.0.1:$http_port/"
request http "$http_port" GET | show
say ""
say "-- GET https://127.0.0.1:$https_port/"
request https "$https_port" GET | show
say ""
say "-- POST label=SOF_GetVersion to http://127.0.0.1:$http_port/"
answer_http=$(request http "$http_port" POST "label=SOF_GetVersion")
show <<<"$answer_http"
say ""
say "-- POST label=SOF_GetVersion to https://127.0.0.1:$https_port/"
answer_https=$(request https "$https_port" POST "label=SOF_GetVersion")
show <<<"$answer_https"
say ""
say "-- POST label=SOF_Unknown to http://127.0.0.1:$http_port/"
request http "$http_port" POST "label=SOF_Unknown" | tr -d '\r' | grep '^{' | show

expected='{"retCode":"0","retMsg":"成功获取版本号","version":"2.0.2207.401"}'
for answer in "$answer_http" "$answer_https"; do
  if ! tr -d '\r' <<<"$answer" | grep -qxF "$expected"; then
    echo "unexpected SOF_GetVersion answer" >&2
    exit 1
  fi
done

kill "$pid"
wait "$pid" 2>/dev/null || true
trap - EXIT
say ""
say "-- Solvane stopped; its debug log ($(basename "$log")):"
iconv -f GBK -t UTF-8 "$log" | head -20 | sed 's/^/    /' | tee -a "$transcript"
