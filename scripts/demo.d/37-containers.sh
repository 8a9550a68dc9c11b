#!/usr/bin/env bash
# Containers: a soft UKey of type 2603 with an SM2 pair, an RSA signing-only
# container and an empty container, seen through each of its faces. The
# certificate container list (dialog 533) shows it under a scripted run; the
# PKCS#11 module is listed and used by OpenSC's pkcs11-tool, whose signature
# openssl checks; the CSP provider list of the install data is printed.
set -euo pipefail
source "$(dirname "$0")/../demo-lib.sh"
ukey="$BUILD/bin/ukey"
containers="$INSTALL/key-containers"
need "$ukey" "$containers"
system="$ORVA_ROOT/drive_c/Windows/System32"
"$ukey" install-libs "$system" >/dev/null

pull_plugged_keys
serial=HTCONT0001
"$ukey" remove "$serial" >/dev/null 2>&1 || true
echo "a key of type 2603 with three containers"
"$ukey" create --type 2603 --serial "$serial" --cn "张三" --org "奥瓦演示公司" --plug | sed 's/^/  /'
"$ukey" certify "$serial" --container SIGNONLY --alg rsa --sign-only --cn "张三" --org "奥瓦演示公司" | sed 's/^/  /'
"$ukey" add-container EMPTY "$serial" | sed 's/^/  /'
"$ukey" certify "$serial" --container RSA2048 --alg rsa --cn "张三" --org "奥瓦演示公司" --without-aki both | sed 's/^/  /'

script="$OUT/containers-script.txt"
cat >"$script" <<STEPS
wait-window CContainerListDlg
screenshot $OUT/containers-1-list.png CContainerListDlg
exit
STEPS
echo
echo "the certificate container list (key-containers 2603 under $script):"
ORVA_UI_SCRIPT="$script" timeout 60 "$containers" 2603 >"$OUT/containers-run.txt" 2>"$OUT/containers-stderr.txt"
sed 's/^/  /' "$OUT/containers-run.txt"
sed 's/^/  /' "$OUT/containers-1-list.png.txt"
caption containers-1-list.png "The certificate container list of a 2603 key: the SM2 pair ZERE_ECC with its encryption and signing certificates, an RSA container with both, an RSA signing-only container with its one certificate, and an empty container."

echo
module="$system/HtPkcs1120050.so"
p11="$OUT/containers-pkcs11-tool.txt"
echo "pkcs11-tool --module C:\\Windows\\System32\\HtPkcs1120050 (transcript in $(basename "$p11")):"
{
  echo "\$ pkcs11-tool --module HtPkcs1120050.so --list-slots"
  pkcs11-tool --module "$module" --list-slots 2>&1
  echo
  echo "\$ pkcs11-tool --module HtPkcs1120050.so --login --pin 774209 --list-objects"
  pkcs11-tool --module "$module" --login --pin 774209 --list-objects 2>&1
  id=$(printf 'RSA2048#2\0' | od -An -tx1 | tr -d ' \n')
  echo
  echo "\$ pkcs11-tool --module HtPkcs1120050.so --login --pin 774209 --sign -m SHA256-RSA-PKCS --id $id"
  printf 'signed through the PKCS#11 face\n' >"$OUT/containers-data.txt"
  pkcs11-tool --module "$module" --login --pin 774209 --sign -m SHA256-RSA-PKCS --id "$id" \
    -i "$OUT/containers-data.txt" -o "$OUT/containers-data.sig" 2>&1
  pkcs11-tool --module "$module" --read-object --type cert --id "$id" -o "$OUT/containers-cert.der" 2>&1
  openssl x509 -inform der -in "$OUT/containers-cert.der" -pubkey -noout >"$OUT/containers-pub.pem"
  echo "\$ openssl dgst -sha256 -verify pub.pem -signature data.sig data.txt"
  openssl dgst -sha256 -verify "$OUT/containers-pub.pem" -signature "$OUT/containers-data.sig" \
    "$OUT/containers-data.txt" 2>&1
} >"$p11"
sed 's/^/  /' "$p11"

echo
echo "what each face shows (ukey show):"
"$ukey" show "$serial" | sed -n '/what the faces show/,$p' | sed 's/^/  /'
echo
echo "the machine's providers (install data and the soft key's vendors):"
"$INSTALL/csp-providers" list | sed 's/^/  /'
