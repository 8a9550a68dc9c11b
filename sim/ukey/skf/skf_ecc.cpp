// SM2: key pairs in containers, signatures, encryption, the enveloped
// import of an encryption key pair, and session keys.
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

// Only these three ECB algorithms are accepted as the symmetric wrapping of an enveloped key pair.
// Any other ID makes SKF_ImportECCKeyPair return SAR_NOTSUPPORTYETERR.
bool IsEcbAlg(ULONG alg) {
  return alg == SGD_SM1_ECB || alg == SGD_SSF33_ECB || alg == SGD_SMS4_ECB;
}

// Shared by both device-level verify entry points. Null pointers give SAR_INVALIDPARAMERR, a
// length other than 32 gives SAR_INDATALENERR, and an unparsable public key blob gives
// SAR_INVALIDPARAMERR. Only a signature that fails to verify gives SAR_FAIL, so callers can tell a
// bad signature from bad arguments.
ULONG VerifyWith(ECCPUBLICKEYBLOB* pub, BYTE* data, ULONG len, PECCSIGNATUREBLOB sig) {
  if (!pub || !data || !sig) return SAR_INVALIDPARAMERR;
  if (len != 32) return SAR_INDATALENERR;
  crypto::PKey k = crypto::EccPublicFromBlob(pub);
  if (!k) return SAR_INVALIDPARAMERR;
  // The r and s fields of the signature blob pass through crypto::Low32 before verification, the
  // counterpart of SignTo writing them into 64-byte fields.
  return crypto::Sm2VerifyDigest(k.get(), data, len, crypto::Low32(sig->r), crypto::Low32(sig->s))
             ? SAR_OK
             : SAR_FAIL;
}

// Signs a digest the caller has already computed, with no hashing here. Used both for container
// keys and for raw private keys taken from a caller's blob.
ULONG SignTo(EVP_PKEY* k, const BYTE* digest, ULONG length, PECCSIGNATUREBLOB signature) {
  Bytes r, s;
  if (!crypto::Sm2SignDigest(k, digest, length, r, s)) return SAR_FAIL;
  // Each value is written into its 64-byte field with PutRight, the same helper RawOperation uses
  // to fit RSA results into the full modulus length.
  crypto::PutRight(signature->r, 64, r);
  crypto::PutRight(signature->s, 64, s);
  return SAR_OK;
}

// Follows the two-call size protocol. With a null plain buffer it only reports the needed length;
// with a buffer shorter than CipherLen it reports that length and returns SAR_BUFFER_TOO_SMALL.
// SM2 plaintext is as long as the ciphertext part, so e.g. a 16-byte session key gives CipherLen
// 16.
ULONG DecryptTo(EVP_PKEY* k, PECCCIPHERBLOB blob, BYTE* plain, ULONG* plainLen) {
  crypto::Sm2Cipher in;
  // The blob is parsed before plainLen is checked, so a malformed blob gives SAR_INDATALENERR even
  // on a size query.
  if (!crypto::CipherFromBlob(blob, in)) return SAR_INDATALENERR;
  if (!plainLen) return SAR_INVALIDPARAMERR;
  if (!plain) {
    *plainLen = blob->CipherLen;
    return SAR_OK;
  }
  if (*plainLen < blob->CipherLen) {
    *plainLen = blob->CipherLen;
    return SAR_BUFFER_TOO_SMALL;
  }
  Bytes out;
  // A decryption failure is reported as SAR_INDATAERR, distinct from the length errors above.
  if (!crypto::Sm2Decrypt(k, in, out)) return SAR_INDATAERR;
  return PutBytes(out, plain, plainLen);
}

}  // namespace

