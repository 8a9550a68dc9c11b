// Entry points: signatures, encryption, key pairs and random bytes.
#include "sim/ukey/pkcs11/guarded.h"
#include "sim/ukey/pkcs11/internal.h"

using namespace ukey::p11;

namespace {

// Shared by the four Init entries. A parameter length with no pointer counts as bad arguments
// before OperationInit runs, and OperationInit then rejects any parameter at all.
CK_RV Init(const char* name, CK_SESSION_HANDLE h, OpKind kind, CK_MECHANISM_PTR m,
           CK_OBJECT_HANDLE key) {
  return Guarded(name, [&]() -> CK_RV {
    if (!m || (m->ulParameterLen && !m->pParameter)) return CKR_ARGUMENTS_BAD;
    return OperationInit(h, kind, *m, key);
  });
}

// Shared by C_Sign, C_Encrypt and C_Decrypt. A null output pointer is allowed and means a length
// query, but the length pointer is required. Empty input may come with a null pointer.
CK_RV Single(const char* name, CK_SESSION_HANDLE h, OpKind kind, CK_BYTE_PTR in, CK_ULONG inLen,
             CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  return Guarded(name, [&]() -> CK_RV {
    if ((inLen && !in) || !outLen) return CKR_ARGUMENTS_BAD;
    return OneShot(h, kind, in, inLen, out, *outLen);
  });
}

// Shared by C_SignUpdate and C_VerifyUpdate. Empty parts may have a null pointer and still mark
// the operation as multi-part.
CK_RV Part(const char* name, CK_SESSION_HANDLE h, OpKind kind, CK_BYTE_PTR in, CK_ULONG inLen) {
  return Guarded(name, [&]() -> CK_RV {
    if (inLen && !in) return CKR_ARGUMENTS_BAD;
    return Update(h, kind, in, inLen);
  });
}

}  // namespace

extern "C" {

CK_RV C_SignInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE key) {
  return Init("C_SignInit", h, OpKind::kSign, m, key);
}
CK_RV C_Sign(CK_SESSION_HANDLE h, CK_BYTE_PTR data, CK_ULONG dataLen, CK_BYTE_PTR sig,
             CK_ULONG_PTR sigLen) {
  return Single("C_Sign", h, OpKind::kSign, data, dataLen, sig, sigLen);
}
CK_RV C_SignUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR part, CK_ULONG partLen) {
  return Part("C_SignUpdate", h, OpKind::kSign, part, partLen);
}
CK_RV C_SignFinal(CK_SESSION_HANDLE h, CK_BYTE_PTR sig, CK_ULONG_PTR sigLen) {
  // A null sig asks only for the signature length. The operation stays active for the call that
  // follows.
  return Guarded("C_SignFinal", [&]() -> CK_RV {
    if (!sigLen) return CKR_ARGUMENTS_BAD;
    return SignFinal(h, sig, *sigLen);
  });
}

CK_RV C_VerifyInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE key) {
  return Init("C_VerifyInit", h, OpKind::kVerify, m, key);
}
CK_RV C_Verify(CK_SESSION_HANDLE h, CK_BYTE_PTR data, CK_ULONG dataLen, CK_BYTE_PTR sig,
               CK_ULONG sigLen) {
  // A null signature passes only with sigLen 0, which VerifyNow then rejects as a wrong length.
  return Guarded("C_Verify", [&]() -> CK_RV {
    if ((dataLen && !data) || (sigLen && !sig)) return CKR_ARGUMENTS_BAD;
    return Verify(h, data, dataLen, sig, sigLen);
  });
}
CK_RV C_VerifyUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR part, CK_ULONG partLen) {
  return Part("C_VerifyUpdate", h, OpKind::kVerify, part, partLen);
}
CK_RV C_VerifyFinal(CK_SESSION_HANDLE h, CK_BYTE_PTR sig, CK_ULONG sigLen) {
  // The signature pointer may be null only when sigLen is 0.
  return Guarded("C_VerifyFinal", [&]() -> CK_RV {
    if (sigLen && !sig) return CKR_ARGUMENTS_BAD;
    return VerifyFinal(h, sig, sigLen);
  });
}

CK_RV C_EncryptInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE key) {
  return Init("C_EncryptInit", h, OpKind::kEncrypt, m, key);
}
CK_RV C_Encrypt(CK_SESSION_HANDLE h, CK_BYTE_PTR data, CK_ULONG dataLen, CK_BYTE_PTR out,
                CK_ULONG_PTR outLen) {
  return Single("C_Encrypt", h, OpKind::kEncrypt, data, dataLen, out, outLen);
}
CK_RV C_DecryptInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE key) {
  return Init("C_DecryptInit", h, OpKind::kDecrypt, m, key);
}
CK_RV C_Decrypt(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG inLen, CK_BYTE_PTR out,
                CK_ULONG_PTR outLen) {
  return Single("C_Decrypt", h, OpKind::kDecrypt, in, inLen, out, outLen);
}

// Both templates are read before the session is examined, so a malformed template fails even when
// the session handle is bad.
CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_ATTRIBUTE_PTR pubTemplate,
                        CK_ULONG pubCount, CK_ATTRIBUTE_PTR privTemplate, CK_ULONG privCount,
                        CK_OBJECT_HANDLE_PTR phPublicKey, CK_OBJECT_HANDLE_PTR phPrivateKey) {
  return Guarded("C_GenerateKeyPair", [&]() -> CK_RV {
    if (!m || !phPublicKey || !phPrivateKey || (m->ulParameterLen && !m->pParameter))
      return CKR_ARGUMENTS_BAD;
    Template pub, priv;
    if (CK_RV rv = ReadTemplate(pubTemplate, pubCount, pub)) return rv;
    if (CK_RV rv = ReadTemplate(privTemplate, privCount, priv)) return rv;
    return GenerateKeyPair(h, *m, pub, priv, *phPublicKey, *phPrivateKey);
  });
}

CK_RV C_GenerateRandom(CK_SESSION_HANDLE h, CK_BYTE_PTR out, CK_ULONG len) {
  return Guarded("C_GenerateRandom", [&]() -> CK_RV {
    if (len && !out) return CKR_ARGUMENTS_BAD;
    // Requests over 1 << 20 = 1,048,576 bytes are refused as bad arguments.
    if (len > (1u << 20)) return CKR_ARGUMENTS_BAD;
    return GenerateRandom(h, out, len);
  });
}

// The session is still checked, so a bad handle is reported as such. Any valid session gets
// CKR_RANDOM_SEED_NOT_SUPPORTED.
CK_RV C_SeedRandom(CK_SESSION_HANDLE h, CK_BYTE_PTR seed, CK_ULONG seedLen) {
  return Guarded("C_SeedRandom", [&]() -> CK_RV {
    if (seedLen && !seed) return CKR_ARGUMENTS_BAD;
    Bound b;
    if (CK_RV rv = Bind(h, b)) return rv;
    return CKR_RANDOM_SEED_NOT_SUPPORTED;
  });
}

}  // extern "C"
