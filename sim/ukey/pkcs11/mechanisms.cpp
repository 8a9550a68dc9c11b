/*
 * The mechanism table lives in a function-local static: it is built on the first call and kept for
 * the process. FindMechanism scans it linearly by type. MechanismList and MechanismInfo answer
 * from this table for every present slot.
 */
#include "sim/ukey/pkcs11/mechanisms.h"

#include "sim/ukey/pkcs11/vendor_mechanisms.h"

namespace ukey::p11 {

const std::vector<MechanismRow>& Mechanisms() {
  static const std::vector<MechanismRow> rows = {
      {CKM_RSA_PKCS_KEY_PAIR_GEN, 1024, 2048, CKF_HW | CKF_GENERATE_KEY_PAIR, true},
      {CKM_RSA_PKCS, 1024, 2048,
       CKF_HW | CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_VERIFY, true},
      {CKM_SHA1_RSA_PKCS, 1024, 2048, CKF_HW | CKF_SIGN | CKF_VERIFY, true},
      {CKM_SHA256_RSA_PKCS, 1024, 2048, CKF_HW | CKF_SIGN | CKF_VERIFY, true},
      {CKM_SOFTUKEY_SM2, 256, 256, CKF_HW | CKF_SIGN | CKF_VERIFY, false},
      {CKM_SOFTUKEY_SM3_SM2, 256, 256, CKF_HW | CKF_SIGN | CKF_VERIFY, false},
      {CKM_SOFTUKEY_SM2_CIPHER, 256, 256, CKF_HW | CKF_ENCRYPT | CKF_DECRYPT, false},
  };
  return rows;
}

// Returns the first row with that type, or null for a type not in the table.
const MechanismRow* FindMechanism(CK_MECHANISM_TYPE type) {
  for (const auto& m : Mechanisms())
    if (m.type == type) return &m;
  return nullptr;
}

}  // namespace ukey::p11