extern "C" {

// Generates the container's signing key pair and returns its public part; only SGD_SM2_1 is
// accepted. Any non-zero code from GenerateEccSigningPair is passed through unchanged, and pBlob
// is written only on success.
ULONG DEVAPI SKF_GenECCKeyPair(HCONTAINER hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB* pBlob) {
  return Guarded("SKF_GenECCKeyPair", [&]() -> ULONG {
    auto c = Find<ContainerObject>(hContainer, Kind::kContainer);
    if (!c) return SAR_INVALIDHANDLEERR;
    if (!pBlob || ulAlgId != SGD_SM2_1) return SAR_INVALIDPARAMERR;
    Bytes xy;
    // xy receives the public point that EccBlobFromXY lays out into the caller's blob.
    if (ULONG rc = c->container.GenerateEccSigningPair(xy)) return rc;
    crypto::EccBlobFromXY(xy, pBlob);
    return SAR_OK;
  });
}

// The encryption key pair arrives encrypted with a symmetric key (ECB) that
// is itself SM2-encrypted for the container's signing key.
ULONG DEVAPI SKF_ImportECCKeyPair(HCONTAINER hContainer, PENVELOPEDKEYBLOB pEnvelopedKeyBlob) {
  // A bad handle is reported before a null blob, and format errors (version, 256-bit sizes) before
  // an unsupported symmetric algorithm. Unwrapping and storing the pair happen inside
  // ImportEnvelopedEccPair.
  return Guarded("SKF_ImportECCKeyPair", [&]() -> ULONG {
    std::shared_ptr<ContainerObject> c;
    ContainerView view;
    if (ULONG rc = WithContainer(hContainer, c, view)) return rc;
    const ENVELOPEDKEYBLOB* env = pEnvelopedKeyBlob;
    if (!env) return SAR_INVALIDPARAMERR;
    if (env->Version != 1 || env->ulBits != 256 || env->PubKey.BitLen != 256) return SAR_INDATAERR;
    if (!IsEcbAlg(env->ulSymmAlgID)) return SAR_NOTSUPPORTYETERR;
    return c->container.ImportEnvelopedEccPair(view, *env);
  });
}

// Signs a 32-byte digest with the container's signing key (the true argument). ContainerType::kEcc
// is passed as the required type, unlike SKF_ImportSessionKey, which passes none.
ULONG DEVAPI SKF_ECCSignData(HCONTAINER hContainer, BYTE* pbData, ULONG ulDataLen,
                             PECCSIGNATUREBLOB pSignature) {
  return Guarded("SKF_ECCSignData", [&]() -> ULONG {
    std::shared_ptr<ContainerObject> c;
    ContainerView view;
    if (ULONG rc = WithContainer(hContainer, c, view)) return rc;
    if (!pbData || !pSignature) return SAR_INVALIDPARAMERR;
    if (ulDataLen != 32) return SAR_INDATALENERR;  // the SM3 digest of Z and the message
    return c->container.WithPrivateKey(view, true, ContainerType::kEcc, [&](EVP_PKEY* k) {
      return SignTo(k, pbData, ulDataLen, pSignature);
    });
  });
}

// The device handle is resolved only to check that it is valid. The signature is checked against
// the caller's public key blob, not a stored key. SKF_ExtECCVerify behaves the same way.
ULONG DEVAPI SKF_ECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob, BYTE* pbData,
                           ULONG ulDataLen, PECCSIGNATUREBLOB pSignature) {
  return Guarded("SKF_ECCVerify", [&]() -> ULONG {
    std::shared_ptr<DeviceObject> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    return VerifyWith(pECCPubKeyBlob, pbData, ulDataLen, pSignature);
  });
}

ULONG DEVAPI SKF_ExtECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob, BYTE* pbData,
                              ULONG ulDataLen, PECCSIGNATUREBLOB pSignature) {
  return Guarded("SKF_ExtECCVerify", [&]() -> ULONG {
    std::shared_ptr<DeviceObject> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    return VerifyWith(pECCPubKeyBlob, pbData, ulDataLen, pSignature);
  });
}

// Signs with a private key taken from the caller's blob rather than from a container. BitLen must
// be 256 and the data a 32-byte digest, as in SKF_ECCSignData.
ULONG DEVAPI SKF_ExtECCSign(DEVHANDLE hDev, ECCPRIVATEKEYBLOB* pECCPriKeyBlob, BYTE* pbData,
                            ULONG ulDataLen, PECCSIGNATUREBLOB pSignature) {
  return Guarded("SKF_ExtECCSign", [&]() -> ULONG {
    std::shared_ptr<DeviceObject> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    if (!pECCPriKeyBlob || !pbData || !pSignature || pECCPriKeyBlob->BitLen != 256)
      return SAR_INVALIDPARAMERR;
    if (ulDataLen != 32) return SAR_INDATALENERR;
    // If Sm2FromPrivate yields no key, the call reports SAR_INVALIDPARAMERR rather than a signing
    // failure.
    crypto::PKey k = crypto::Sm2FromPrivate(crypto::Low32(pECCPriKeyBlob->PrivateKey));
    if (!k) return SAR_INVALIDPARAMERR;
    return SignTo(k.get(), pbData, ulDataLen, pSignature);
  });
}

