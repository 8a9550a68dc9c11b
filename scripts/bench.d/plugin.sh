#!/usr/bin/env bash
# Solvane's SOF_GetVersion over plain HTTP on loopback under wrk (50 and
# 100 connections, PLUGIN_BENCH_CONNECTIONS), beside a bare libevent evhttp server that answers the same
# bytes, in the same run. PLUGIN_BENCH_ROUNDS and PLUGIN_BENCH_SECONDS set
# the alternating rounds (default 4 of 5 s each), PLUGIN_BENCH_THREADS wrk's
# threads (default 1);
# PLUGIN_SOAK_SECONDS=60 adds a soak run of Solvane that reports errors and
# its memory before and after.
set -euo pipefail
: "${BUILD:?}" "${ORVA_ROOT:?}"
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
seconds=${PLUGIN_BENCH_SECONDS:-5}
rounds=${PLUGIN_BENCH_ROUNDS:-4}
# One wrk thread leaves the other core of a two-core machine to the server.
threads=${PLUGIN_BENCH_THREADS:-1}
soak=${PLUGIN_SOAK_SECONDS:-0}
lua="$top/bench/plugin/post.lua"
bin="$BUILD/bin"
for program in Solvane solvane-tls-files plugin_bare_evhttp; do
  [[ -x "$bin/$program" ]] || { echo "missing $bin/$program (build with ORVA_BENCH=ON)" >&2; exit 1; }
done
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }

free_port() {
  local p
  for p in $(shuf -i 20000-45000 -n 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return 0; }
  done
  return 1
}

# One POST over a fresh connection; prints the raw reply.
post() {
  local port=$1 body=$2
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
    "${#body}" "$body" >&3
  timeout 5 cat <&3 || true
  exec 3<&-
}

wait_for() {
  local port=$1
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on $port" >&2
  return 1
}

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

run_dir="$ORVA_ROOT/plugin-bench"
mkdir -p "$run_dir"
"$bin/solvane-tls-files" --force >/dev/null   # so the HTTPS listener settles too
http_port=$(free_port)
https_port=$(free_port)
bare_port=$(free_port)
(cd "$run_dir" && ORVA_SOLVANE_HTTP_PORTS=$http_port ORVA_SOLVANE_HTTPS_PORTS=$https_port \
   exec "$bin/Solvane" >/dev/null) &
pids+=($!)
solvane_pid=$!
"$bin/plugin_bare_evhttp" "$bare_port" >/dev/null &
pids+=($!)
wait_for "$http_port"
wait_for "$bare_port"

# Both must answer the same bytes apart from the date.
ours=$(post "$http_port" "label=SOF_GetVersion" | grep -v '^Date:')
anchor=$(post "$bare_port" "label=SOF_GetVersion" | grep -v '^Date:')
if [[ "$ours" != "$anchor" ]]; then
  echo "the two servers answer differently:" >&2
  diff <(echo "$ours") <(echo "$anchor") >&2 || true
  exit 1
fi
echo "answer: $(echo "$ours" | tr -d '\r' | grep '^{')"

# Prints "requests/s p99 errors" of one wrk run with $conns connections.
measure() {
  local port=$1 secs=$2 out
  out=$(wrk -t"$threads" -c"$conns" -d"${secs}s" --latency -s "$lua" "http://127.0.0.1:$port/")
  local rps p99 errors
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  errors=$(awk '/Socket errors:|Non-2xx/ {print}' <<<"$out" | tr '\n' ' ')
  echo "$rps $p99 ${errors:-none}"
}

load() { cut -d' ' -f1 /proc/loadavg; }
report_load() {
  echo "machine: $(nproc) cores, load average $(load) at the start of the measurements"
}

report_load
for conns in ${PLUGIN_BENCH_CONNECTIONS:-50 100}; do
  # Warm both up, then measure them in alternating rounds so that a change of
  # load on the machine falls on both alike: mean requests/s, median p99.
  measure "$bare_port" 2 >/dev/null
  measure "$http_port" 2 >/dev/null
  ours=(); bare=()
  for round in $(seq "$rounds"); do
    if (( round % 2 )); then
      bare+=("$(measure "$bare_port" "$seconds")"); ours+=("$(measure "$http_port" "$seconds")")
    else
      ours+=("$(measure "$http_port" "$seconds")"); bare+=("$(measure "$bare_port" "$seconds")")
    fi
  done
  # Prints "mean-rps median-p99-ms errors" of the rounds given as arguments.
  summarise() {
    printf '%s\n' "$@" | awk '
      function ms(t) { if (t ~ /us$/) return t / 1000; if (t ~ /ms$/) return t + 0; if (t ~ /s$/) return t * 1000; return t }
      { rps += $1; p[NR] = ms($2); e = e ($3 == "none" ? "" : substr($0, index($0, $3))) }
      END {
        n = NR
        for (i = 2; i <= n; i++) for (j = i; j > 1 && p[j - 1] > p[j]; j--) { t = p[j]; p[j] = p[j - 1]; p[j - 1] = t }
        med = (n % 2) ? p[(n + 1) / 2] : (p[n / 2] + p[n / 2 + 1]) / 2
        printf "%.0f %.2fms %s\n", rps / NR, med, (e == "" ? "none" : e)
      }'
  }
  read -r our_rps our_p99 our_err < <(summarise "${ours[@]}")
  read -r bare_rps bare_p99 bare_err < <(summarise "${bare[@]}")

  printf '%-34s %14s %10s  %s\n' "wrk -t$threads -c$conns, $rounds x ${seconds}s each" "requests/s" "p99" "errors"
  printf '%-34s %14s %10s  %s\n' "Solvane SOF_GetVersion (HTTP)" "$our_rps" "$our_p99" "$our_err"
  printf '%-34s %14s %10s  %s\n' "bare libevent evhttp, same bytes" "$bare_rps" "$bare_p99" "$bare_err"
  awk -v a="$our_rps" -v b="$bare_rps" 'BEGIN { printf "Solvane / bare: %.1f %% (goal: at least 80 %%, p99 under 5 ms)\n", 100 * a / b }'
  echo "per round (requests/s p99): Solvane ${ours[*]// none/;} | bare ${bare[*]// none/;}"
  echo
done
if [[ -x "$bin/plugin_routing_bench" ]]; then
  echo
  echo "in-process cost of one request (parse, route, JSON):"
  "$bin/plugin_routing_bench" --benchmark_min_time=0.2 2>/dev/null | grep '^BM_' | sed 's/^/  /'
fi

if (( soak > 0 )); then
  rss() { awk '/^VmRSS:/ {print $2 " kB"}' "/proc/$solvane_pid/status"; }
  echo
  echo "soak: ${soak}s of wrk on Solvane"
  before=$(rss)
  read -r soak_rps soak_p99 soak_err < <(measure "$http_port" "$soak")
  after=$(rss)
  echo "  requests/s $soak_rps, p99 $soak_p99, errors: $soak_err"
  echo "  resident memory before $before, after $after"
  kill -0 "$solvane_pid" && echo "  Solvane still running"
fi
