#!/usr/bin/env bash
# SOF_SignAdvance (PKCS#7 of 1 KB, SM2 key) through Solvane over HTTP with
# 10 connections, beside the CMS engine's own SM2 SignedData rate in process
# with the same soft key, in the same run (engine, Solvane, engine again).
# Then wrk on a mix of labels after a login (PKICOM_MIX_SECONDS, default 60):
# errors, failed answers and Solvane's memory before and after.
set -euo pipefail
: "${BUILD:?}" "${ORVA_ROOT:?}"
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
bin="$BUILD/bin"
seconds=${PKICOM_BENCH_SECONDS:-10}
mix=${PKICOM_MIX_SECONDS:-60}
for program in Solvane solvane-tls-files cms_sign_bench ukey seal-image PKICOM.so MakeSealV6.so; do
  [[ -e "$bin/$program" ]] || { echo "missing $bin/$program (build with ORVA_BENCH=ON)" >&2; exit 1; }
done
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }

export ORVA_UKEY_STORE="$ORVA_ROOT/bench-pkicom-keys" ORVA_CA_DIR="$ORVA_ROOT/bench-ca"
system="$ORVA_ROOT/drive_c/Windows/System32"
serial=BENCHPKISM2
"$bin/ukey" create --type 2603 --alg sm2 --plug --serial "$serial" >/dev/null
"$bin/ukey" install-libs "$system" >/dev/null
for module in gmEngine pkcs11_rsa_key capi; do cp "$BUILD/lib/$module.so" "$system/"; done
# Two seals on the key for the seal labels of the mix.
"$bin/seal-image" --company "奥瓦演示科技有限公司" --under "合同专用章" --out "$ORVA_ROOT/bench-seal1.png" >/dev/null 2>&1
"$bin/seal-image" --person "李明" --out "$ORVA_ROOT/bench-seal2.png" >/dev/null 2>&1
"$bin/ukey" seal add "$serial" --name "奥瓦演示科技有限公司" --image "$ORVA_ROOT/bench-seal1.png" >/dev/null
"$bin/ukey" seal add "$serial" --name "李明" --image "$ORVA_ROOT/bench-seal2.png" >/dev/null

free_port() {
  local p
  for p in $(shuf -i 20000-45000 -n 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return 0; }
  done
  return 1
}
post() {
  local body=$1
  exec 3<>"/dev/tcp/127.0.0.1/$http_port"
  printf 'POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
    "${#body}" "$body" >&3
  timeout 10 cat <&3 | tr -d '\r' | grep '^{' || true
  exec 3<&-
}
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

engine_rate() {
  CMS_BENCH_SERIAL="$serial" "$bin/cms_sign_bench" --benchmark_filter=BM_Sm2_CMSEngine \
    --benchmark_min_time=3 --benchmark_format=csv 2>/dev/null |
    awk -F, '/BM_Sm2_CMSEngine/ { print $NF }'   # its signatures/s counter
}

"$bin/solvane-tls-files" --force >/dev/null
http_port=$(free_port)
https_port=$(free_port)
mkdir -p "$ORVA_ROOT/pkicom-bench"
(cd "$ORVA_ROOT/pkicom-bench" && ORVA_SOLVANE_HTTP_PORTS=$http_port ORVA_SOLVANE_HTTPS_PORTS=$https_port \
   exec "$bin/Solvane" >/dev/null 2>&1) &
pids+=($!)
solvane_pid=$!
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$http_port") 2>/dev/null && break; sleep 0.1; done
echo "one answer: $(post "label=SOF_SignAdvance&AuthType=P7&Pwd=774209&Srcdata=x" | cut -c1-100)..."

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg)"
first=$(engine_rate)
out=$(wrk -t1 -c10 -d"${seconds}s" -s "$top/bench/plugin/sign_advance.lua" "http://127.0.0.1:$http_port/")
second=$(engine_rate)
rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
failed=$(awk '/^failed answers:/ {print $3}' <<<"$out")
errors=$(awk '/Socket errors:|Non-2xx/' <<<"$out" | tr '\n' ' ')
awk -v a="$first" -v b="$second" -v r="$rps" -v f="$failed" -v e="${errors:-none}" 'BEGIN {
  anchor = (a + b) / 2
  printf "%-56s %10.1f\n", "CMSEngine SM2 SignedData, in process (anchor, mean of 2)", anchor
  printf "%-56s %10.1f\n", "Solvane SOF_SignAdvance P7 SM2, HTTP, 10 connections", r
  printf "Solvane / CMSEngine: %.1f %% (goal: at least 50 %%); failed answers %s; errors %s\n", 100 * r / anchor, f, e
}'

echo
post "label=SOF_Auth&AuthType=P7&Pwd=774209&Srcdata=login" >/dev/null
rss() { awk '/^VmRSS:/ {print $2 " kB"}' "/proc/$solvane_pid/status"; }
before=$(rss)
out=$(wrk -t1 -c10 -d"${mix}s" -s "$top/bench/plugin/label_mix.lua" "http://127.0.0.1:$http_port/")
after=$(rss)
echo "wrk -t1 -c10 ${mix}s on a mix of 8 labels after a login:"
errors=$(awk '/Socket errors:|Non-2xx/' <<<"$out" | tr '\n' ' ')
echo "  requests/s $(awk '/^Requests\/sec:/ {print $2}' <<<"$out"), $(awk '/^failed answers:/' <<<"$out")," \
     "errors: ${errors:-none}"
echo "  Solvane resident memory before $before, after $after"
kill -0 "$solvane_pid" && echo "  Solvane still running"
