#!/usr/bin/env bash
# The soft UKey: installs the SKF libraries into the system folder under the
# vendors' file names, makes a HaiTai-like key (type 2603) with a signing and
# an encryption certificate from the simulated CA, plugs it in, and reads it
# back through "SKFAPI20050.dll" the way the suite loads it.
set -euo pipefail
source "$(dirname "$0")/../demo-lib.sh"
: "${BUILD:?}" "${ORVA_ROOT:?}" "${OUT:?}"
ukey="$BUILD/bin/ukey"
need "$ukey"
system="$ORVA_ROOT/drive_c/Windows/System32"
"$ukey" install-libs "$system"
"$ukey" create --type 2603 --cn "张三" --org "测试机构"
"$ukey" plug
"$ukey" list
"$ukey" show | tee "$OUT/ukey-show.txt"
echo "reading the key as the suite does:"
"$ukey" probe SKFAPI20050.dll | tee "$OUT/ukey-probe.txt"
# The same key is not offered by another vendor's library.
"$ukey" probe GXCASKF_HT.dll || echo "  (as expected: GXCASKF_HT.dll serves type 2804 keys only)"
