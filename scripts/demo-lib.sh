# shellcheck shell=bash
# What the demo's steps share. A step sources it after `set -euo pipefail`:
#   source "$(dirname "$0")/../demo-lib.sh"
#
#   need PATH...             ends the step when a program is not built
#   caption FILE TEXT        the caption of a screenshot in demo-out/index.html
#   at_exit COMMAND          runs COMMAND when the step ends, the last one first
#   start_sim NAME ARGS...   starts authority-sim with ARGS (its log in
#                            $OUT/NAME.log), waits for its port; sets simpid
#                            and port, and ends it with the step
#   sim_http METHOD TARGET [BODY [TYPE]]
#                            one HTTP/1.0 exchange with the simulator; the
#                            answer's body on standard output
#   service_config [KEY:SECRET]
#                            points config.ini at the simulator with the demo's
#                            signing keys (the socket sender's own when given)
#   restore_at_exit FILE     the step's end puts FILE back as it is now
#   pull_plugged_keys        pulls every plugged soft key (their serials in
#                            $others); the step's end plugs them in again
#   step_key SERIAL ARGS...  a fresh key of type 2603 for the step (ARGS go to
#                            `ukey create`), pulled at the step's end
#   installed_pids NAME      the pids of the install folder's program NAME
#                            (not those of another copy of the suite)

# Windows render without a display.
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then export QT_QPA_PLATFORM=offscreen; fi

need() {
  local p
  for p in "$@"; do
    [[ -e "$p" ]] || { echo "$(basename "$p") is not built ($p missing)" >&2; exit 1; }
  done
}

caption() { printf '%s\t%s\n' "$1" "$2" >>"$OUT/captions.tsv"; }

_demo_at_exit=()
_demo_run_at_exit() {
  local i
  for ((i = ${#_demo_at_exit[@]} - 1; i >= 0; i--)); do
    eval "${_demo_at_exit[i]}" || true
  done
}
trap _demo_run_at_exit EXIT
at_exit() { _demo_at_exit+=("$1"); }

start_sim() {
  local name=$1
  shift
  need "$BUILD/bin/authority-sim"
  local portfile="$ORVA_ROOT/$name.port"
  rm -f "$portfile"
  "$BUILD/bin/authority-sim" --port-file "$portfile" "$@" >"$OUT/$name.log" 2>&1 &
  simpid=$!
  at_exit "kill $simpid 2>/dev/null; wait $simpid 2>/dev/null"
  for _ in $(seq 100); do [[ -s "$portfile" ]] && break; sleep 0.1; done
  [[ -s "$portfile" ]] || { echo "authority-sim did not start (see $OUT/$name.log)" >&2; exit 1; }
  port=$(cat "$portfile")
}

sim_http() {
  local method=$1 target=$2 body=${3:-} type=${4:-application/json}
  local LC_ALL=C  # Content-Length counts bytes
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf '%s %s HTTP/1.0\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n%s' \
    "$method" "$target" "$type" "${#body}" "$body" >&3
  sed '1,/^\r$/d' <&3
  exec 3<&-
}

service_config() {
  local socket=${1:-demo-app:demo-secret}
  mkdir -p "$INSTALL/config"
  cat >"$INSTALL/config/config.ini" <<INI
[server]
serverIP=http://127.0.0.1:$port/cams
[key]
appKey=demo-app
appSecret=demo-secret
[APPINFO]
APPKEY=${socket%%:*}
APPSECRET=${socket#*:}
INI
}

restore_at_exit() {
  local file=$1 saved
  saved=$(mktemp)
  cp "$file" "$saved" 2>/dev/null || : >"$saved"
  at_exit "cp '$saved' '$file'; rm -f '$saved'"
}

# Every plugged soft key goes out, so that the step's own key is the only one;
# they go back in when the step ends.
pull_plugged_keys() {
  local s
  others=$("$BUILD/bin/ukey" list | awk '/ plugged /{print $1}' | tr '\n' ' ')
  for s in $others; do "$BUILD/bin/ukey" pull "$s" >/dev/null; done
  _demo_pulled=$others
  at_exit _demo_plug_back
}
_demo_plug_back() {
  local s
  for s in $_demo_pulled; do "$BUILD/bin/ukey" plug "$s" >/dev/null 2>&1; done
}

# A fresh soft key of type 2603 made and plugged in for the step (any key of
# that serial from an earlier run replaced); it is pulled when the step ends.
#   step_key SERIAL ukey-create-arguments...
step_key() {
  local serial=$1
  shift
  "$BUILD/bin/ukey" remove "$serial" >/dev/null 2>&1 || true
  at_exit "'$BUILD/bin/ukey' pull '$serial' >/dev/null 2>&1"
  "$BUILD/bin/ukey" create --type 2603 --serial "$serial" "$@" --plug | sed 's/^/  /'
}

installed_pids() {
  local pid
  for pid in $(pgrep -x "$1" || true); do
    [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == "$INSTALL/$1" ]] && echo "$pid"
  done
  return 0
}
