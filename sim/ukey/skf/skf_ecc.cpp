// SM2: key pairs in containers, signatures, encryption, the enveloped
// import of an encryption key pair, and session keys.
#include "sim/ukey/skf/container_keys.h"

using namespace ukey::skf;
namespace crypto = ukey::crypto;

namespace {

bool LoggedIn(const Container& c) {
  return GetSecureState(c.serial, c.insertion, c.app).user;
}

bool IsEcbAlg(ULONG alg) {
  return alg == SGD_SM1_ECB || alg == SGD_SSF33_ECB || alg == SGD_SMS4_ECB;
}

}  // namespace

extern "C" {

ULONG DEVAPI SKF_GenECCKeyPair(HCONTAINER hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB* pBlob) {
  return Guarded("SKF_GenECCKeyPair", [&]() -> ULONG {
    auto c = Find<Container>(hContainer, Kind::kContainer);
    if (!c) return SAR_INVALIDHANDLEERR;
    if (!pBlob || ulAlgId != SGD_SM2_1) return SAR_INVALIDPARAMERR;
    if (!LoggedIn(*c)) return SAR_USER_NOT_LOGGED_IN;
    crypto::PKey k = crypto::Sm2Generate();
    Bytes d, x, y;
    if (!k || !crypto::Sm2Private(k.get(), d) || !crypto::Sm2Public(k.get(), x, y)) return SAR_FAIL;
    Bytes xy = x;
    xy.insert(xy.end(), y.begin(), y.end());
    ULONG rc = ModifyContainer(*c, [&](Key&, ukey::store::Container& rec) -> ULONG {
      if (rec.type == ukey::store::ContainerType::kRsa) return SAR_KEYUSAGEERR;
      rec.type = ukey::store::ContainerType::kEcc;
      rec.sign.priv = d;
      rec.sign.pub = xy;
      rec.sign.bits = 256;
      return SAR_OK;
    });
    if (rc) return rc;
    EccBlobFromXY(xy, pBlob);
    return SAR_OK;
  });
}

// The encryption key pair arrives encrypted with a symmetric key (ECB) that
// is itself SM2-encrypted for the container's signing key. The pair is taken
// only if the decrypted private key matches the public key sent with it.
ULONG DEVAPI SKF_ImportECCKeyPair(HCONTAINER hContainer, PENVELOPEDKEYBLOB pEnvelopedKeyBlob) {
  return Guarded("SKF_ImportECCKeyPair", [&]() -> ULONG {
    std::shared_ptr<Container> c;
    std::shared_ptr<const Key> key;
    const ukey::store::Container* rec = nullptr;
    if (ULONG rc = WithContainer(hContainer, c, key, rec)) return rc;
    const ENVELOPEDKEYBLOB* env = pEnvelopedKeyBlob;
    if (!env) return SAR_INVALIDPARAMERR;
    if (env->Version != 1 || env->ulBits != 256 || env->PubKey.BitLen != 256) return SAR_INDATAERR;
    if (!IsEcbAlg(env->ulSymmAlgID)) return SAR_NOTSUPPORTYETERR;
    if (!LoggedIn(*c)) return SAR_USER_NOT_LOGGED_IN;
    if (rec->type != ukey::store::ContainerType::kEcc) return SAR_KEYNOTFOUNTERR;
    crypto::Sm2Cipher wrapped;
    if (!CipherFromBlob(&env->ECCCipherBlob, wrapped)) return SAR_INDATAERR;
    Bytes symKey;
    {
      std::lock_guard<std::mutex> g(c->mutex);
      EVP_PKEY* signKey = nullptr;
      if (ULONG rc = PrivateKey(*c, *key, *rec, true, signKey)) return rc;
      if (!crypto::Sm2Decrypt(signKey, wrapped, symKey)) return SAR_INDATAERR;
    }
    if (symKey.size() != 16) return SAR_INDATAERR;
    Bytes encrypted(env->cbEncryptedPriKey + 32, env->cbEncryptedPriKey + 64);
    Bytes d;
    if (!crypto::Sm4EcbDecrypt(symKey, encrypted, d)) return SAR_INDATAERR;
    crypto::PKey pair = crypto::Sm2FromPrivate(d);
    Bytes x, y;
    if (!pair || !crypto::Sm2Public(pair.get(), x, y) || x != Low32(env->PubKey.XCoordinate) ||
        y != Low32(env->PubKey.YCoordinate))
      return SAR_INDATAERR;
    Bytes xy = x;
    xy.insert(xy.end(), y.begin(), y.end());
    return ModifyContainer(*c, [&](Key&, ukey::store::Container& r) -> ULONG {
      r.enc.priv = d;
      r.enc.pub = xy;
      r.enc.bits = 256;
      return SAR_OK;
    });
  });
}

ULONG DEVAPI SKF_ECCSignData(HCONTAINER hContainer, BYTE* pbData, ULONG ulDataLen,
                             PECCSIGNATUREBLOB pSignature) {
  return Guarded("SKF_ECCSignData", [&]() -> ULONG {
    std::shared_ptr<Container> c;
    std::shared_ptr<const Key> key;
    const ukey::store::Container* rec = nullptr;
    if (ULONG rc = WithContainer(hContainer, c, key, rec)) return rc;
    if (!pbData || !pSignature) return SAR_INVALIDPARAMERR;
    if (ulDataLen != 32) return SAR_INDATALENERR;  // the SM3 digest of Z and the message
    if (!LoggedIn(*c)) return SAR_USER_NOT_LOGGED_IN;
    if (rec->type != ukey::store::ContainerType::kEcc) return SAR_KEYNOTFOUNTERR;
    Bytes r, s;
    {
      std::lock_guard<std::mutex> g(c->mutex);
      EVP_PKEY* k = nullptr;
      if (ULONG rc = PrivateKey(*c, *key, *rec, true, k)) return rc;
      if (!crypto::Sm2SignDigest(k, pbData, ulDataLen, r, s)) return SAR_FAIL;
    }
    PutRight(pSignature->r, 64, r);
    PutRight(pSignature->s, 64, s);
    return SAR_OK;
  });
}

static ULONG VerifyWith(ECCPUBLICKEYBLOB* pub, BYTE* data, ULONG len, PECCSIGNATUREBLOB sig) {
  if (!pub || !data || !sig) return SAR_INVALIDPARAMERR;
  if (len != 32) return SAR_INDATALENERR;
  crypto::PKey k = EccPublicFromBlob(pub);
  if (!k) return SAR_INVALIDPARAMERR;
  return crypto::Sm2VerifyDigest(k.get(), data, len, Low32(sig->r), Low32(sig->s)) ? SAR_OK
                                                                                   : SAR_FAIL;
}

ULONG DEVAPI SKF_ECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob, BYTE* pbData,
                           ULONG ulDataLen, PECCSIGNATUREBLOB pSignature) {
  return Guarded("SKF_ECCVerify", [&]() -> ULONG {
    std::shared_ptr<Device> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    return VerifyWith(pECCPubKeyBlob, pbData, ulDataLen, pSignature);
  });
}

