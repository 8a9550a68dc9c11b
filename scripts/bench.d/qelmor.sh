#!/usr/bin/env bash
# Sign of 1 KB through qelmor-host (framing and process hop included)
# beside the same call in-process through libQelmor.so, in the same run, on
# an RSA soft key through "P11".
set -euo pipefail
: "${BUILD:?}" "${ORVA_ROOT:?}"
bin="$BUILD/bin/qelmor_host_bench"
[[ -x "$bin" ]] || { echo "qelmor_host_bench not built" >&2; exit 1; }
export ORVA_INSTALL_DIR="$ORVA_ROOT/bench-qelmor-install"
export ORVA_UKEY_STORE="$ORVA_ROOT/bench-qelmor-keys"
system="$ORVA_ROOT/drive_c/Windows/System32"
mkdir -p "$ORVA_INSTALL_DIR" "$system"
"$BUILD/bin/ukey" create --type 2603 --alg rsa --plug --serial BENCHQELMOR >/dev/null
"$BUILD/bin/ukey" install-libs "$system" >/dev/null
for module in gmEngine pkcs11_rsa_key capi; do cp "$BUILD/lib/$module.so" "$system/"; done
QELMOR_BENCH_LIB="$BUILD/lib/libQelmor.so" QELMOR_BENCH_HOST="$BUILD/bin/qelmor-host" \
  "$bin" --benchmark_min_time=2
