#!/usr/bin/env bash
# The environment tab on a damaged machine: the authority simulator serves the
# key vendors' libraries as driver files; a soft key's library is deleted from
# the system folder and the plug-in service Solvane is stopped while Brevik
# shows the tab; a re-check shows the damage (screenshot), the one-click
# repair brings the library back and starts the service (screenshot); the
# library is compared with the original and the key read through it again.
set -euo pipefail
source "$(dirname "$0")/../demo-lib.sh"
ukey="$BUILD/bin/ukey"
need "$ukey" "$INSTALL/Brevik" "$INSTALL/Solvane" "$INSTALL/read-key"
system="$ORVA_ROOT/drive_c/Windows/System32"
"$ukey" install-libs "$system" >/dev/null

stop_solvane() {
  local pid
  for pid in $(installed_pids Solvane); do kill "$pid" 2>/dev/null || true; done
}

# The driver files: the soft key vendors' libraries, in a scenario.
scenario="$ORVA_ROOT/environment-scenario.json"
python3 - "$system" >"$scenario" <<'PY'
import base64, json, sys
system = sys.argv[1]
files = [("ht", "SKFAPI20050.so"), ("ht", "HtPkcs1120050.so"), ("ht20575", "GXCASKF_HT.so")]
drivers = [{"version": "1.0", "folder": folder, "fileName": name, "localPath": "{sys}",
            "base64": base64.b64encode(open(f"{system}/{name}", "rb").read()).decode()}
           for folder, name in files]
json.dump({"drivers": drivers}, sys.stdout)
PY
at_exit stop_solvane
start_sim environment-sim --no-verify --scenario "$scenario"
echo "the authority simulator serves the driver files on 127.0.0.1:$port"
# The install data's catalogues, with this authority's address.
sed -i "s|http://127.0.0.1/cams|http://127.0.0.1:$port/cams|g" "$INSTALL/config/driver.xml"
echo "config\\driver.xml:"
sed 's/^/  /' "$INSTALL/config/driver.xml"

pull_plugged_keys
serial=HTENV00001
"$ukey" remove "$serial" >/dev/null 2>&1 || true
"$ukey" create --type 2603 --serial "$serial" --cn "王五" --org "奥瓦演示公司" --plug >/dev/null
echo "a key of type 2603 ($serial) is plugged"

# First run: the registry values of register.xml are written by a repair.
steps="$OUT/environment-steps-0.txt"
cat >"$steps" <<STEPS
wait-window CMainDlg
sleep 800
click CMainDlg 1103
click CEnvCheckPage 1088
sleep 500
exit
STEPS
ORVA_UI_SCRIPT="$steps" timeout 60 "$INSTALL/Brevik" -start >"$OUT/environment-run-0.txt" 2>/dev/null
echo "the install data's registry values are in place (first repair)"

# The damage: a library deleted; the service stopped once the tab shows.
cp "$system/SKFAPI20050.so" "$ORVA_ROOT/SKFAPI20050.orig"
rm "$system/SKFAPI20050.so"
echo "deleted C:\\Windows\\System32\\SKFAPI20050.so"
steps="$OUT/environment-steps.txt"
cat >"$steps" <<STEPS
wait-window CMainDlg
sleep 800
click CMainDlg 1103
sleep 700
click CEnvCheckPage 1087
wait-text CEnvCheckPage 1092 存在问题
wait-text CEnvCheckPage 1083 文件已损坏
screenshot $OUT/environment-1-before.png CEnvCheckPage
click CEnvCheckPage 1088
wait-text CEnvCheckPage 1241 提示：全部修复成功。 30000
screenshot $OUT/environment-2-after.png CEnvCheckPage
exit
STEPS
run="$OUT/environment-run.txt"
ORVA_UI_SCRIPT="$steps" timeout 60 "$INSTALL/Brevik" -start >"$run" 2>/dev/null &
brevik=$!
for _ in $(seq 200); do grep -q "click CMainDlg 1103: ok" "$run" 2>/dev/null && break; sleep 0.05; done
stop_solvane
echo "stopped Solvane"
wait "$brevik"
sed 's/^/  /' "$run"
caption environment-1-before.png "The environment tab after a re-check: a key library deleted from the system folder and the plug-in service stopped; the key drivers and certificate components rows need repair."
caption environment-2-after.png "After the one-click repair: the library downloaded again from the authority's driver files, Solvane started, every row fine."

echo
echo "\$ cmp SKFAPI20050.so (restored) SKFAPI20050.orig"
cmp "$system/SKFAPI20050.so" "$ORVA_ROOT/SKFAPI20050.orig" && echo "  identical"
echo "Solvane of the install folder runs again: pid $(installed_pids Solvane | tr '\n' ' ')"
echo "\$ read-key 2603 (through the restored library)"
"$INSTALL/read-key" 2603 | sed -n "1,5p" | sed "s/^/  /"
"$ukey" pull "$serial" >/dev/null