// Plaintext must be 1 to crypto::kMaxEccPlain bytes; an empty or oversized input gives
// SAR_INDATALENERR before the key blob is parsed. The cipher blob is written only after encryption
// succeeds.
ULONG DEVAPI SKF_ExtECCEncrypt(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob, BYTE* pbPlainText,
                               ULONG ulPlainTextLen, PECCCIPHERBLOB pCipherText) {
  return Guarded("SKF_ExtECCEncrypt", [&]() -> ULONG {
    std::shared_ptr<DeviceObject> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    if (!pECCPubKeyBlob || !pbPlainText || !pCipherText) return SAR_INVALIDPARAMERR;
    if (ulPlainTextLen == 0 || ulPlainTextLen > crypto::kMaxEccPlain) return SAR_INDATALENERR;
    crypto::PKey k = crypto::EccPublicFromBlob(pECCPubKeyBlob);
    if (!k) return SAR_INVALIDPARAMERR;
    crypto::Sm2Cipher out;
    if (!crypto::Sm2Encrypt(k.get(), pbPlainText, ulPlainTextLen, out)) return SAR_FAIL;
    crypto::CipherToBlob(out, pCipherText);
    return SAR_OK;
  });
}

// Checks the key as SKF_ExtECCSign does, then uses DecryptTo's size protocol, so pbPlainText may
// be null for a length query.
ULONG DEVAPI SKF_ExtECCDecrypt(DEVHANDLE hDev, ECCPRIVATEKEYBLOB* pECCPriKeyBlob,
                               PECCCIPHERBLOB pCipherText, BYTE* pbPlainText,
                               ULONG* pulPlainTextLen) {
  return Guarded("SKF_ExtECCDecrypt", [&]() -> ULONG {
    std::shared_ptr<DeviceObject> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    if (!pECCPriKeyBlob || !pCipherText || pECCPriKeyBlob->BitLen != 256)
      return SAR_INVALIDPARAMERR;
    crypto::PKey k = crypto::Sm2FromPrivate(crypto::Low32(pECCPriKeyBlob->PrivateKey));
    if (!k) return SAR_INVALIDPARAMERR;
    return DecryptTo(k.get(), pCipherText, pbPlainText, pulPlainTextLen);
  });
}

// bSignFlag picks which container key decrypts: any non-zero value selects the signing key, FALSE
// the encryption key. DecryptTo handles the output buffer.
ULONG DEVAPI SKF_ECCDecrypt(HCONTAINER hContainer, BOOL bSignFlag, PECCCIPHERBLOB pCipherText,
                            BYTE* pbPlainText, ULONG* pulPlainTextLen) {
  return Guarded("SKF_ECCDecrypt", [&]() -> ULONG {
    std::shared_ptr<ContainerObject> c;
    ContainerView view;
    if (ULONG rc = WithContainer(hContainer, c, view)) return rc;
    if (!pCipherText) return SAR_INVALIDPARAMERR;
    return c->container.WithPrivateKey(
        view, bSignFlag != FALSE, ContainerType::kEcc,
        [&](EVP_PKEY* k) { return DecryptTo(k, pCipherText, pbPlainText, pulPlainTextLen); });
  });
}

// Creates a fresh 16-byte session key, wraps it for the caller's SM2 public key and also returns a
// handle to it. The handle is created before the cipher blob is written, so an algorithm
// MakeSymKey rejects leaves pData and phSessionKey unchanged.
ULONG DEVAPI SKF_ECCExportSessionKey(HCONTAINER hContainer, ULONG ulAlgId,
                                     ECCPUBLICKEYBLOB* pPubKey, PECCCIPHERBLOB pData,
                                     HANDLE* phSessionKey) {
  return Guarded("SKF_ECCExportSessionKey", [&]() -> ULONG {
    std::shared_ptr<ContainerObject> c;
    ContainerView view;
    if (ULONG rc = WithContainer(hContainer, c, view)) return rc;
    if (!pPubKey || !pData || !phSessionKey) return SAR_INVALIDPARAMERR;
    crypto::PKey pub = crypto::EccPublicFromBlob(pPubKey);
    if (!pub) return SAR_INVALIDPARAMERR;
    // Session keys are always 16 bytes, the only length MakeSymKey accepts.
    Bytes session(16);
    if (!crypto::RandomBytes(session.data(), 16)) return SAR_GENRANDERR;
    crypto::Sm2Cipher out;
    if (!crypto::Sm2Encrypt(pub.get(), session.data(), 16, out)) return SAR_FAIL;
    HANDLE h = nullptr;
    if (ULONG rc = MakeSymKey(session, ulAlgId, &h)) return rc;
    crypto::CipherToBlob(out, pData);
    *phSessionKey = h;
    return SAR_OK;
  });
}

