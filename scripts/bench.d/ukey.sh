#!/usr/bin/env bash
# SM2 signatures per second through the soft UKey's SKF_ECCSignData beside
# OpenSSL's own SM2 signing of the same digest, in the same run.
set -euo pipefail
: "${BUILD:?}" "${ORVA_ROOT:?}"
bin="$BUILD/bin/ukey_sign_bench"
[[ -x "$bin" ]] || { echo "ukey_sign_bench not built" >&2; exit 1; }
export ORVA_UKEY_STORE="$ORVA_ROOT/bench-ukeys" ORVA_CA_DIR="$ORVA_ROOT/bench-ca"
export ORVA_INSTALL_DIR="$ORVA_ROOT/bench-install"
"$BUILD/bin/ukey" create --type 2603 --plug --serial BENCH2603 >/dev/null
"$BUILD/bin/ukey" install-libs "$ORVA_INSTALL_DIR" >/dev/null
"$bin" --benchmark_min_time=2