ULONG DEVAPI SKF_ExtECCVerify(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob, BYTE* pbData,
                              ULONG ulDataLen, PECCSIGNATUREBLOB pSignature) {
  return Guarded("SKF_ExtECCVerify", [&]() -> ULONG {
    std::shared_ptr<Device> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    return VerifyWith(pECCPubKeyBlob, pbData, ulDataLen, pSignature);
  });
}

ULONG DEVAPI SKF_ExtECCSign(DEVHANDLE hDev, ECCPRIVATEKEYBLOB* pECCPriKeyBlob, BYTE* pbData,
                            ULONG ulDataLen, PECCSIGNATUREBLOB pSignature) {
  return Guarded("SKF_ExtECCSign", [&]() -> ULONG {
    std::shared_ptr<Device> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    if (!pECCPriKeyBlob || !pbData || !pSignature || pECCPriKeyBlob->BitLen != 256)
      return SAR_INVALIDPARAMERR;
    if (ulDataLen != 32) return SAR_INDATALENERR;
    crypto::PKey k = crypto::Sm2FromPrivate(Low32(pECCPriKeyBlob->PrivateKey));
    if (!k) return SAR_INVALIDPARAMERR;
    Bytes r, s;
    if (!crypto::Sm2SignDigest(k.get(), pbData, ulDataLen, r, s)) return SAR_FAIL;
    PutRight(pSignature->r, 64, r);
    PutRight(pSignature->s, 64, s);
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_ExtECCEncrypt(DEVHANDLE hDev, ECCPUBLICKEYBLOB* pECCPubKeyBlob, BYTE* pbPlainText,
                               ULONG ulPlainTextLen, PECCCIPHERBLOB pCipherText) {
  return Guarded("SKF_ExtECCEncrypt", [&]() -> ULONG {
    std::shared_ptr<Device> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    if (!pECCPubKeyBlob || !pbPlainText || !pCipherText) return SAR_INVALIDPARAMERR;
    if (ulPlainTextLen == 0 || ulPlainTextLen > kMaxEccPlain) return SAR_INDATALENERR;
    crypto::PKey k = EccPublicFromBlob(pECCPubKeyBlob);
    if (!k) return SAR_INVALIDPARAMERR;
    crypto::Sm2Cipher out;
    if (!crypto::Sm2Encrypt(k.get(), pbPlainText, ulPlainTextLen, out)) return SAR_FAIL;
    CipherToBlob(out, pCipherText);
    return SAR_OK;
  });
}

static ULONG DecryptTo(EVP_PKEY* k, PECCCIPHERBLOB blob, BYTE* plain, ULONG* plainLen) {
  crypto::Sm2Cipher in;
  if (!CipherFromBlob(blob, in)) return SAR_INDATALENERR;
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
  if (!crypto::Sm2Decrypt(k, in, out)) return SAR_INDATAERR;
  return PutBytes(out, plain, plainLen);
}

ULONG DEVAPI SKF_ExtECCDecrypt(DEVHANDLE hDev, ECCPRIVATEKEYBLOB* pECCPriKeyBlob,
                               PECCCIPHERBLOB pCipherText, BYTE* pbPlainText,
                               ULONG* pulPlainTextLen) {
  return Guarded("SKF_ExtECCDecrypt", [&]() -> ULONG {
    std::shared_ptr<Device> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    if (!pECCPriKeyBlob || !pCipherText || pECCPriKeyBlob->BitLen != 256)
      return SAR_INVALIDPARAMERR;
    crypto::PKey k = crypto::Sm2FromPrivate(Low32(pECCPriKeyBlob->PrivateKey));
    if (!k) return SAR_INVALIDPARAMERR;
    return DecryptTo(k.get(), pCipherText, pbPlainText, pulPlainTextLen);
  });
}

ULONG DEVAPI SKF_ECCDecrypt(HCONTAINER hContainer, BOOL bSignFlag, PECCCIPHERBLOB pCipherText,
                            BYTE* pbPlainText, ULONG* pulPlainTextLen) {
  return Guarded("SKF_ECCDecrypt", [&]() -> ULONG {
    std::shared_ptr<Container> c;
    std::shared_ptr<const Key> key;
    const ukey::store::Container* rec = nullptr;
    if (ULONG rc = WithContainer(hContainer, c, key, rec)) return rc;
    if (!pCipherText) return SAR_INVALIDPARAMERR;
    if (!LoggedIn(*c)) return SAR_USER_NOT_LOGGED_IN;
    if (rec->type != ukey::store::ContainerType::kEcc) return SAR_KEYNOTFOUNTERR;
    std::lock_guard<std::mutex> g(c->mutex);
    EVP_PKEY* k = nullptr;
    if (ULONG rc = PrivateKey(*c, *key, *rec, bSignFlag != FALSE, k)) return rc;
    return DecryptTo(k, pCipherText, pbPlainText, pulPlainTextLen);
  });
}

ULONG DEVAPI SKF_ECCExportSessionKey(HCONTAINER hContainer, ULONG ulAlgId,
                                     ECCPUBLICKEYBLOB* pPubKey, PECCCIPHERBLOB pData,
                                     HANDLE* phSessionKey) {
  return Guarded("SKF_ECCExportSessionKey", [&]() -> ULONG {
    std::shared_ptr<Container> c;
    std::shared_ptr<const Key> key;
    const ukey::store::Container* rec = nullptr;
    if (ULONG rc = WithContainer(hContainer, c, key, rec)) return rc;
    if (!pPubKey || !pData || !phSessionKey) return SAR_INVALIDPARAMERR;
    crypto::PKey pub = EccPublicFromBlob(pPubKey);
    if (!pub) return SAR_INVALIDPARAMERR;
    Bytes session(16);
    if (!crypto::RandomBytes(session.data(), 16)) return SAR_GENRANDERR;
    crypto::Sm2Cipher out;
    if (!crypto::Sm2Encrypt(pub.get(), session.data(), 16, out)) return SAR_FAIL;
    HANDLE h = nullptr;
    if (ULONG rc = MakeSymKey(session, ulAlgId, &h)) return rc;
    CipherToBlob(out, pData);
    *phSessionKey = h;
    return SAR_OK;
  });
}

// A session key wrapped for the container's encryption key: an
// ECCCIPHERBLOB (ECC containers) or PKCS#1 v1.5 (RSA containers).
ULONG DEVAPI SKF_ImportSessionKey(HCONTAINER hContainer, ULONG ulAlgId, BYTE* pbWrapedData,
                                  ULONG ulWrapedLen, HANDLE* phKey) {
  return Guarded("SKF_ImportSessionKey", [&]() -> ULONG {
    std::shared_ptr<Container> c;
    std::shared_ptr<const Key> key;
    const ukey::store::Container* rec = nullptr;
    if (ULONG rc = WithContainer(hContainer, c, key, rec)) return rc;
    if (!pbWrapedData || !phKey || ulWrapedLen == 0) return SAR_INVALIDPARAMERR;
    if (!LoggedIn(*c)) return SAR_USER_NOT_LOGGED_IN;
    Bytes session;
    {
      std::lock_guard<std::mutex> g(c->mutex);
      EVP_PKEY* k = nullptr;
      if (ULONG rc = PrivateKey(*c, *key, *rec, false, k)) return rc;
      if (rec->type == ukey::store::ContainerType::kEcc) {
        if (ulWrapedLen < SKF_ECCCIPHERBLOB_BASE_SIZE) return SAR_INDATALENERR;
        auto* blob = reinterpret_cast<ECCCIPHERBLOB*>(pbWrapedData);
        if (blob->CipherLen > ulWrapedLen - (SKF_ECCCIPHERBLOB_BASE_SIZE - 1))
          return SAR_INDATALENERR;
        crypto::Sm2Cipher in;
        if (!CipherFromBlob(blob, in) || !crypto::Sm2Decrypt(k, in, session)) return SAR_INDATAERR;
      } else if (!crypto::RsaDecrypt(k, pbWrapedData, ulWrapedLen, session)) {
        return SAR_RSADECERR;
      }
    }
    if (session.size() != 16) return SAR_INDATAERR;
    return MakeSymKey(session, ulAlgId, phKey);
  });
}

ULONG DEVAPI SKF_ExportPublicKey(HCONTAINER hContainer, BOOL bSignFlag, BYTE* pbBlob,
                                 ULONG* pulBlobLen) {
  return Guarded("SKF_ExportPublicKey", [&]() -> ULONG {
    std::shared_ptr<Container> c;
    std::shared_ptr<const Key> key;
    const ukey::store::Container* rec = nullptr;
    if (ULONG rc = WithContainer(hContainer, c, key, rec)) return rc;
    if (!pulBlobLen) return SAR_INVALIDPARAMERR;
    const ukey::store::KeyPair& pair = bSignFlag ? rec->sign : rec->enc;
    if (!pair.Present()) return SAR_KEYNOTFOUNTERR;
    Bytes out;
    if (rec->type == ukey::store::ContainerType::kEcc) {
      ECCPUBLICKEYBLOB blob;
      EccBlobFromXY(pair.pub, &blob);
      out.assign(reinterpret_cast<BYTE*>(&blob), reinterpret_cast<BYTE*>(&blob) + sizeof blob);
    } else {
      crypto::PKey k = crypto::PrivateKeyFromDer(pair.priv);
      RSAPUBLICKEYBLOB blob;
      if (!k || !RsaBlobFromKey(k.get(), &blob)) return SAR_KEYINFOTYPEERR;
      out.assign(reinterpret_cast<BYTE*>(&blob), reinterpret_cast<BYTE*>(&blob) + sizeof blob);
    }
    return PutBytes(out, pbBlob, pulBlobLen);
  });
}

}  // extern "C"