// A session key wrapped for the container's encryption key: an
// ECCCIPHERBLOB (ECC containers) or PKCS#1 v1.5 (RSA containers).
ULONG DEVAPI SKF_ImportSessionKey(HCONTAINER hContainer, ULONG ulAlgId, BYTE* pbWrapedData,
                                  ULONG ulWrapedLen, HANDLE* phKey) {
  // Decrypts with the container's encryption key (false) of whatever type the container holds,
  // then builds a key handle from the result.
  return Guarded("SKF_ImportSessionKey", [&]() -> ULONG {
    std::shared_ptr<ContainerObject> c;
    ContainerView view;
    if (ULONG rc = WithContainer(hContainer, c, view)) return rc;
    if (!pbWrapedData || !phKey || ulWrapedLen == 0) return SAR_INVALIDPARAMERR;
    Bytes session;
    ULONG rc = c->container.WithPrivateKey(view, false, std::nullopt, [&](EVP_PKEY* k) -> ULONG {
      if (view.record->type == ContainerType::kEcc) {
        // The fixed part of the blob must fit in the wrapped data before any field is read from
        // it.
        if (ulWrapedLen < SKF_ECCCIPHERBLOB_BASE_SIZE) return SAR_INDATALENERR;
        auto* blob = reinterpret_cast<ECCCIPHERBLOB*>(pbWrapedData);
        // CipherLen comes from the caller's bytes, so it is bounded before the blob is parsed. For
        // example, when ulWrapedLen equals the base size, only a CipherLen of up to 1 passes.
        if (blob->CipherLen > ulWrapedLen - (SKF_ECCCIPHERBLOB_BASE_SIZE - 1))
          return SAR_INDATALENERR;
        crypto::Sm2Cipher in;
        if (!crypto::CipherFromBlob(blob, in) || !crypto::Sm2Decrypt(k, in, session))
          return SAR_INDATAERR;
      } else if (!crypto::RsaDecrypt(k, pbWrapedData, ulWrapedLen, session)) {
        return SAR_RSADECERR;
      }
      return SAR_OK;
    });
    if (rc) return rc;
    // Whatever the wrapping, the unwrapped key must be exactly 16 bytes; any other length gives
    // SAR_INDATAERR and no handle.
    if (session.size() != 16) return SAR_INDATAERR;
    return MakeSymKey(session, ulAlgId, phKey);
  });
}

// bSignFlag picks the signing or the encryption pair. ECC containers give an ECCPUBLICKEYBLOB
// built from the stored public coordinates, RSA containers an RSAPUBLICKEYBLOB derived from the
// stored private key DER, and the whole struct goes out through PutBytes.
ULONG DEVAPI SKF_ExportPublicKey(HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbBlob,
                                 ULONG* pulBlobLen) {
  return Guarded("SKF_ExportPublicKey", [&]() -> ULONG {
    std::shared_ptr<ContainerObject> c;
    ContainerView view;
    if (ULONG rc = WithContainer(hContainer, c, view)) return rc;
    if (!pulBlobLen) return SAR_INVALIDPARAMERR;
    const ukey::store::KeyPair* pair = nullptr;
    if (ULONG rc = ukey::token::Container::Pair(view, bSignFlag != FALSE, pair)) return rc;
    Bytes out;
    if (view.record->type == ContainerType::kEcc) {
      ECCPUBLICKEYBLOB blob;
      crypto::EccBlobFromXY(pair->pub, &blob);
      out.assign(reinterpret_cast<BYTE*>(&blob), reinterpret_cast<BYTE*>(&blob) + sizeof blob);
    } else {
      crypto::PKey k = crypto::PrivateKeyFromDer(pair->priv);
      RSAPUBLICKEYBLOB blob;
      // A stored RSA key that cannot be parsed or converted gives SAR_KEYINFOTYPEERR.
      if (!k || !crypto::RsaBlobFromKey(k.get(), &blob)) return SAR_KEYINFOTYPEERR;
      out.assign(reinterpret_cast<BYTE*>(&blob), reinterpret_cast<BYTE*>(&blob) + sizeof blob);
    }
    return PutBytes(out, pbBlob, pulBlobLen);
  });
}

}  // extern "C"
