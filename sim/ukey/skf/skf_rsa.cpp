// RSA 1024 and 2048: container key pairs, PKCS#1 v1.5 signatures, wrapped
// key pair import and session keys.
#include "sim/crypto/blobs.h"
#include "sim/ukey/skf/arguments.h"
#include "sim/ukey/skf/guarded.h"
#include "sim/ukey/skf/handles.h"
#include "sim/ukey/skf/session_keys.h"

using namespace ukey::skf;
namespace crypto = simcrypto;
using ukey::store::ContainerType;
using ukey::token::ContainerView;

namespace {

// Raw RSA with no padding, public or private as usePrivate says. The input must be exactly the
// modulus length, e.g. 256 bytes for a 2048-bit key; a null or short output buffer turns the call
// into a size query answered with modLen.
ULONG RawOperation(EVP_PKEY* k, bool usePrivate, BYTE* in, ULONG inLen, BYTE* out, ULONG* outLen) {
  if (!in || !outLen) return SAR_INVALIDPARAMERR;
  ULONG modLen = static_cast<ULONG>(EVP_PKEY_get_size(k));
  if (inLen != modLen) return SAR_INDATALENERR;
  // A zero-filled buffer of modLen bytes lets PutBytes report the needed length without running
  // the key operation.
  if (!out || *outLen < modLen) return PutBytes(Bytes(modLen), out, outLen);
  Bytes result;
  // Failures map to SAR_RSADECERR for private and SAR_RSAENCERR for public operations.
  if (!crypto::RsaRaw(k, usePrivate, in, inLen, result))
    return usePrivate ? SAR_RSADECERR : SAR_RSAENCERR;
  // The result is written with PutRight over the full modLen bytes, and *outLen is always modLen
  // on success.
  crypto::PutRight(out, modLen, result);
  *outLen = modLen;
  return SAR_OK;
}

}  // namespace

