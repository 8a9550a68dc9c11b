#!/usr/bin/env bash
# Attached SignedData of 1 KB per second through the browser control's CMS
# engine with the key on a soft key (RSA-2048 through P11, SM2 through SKF),
# beside OpenSSL's CMS_sign (RSA) and EVP_PKEY_sign (SM2) with the same key
# in memory, in the same run.
set -euo pipefail
: "${BUILD:?}" "${ORVA_ROOT:?}"
bin="$BUILD/bin/cms_sign_bench"
[[ -x "$bin" ]] || { echo "cms_sign_bench not built" >&2; exit 1; }
export ORVA_CA_DIR="$ORVA_ROOT/bench-ca" ORVA_INSTALL_DIR="$ORVA_ROOT/bench-cms-install"
system="$ORVA_ROOT/drive_c/Windows/System32"
for kind in rsa sm2; do
  export ORVA_UKEY_STORE="$ORVA_ROOT/bench-cms-$kind"
  serial="BENCHCMS${kind^^}"
  "$BUILD/bin/ukey" create --type 2603 --alg "$kind" --plug --serial "$serial" >/dev/null
  "$BUILD/bin/ukey" install-libs "$system" >/dev/null
  for module in gmEngine pkcs11_rsa_key capi; do cp "$BUILD/lib/$module.so" "$system/"; done
  filter=$([[ $kind == rsa ]] && echo Rsa || echo Sm2)
  CMS_BENCH_SERIAL="$serial" "$bin" --benchmark_filter="$filter" --benchmark_min_time=2
done
