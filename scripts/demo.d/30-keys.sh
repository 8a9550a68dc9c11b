#!/usr/bin/env bash
# Keys: a soft UKey of type 2603 holding an SM2 certificate pair is made and
# plugged in, read the way the assistant reads an arriving key (ReadKey(2603)),
# and read again after it was pulled out. Prints the device items, the
# fourteen certificate items and the assistant's log lines of the read.
set -euo pipefail
source "$(dirname "$0")/../demo-lib.sh"
# The tool is run from the build, where it finds the libraries it installs.
ukey="$BUILD/bin/ukey"
readkey="$INSTALL/read-key"
need "$ukey" "$readkey"
system="$ORVA_ROOT/drive_c/Windows/System32"
transcript="$OUT/keys-readkey.txt"

echo "installing the soft UKey's SKF library under the vendors' names in C:\\Windows\\System32"
"$ukey" install-libs "$system" | sed 's/^/  /'

# While it is read, the key made here is the only one plugged in (the first
# listed key is the one read); keys an earlier step left plugged in go back
# in at the end.
others=$("$ukey" list | awk '/ plugged /{print $1}')
for s in $others; do "$ukey" pull "$s" >/dev/null; done

serial=HTDEMO0001
echo "making and plugging a key of type 2603"
"$ukey" create --type 2603 --serial "$serial" --cn "张三" --org "奥瓦演示公司" --plug | sed 's/^/  /'

echo
# Earlier steps may have written to the same daily log: show only this read.
lines_before=$( { cat "$TMPDIR"/AssistLog*.log 2>/dev/null || true; } | wc -l)
echo "ReadKey(2603) with the key plugged in:"
"$readkey" 2603 >"$transcript"
# The two certificates come as PEM folded onto one line; openssl, not our
# code, says what they hold.
sed -E 's/^(\[1[23]\] [a-z]+ certificate: )-----BEGIN CERTIFICATE-----.*/\1PEM, read by openssl below/' \
  "$transcript" | sed 's/^/  /'
for item in 12 13; do
  echo "  openssl reads item [$item]:"
  sed -n "s/^\[$item\] [a-z]* certificate: //p" "$transcript" | sed 's/\\n/\n/g' |
    openssl x509 -noout -subject -issuer -enddate -nameopt utf8,sep_comma_plus | sed 's/^/    /'
done

log=$(sed -n 's/^log: //p' "$transcript")
echo
echo "assistant log ($log), lines of that read (PEM bodies left out):"
tail -n +"$((lines_before + 1))" "$log" | iconv -f GBK -t UTF-8 | tr -d '\r' | grep -E '^\[' | cut -c1-160 | sed 's/^/  /'

echo
"$ukey" pull "$serial" | sed 's/^/  /'

echo "ReadKey(2603) with the key pulled out:"
rc=0
"$readkey" 2603 | sed 's/^/  /' || rc=$?
if [[ $rc -ne 1 ]]; then
  echo "expected no key to be found (exit 1), got exit $rc" >&2
  exit 1
fi
echo "  -> not found, as expected"

# Later steps find the key where a holder would leave it: plugged in.
for s in $others "$serial"; do "$ukey" plug "$s" | sed 's/^/  /'; done
echo "transcript: $transcript"
