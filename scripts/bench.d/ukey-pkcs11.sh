#!/usr/bin/env bash
# RSA-2048 signatures per second through the soft UKey's PKCS#11 module
# (C_Sign with CKM_SHA256_RSA_PKCS) beside OpenSSL's own RSA-2048 signing of
# the same message, in the same run.
set -euo pipefail
: "${BUILD:?}" "${ORVA_ROOT:?}"
bin="$BUILD/bin/ukey_p11_sign_bench"
[[ -x "$bin" ]] || { echo "ukey_p11_sign_bench not built" >&2; exit 1; }
export ORVA_UKEY_STORE="$ORVA_ROOT/bench-p11-ukeys" ORVA_CA_DIR="$ORVA_ROOT/bench-ca"
export ORVA_INSTALL_DIR="$ORVA_ROOT/bench-p11-install"
"$BUILD/bin/ukey" create --type 2603 --alg rsa --plug --serial BENCHP11 >/dev/null
"$BUILD/bin/ukey" install-libs "$ORVA_INSTALL_DIR" >/dev/null
"$bin" --benchmark_min_time=2
