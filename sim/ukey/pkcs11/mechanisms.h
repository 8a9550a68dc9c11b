// The mechanisms the key offers: RSA PKCS#1 v1.5 (key pairs of 1024 and
// 2048 bits, signatures with and without SHA-1 and SHA-256, encryption) and
// SM2 under the numbers of vendor_mechanisms.h.
#pragma once

#include <p11-kit/pkcs11.h>

#include <vector>

namespace ukey::p11 {

struct MechanismRow {
  CK_MECHANISM_TYPE type;
  CK_ULONG minKeySize;
  CK_ULONG maxKeySize;
  CK_FLAGS flags;
  bool rsa;  // else SM2
};

const std::vector<MechanismRow>& Mechanisms();
const MechanismRow* FindMechanism(CK_MECHANISM_TYPE type);

}  // namespace ukey::p11