extern "C" {

// Generates a key outside any container and returns the full private blob. Only 1024 and 2048 bits
// are accepted (others give SAR_RSAMODULUSLENERR); a failure to generate or convert gives
// SAR_GENRSAKEYERR.
ULONG DEVAPI SKF_GenExtRSAKey(DEVHANDLE hDev, ULONG ulBitsLen, RSAPRIVATEKEYBLOB* pBlob) {
  return Guarded("SKF_GenExtRSAKey", [&]() -> ULONG {
    std::shared_ptr<DeviceObject> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    if (!pBlob) return SAR_INVALIDPARAMERR;
    if (ulBitsLen != 1024 && ulBitsLen != 2048) return SAR_RSAMODULUSLENERR;
    crypto::PKey k = crypto::RsaGenerate(ulBitsLen);
    if (!k || !crypto::RsaPrivateBlobFromKey(k.get(), pBlob)) return SAR_GENRSAKEYERR;
    return SAR_OK;
  });
}

// Same size rule as SKF_GenExtRSAKey, but the pair becomes the container's signing pair and only
// the public blob is returned.
ULONG DEVAPI SKF_GenRSAKeyPair(HCONTAINER hContainer, ULONG ulBitsLen, RSAPUBLICKEYBLOB* pBlob) {
  return Guarded("SKF_GenRSAKeyPair", [&]() -> ULONG {
    auto c = Find<ContainerObject>(hContainer, Kind::kContainer);
    if (!c) return SAR_INVALIDHANDLEERR;
    if (!pBlob) return SAR_INVALIDPARAMERR;
    if (ulBitsLen != 1024 && ulBitsLen != 2048) return SAR_RSAMODULUSLENERR;
    crypto::PKey k;
    if (ULONG rc = c->container.GenerateRsaSigningPair(ulBitsLen, k)) return rc;
    return crypto::RsaBlobFromKey(k.get(), pBlob) ? SAR_OK : SAR_FAIL;
  });
}

// The wrapped key is a session key encrypted (PKCS#1 v1.5) with the
// container's signing public key; the encrypted data is the RSAPRIVATEKEYBLOB
// of the encryption key pair under that session key.
ULONG DEVAPI SKF_ImportRSAKeyPair(HCONTAINER hContainer, ULONG ulSymAlgId, BYTE* pbWrappedKey,
                                  ULONG ulWrappedKeyLen, BYTE* pbEncryptedData,
                                  ULONG ulEncryptedDataLen) {
  return Guarded("SKF_ImportRSAKeyPair", [&]() -> ULONG {
    std::shared_ptr<ContainerObject> c;
    ContainerView view;
    if (ULONG rc = WithContainer(hContainer, c, view)) return rc;
    // Encrypted data is capped at 4096 bytes. Both inputs are copied into Bytes before the
    // container unwraps and stores them.
    if (!pbWrappedKey || !pbEncryptedData || !ulWrappedKeyLen || !ulEncryptedDataLen ||
        ulEncryptedDataLen > 4096)
      return SAR_INVALIDPARAMERR;
    return c->container.ImportWrappedRsaPair(
        view, ulSymAlgId, Bytes(pbWrappedKey, pbWrappedKey + ulWrappedKeyLen),
        Bytes(pbEncryptedData, pbEncryptedData + ulEncryptedDataLen));
  });
}

ULONG DEVAPI SKF_RSASignData(HCONTAINER hContainer, BYTE* pbData, ULONG ulDataLen,
                             BYTE* pbSignature, ULONG* pulSignLen) {
  return Guarded("SKF_RSASignData", [&]() -> ULONG {
    std::shared_ptr<ContainerObject> c;
    ContainerView view;
    if (ULONG rc = WithContainer(hContainer, c, view)) return rc;
    if (!pbData || !pulSignLen || ulDataLen == 0) return SAR_INVALIDPARAMERR;
    // Private key use is admitted before the size query, so a caller who may not use the key is
    // refused even when only asking for the length.
    if (ULONG rc = c->container.AdmitPrivateKeyUse(view, ContainerType::kRsa)) return rc;
    // The signature length is the modulus length, taken from the stored record's bit count without
    // loading the key.
    ULONG modLen = view.record->sign.bits / 8;
    // PKCS#1 v1.5 signature padding needs 11 bytes, so data may be at most modLen-11 bytes, e.g.
    // 245 for a 2048-bit key. The modLen < 12 test keeps the unsigned subtraction from wrapping.
    if (modLen < 12 || ulDataLen > modLen - 11) return SAR_INDATALENERR;
    if (!pbSignature || *pulSignLen < modLen)
      return PutBytes(Bytes(modLen), pbSignature, pulSignLen);
    Bytes sig;
    ULONG rc = c->container.WithPrivateKey(view, true, ContainerType::kRsa, [&](EVP_PKEY* k) {
      return crypto::RsaSignRaw(k, pbData, ulDataLen, sig) ? SAR_OK : SAR_FAIL;
    });
    if (rc) return rc;
    return PutBytes(sig, pbSignature, pulSignLen);
  });
}

ULONG DEVAPI SKF_RSAVerify(DEVHANDLE hDev, RSAPUBLICKEYBLOB* pRSAPubKeyBlob, BYTE* pbData,
                           ULONG ulDataLen, BYTE* pbSignature, ULONG ulSignLen) {
  return Guarded("SKF_RSAVerify", [&]() -> ULONG {
    std::shared_ptr<DeviceObject> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    if (!pbData || !pbSignature) return SAR_INVALIDPARAMERR;
    crypto::PKey k = crypto::RsaPublicFromBlob(pRSAPubKeyBlob);
    if (!k) return SAR_INVALIDPARAMERR;
    // No length check is made here. Any mismatch between data, signature and key is left to
    // RsaVerifyRaw, whose failure becomes SAR_FAIL.
    return crypto::RsaVerifyRaw(k.get(), pbData, ulDataLen, pbSignature, ulSignLen) ? SAR_OK
                                                                                    : SAR_FAIL;
  });
}

ULONG DEVAPI SKF_RSAExportSessionKey(HCONTAINER hContainer, ULONG ulAlgId,
                                     RSAPUBLICKEYBLOB* pPubKey, BYTE* pbData, ULONG* pulDataLen,
                                     HANDLE* phSessionKey) {
  return Guarded("SKF_RSAExportSessionKey", [&]() -> ULONG {
    std::shared_ptr<ContainerObject> c;
    ContainerView view;
    if (ULONG rc = WithContainer(hContainer, c, view)) return rc;
    if (!pulDataLen || !phSessionKey) return SAR_INVALIDPARAMERR;
    crypto::PKey pub = crypto::RsaPublicFromBlob(pPubKey);
    if (!pub) return SAR_INVALIDPARAMERR;
    ULONG modLen = pPubKey->BitLen / 8;
    // The size query is answered before a session key is generated, so asking for the length
    // creates no handle.
    if (!pbData || *pulDataLen < modLen) return PutBytes(Bytes(modLen), pbData, pulDataLen);
    Bytes session(16), wrapped;
    if (!crypto::RandomBytes(session.data(), 16)) return SAR_GENRANDERR;
    if (!crypto::RsaEncrypt(pub.get(), session.data(), 16, wrapped)) return SAR_RSAENCERR;
    HANDLE h = nullptr;
    // The handle is created before the wrapped key is copied out; an algorithm MakeSymKey rejects
    // ends the call before *phSessionKey is set.
    if (ULONG rc = MakeSymKey(session, ulAlgId, &h)) return rc;
    *phSessionKey = h;
    return PutBytes(wrapped, pbData, pulDataLen);
  });
}

ULONG DEVAPI SKF_ExtRSAPubKeyOperation(DEVHANDLE hDev, RSAPUBLICKEYBLOB* pRSAPubKeyBlob,
                                       BYTE* pbInput, ULONG ulInputLen, BYTE* pbOutput,
                                       ULONG* pulOutputLen) {
  return Guarded("SKF_ExtRSAPubKeyOperation", [&]() -> ULONG {
    std::shared_ptr<DeviceObject> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    crypto::PKey k = crypto::RsaPublicFromBlob(pRSAPubKeyBlob);
    if (!k) return SAR_INVALIDPARAMERR;
    return RawOperation(k.get(), false, pbInput, ulInputLen, pbOutput, pulOutputLen);
  });
}

ULONG DEVAPI SKF_ExtRSAPriKeyOperation(DEVHANDLE hDev, RSAPRIVATEKEYBLOB* pRSAPriKeyBlob,
                                       BYTE* pbInput, ULONG ulInputLen, BYTE* pbOutput,
                                       ULONG* pulOutputLen) {
  return Guarded("SKF_ExtRSAPriKeyOperation", [&]() -> ULONG {
    std::shared_ptr<DeviceObject> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    if (!pRSAPriKeyBlob) return SAR_INVALIDPARAMERR;
    crypto::PKey k = crypto::RsaKeyFromPrivateBlob(pRSAPriKeyBlob);
    if (!k) return SAR_INVALIDPARAMERR;
    return RawOperation(k.get(), true, pbInput, ulInputLen, pbOutput, pulOutputLen);
  });
}

}  // extern "C"
