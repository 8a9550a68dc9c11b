#!/usr/bin/env bash
# A new SM2 key pair requested and its KM enveloped encryption pair installed
# per second through the key layer (GenerateSm2Request and
# InstallCertLraInfoNoPwd), beside the same SKF calls made directly on the
# soft UKey's library, in the same run.
set -euo pipefail
: "${BUILD:?}" "${ORVA_ROOT:?}"
bin="$BUILD/bin/keys_enroll_bench"
[[ -x "$bin" ]] || { echo "keys_enroll_bench not built" >&2; exit 1; }
export ORVA_UKEY_STORE="$ORVA_ROOT/bench-enroll-ukeys" ORVA_CA_DIR="$ORVA_ROOT/bench-ca"
export ORVA_INSTALL_DIR="$ORVA_ROOT/bench-enroll-install"
"$BUILD/bin/ukey" create --type 2603 --plug --serial BENCHENR >/dev/null
"$BUILD/bin/ukey" install-libs "$ORVA_INSTALL_DIR" >/dev/null
"$bin" --benchmark_min_time=2 --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
