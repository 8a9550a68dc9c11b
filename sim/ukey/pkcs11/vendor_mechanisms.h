// The soft key's own Cryptoki numbers for SM2, which the interface has none
// for. SM2 keys are CKK_EC keys whose CKA_EC_PARAMS name the SM2 curve
// (1.2.156.10197.1.301); signatures are r || s, 32 bytes each.
//
//   CKM_SOFTUKEY_SM2        sign and verify a 32-byte digest e that the
//                           caller made (SM3 over Z and the message)
//   CKM_SOFTUKEY_SM3_SM2    sign and verify a message: the key hashes Z (the
//                           default identifier "1234567812345678") and the
//                           message with SM3; single- and multi-part
//   CKM_SOFTUKEY_SM2_CIPHER encrypt with the public key and decrypt with the
//                           private key; ciphertext 04 || x || y || C3 || C2
#pragma once

#include <p11-kit/pkcs11.h>

inline constexpr CK_MECHANISM_TYPE CKM_SOFTUKEY_SM2 = CKM_VENDOR_DEFINED | 0x5301UL;
inline constexpr CK_MECHANISM_TYPE CKM_SOFTUKEY_SM3_SM2 = CKM_VENDOR_DEFINED | 0x5302UL;
inline constexpr CK_MECHANISM_TYPE CKM_SOFTUKEY_SM2_CIPHER = CKM_VENDOR_DEFINED | 0x5303UL;

// DER of the SM2 curve's object identifier, the value of CKA_EC_PARAMS.
inline constexpr unsigned char kSm2CurveOid[] = {0x06, 0x08, 0x2A, 0x81, 0x1C,
                                                 0xCF, 0x55, 0x01, 0x82, 0x2D};
