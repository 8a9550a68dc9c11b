// RSA 1024 and 2048: container key pairs, PKCS#1 v1.5 signatures, wrapped
// key pair import and session keys.
#include "sim/ukey/skf/container_keys.h"

using namespace ukey::skf;
namespace crypto = ukey::crypto;

namespace {

bool LoggedIn(const Container& c) {
  return GetSecureState(c.serial, c.insertion, c.app).user;
}

bool FillPrivateBlob(EVP_PKEY* k, RSAPRIVATEKEYBLOB* blob) {
  crypto::RsaParts p;
  if (!crypto::RsaExport(k, p, true) || p.n.size() > MAX_RSA_MODULUS_LEN) return false;
  std::memset(blob, 0, sizeof *blob);
  blob->AlgID = SGD_RSA;
  blob->BitLen = static_cast<ULONG>(p.n.size() * 8);
  PutRight(blob->Modulus, MAX_RSA_MODULUS_LEN, p.n);
  PutRight(blob->PublicExponent, MAX_RSA_EXPONENT_LEN, p.e);
  PutRight(blob->PrivateExponent, MAX_RSA_MODULUS_LEN, p.d);
  PutRight(blob->Prime1, MAX_RSA_MODULUS_LEN / 2, p.p);
  PutRight(blob->Prime2, MAX_RSA_MODULUS_LEN / 2, p.q);
  PutRight(blob->Prime1Exponent, MAX_RSA_MODULUS_LEN / 2, p.dp);
  PutRight(blob->Prime2Exponent, MAX_RSA_MODULUS_LEN / 2, p.dq);
  PutRight(blob->Coefficient, MAX_RSA_MODULUS_LEN / 2, p.qinv);
  return true;
}

crypto::PKey KeyFromPrivateBlob(const RSAPRIVATEKEYBLOB* blob) {
  if (blob->BitLen != 1024 && blob->BitLen != 2048) return nullptr;
  size_t n = blob->BitLen / 8, h = n / 2;
  auto tail = [](const BYTE* field, size_t width, size_t len) {
    return Bytes(field + width - len, field + width);
  };
  crypto::RsaParts p;
  p.n = tail(blob->Modulus, MAX_RSA_MODULUS_LEN, n);
  p.e = tail(blob->PublicExponent, MAX_RSA_EXPONENT_LEN, MAX_RSA_EXPONENT_LEN);
  p.d = tail(blob->PrivateExponent, MAX_RSA_MODULUS_LEN, n);
  p.p = tail(blob->Prime1, MAX_RSA_MODULUS_LEN / 2, h);
  p.q = tail(blob->Prime2, MAX_RSA_MODULUS_LEN / 2, h);
  p.dp = tail(blob->Prime1Exponent, MAX_RSA_MODULUS_LEN / 2, h);
  p.dq = tail(blob->Prime2Exponent, MAX_RSA_MODULUS_LEN / 2, h);
  p.qinv = tail(blob->Coefficient, MAX_RSA_MODULUS_LEN / 2, h);
  return crypto::RsaFromParts(p, true);
}

ukey::store::KeyPair PairOf(EVP_PKEY* k) {
  ukey::store::KeyPair pair;
  crypto::RsaParts p;
  crypto::RsaExport(k, p, false);
  pair.priv = crypto::PrivateKeyDer(k);
  pair.pub = p.n;
  pair.bits = static_cast<uint32_t>(p.n.size() * 8);
  return pair;
}

}  // namespace

extern "C" {

ULONG DEVAPI SKF_GenExtRSAKey(DEVHANDLE hDev, ULONG ulBitsLen, RSAPRIVATEKEYBLOB* pBlob) {
  return Guarded("SKF_GenExtRSAKey", [&]() -> ULONG {
    std::shared_ptr<Device> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    if (!pBlob) return SAR_INVALIDPARAMERR;
    if (ulBitsLen != 1024 && ulBitsLen != 2048) return SAR_RSAMODULUSLENERR;
    crypto::PKey k = crypto::RsaGenerate(ulBitsLen);
    if (!k || !FillPrivateBlob(k.get(), pBlob)) return SAR_GENRSAKEYERR;
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_GenRSAKeyPair(HCONTAINER hContainer, ULONG ulBitsLen, RSAPUBLICKEYBLOB* pBlob) {
  return Guarded("SKF_GenRSAKeyPair", [&]() -> ULONG {
    auto c = Find<Container>(hContainer, Kind::kContainer);
    if (!c) return SAR_INVALIDHANDLEERR;
    if (!pBlob) return SAR_INVALIDPARAMERR;
    if (ulBitsLen != 1024 && ulBitsLen != 2048) return SAR_RSAMODULUSLENERR;
    if (!LoggedIn(*c)) return SAR_USER_NOT_LOGGED_IN;
    crypto::PKey k = crypto::RsaGenerate(ulBitsLen);
    if (!k) return SAR_GENRSAKEYERR;
    ukey::store::KeyPair pair = PairOf(k.get());
    ULONG rc = ModifyContainer(*c, [&](Key&, ukey::store::Container& rec) -> ULONG {
      if (rec.type == ukey::store::ContainerType::kEcc) return SAR_KEYUSAGEERR;
      rec.type = ukey::store::ContainerType::kRsa;
      rec.sign = pair;
      return SAR_OK;
    });
    if (rc) return rc;
    return RsaBlobFromKey(k.get(), pBlob) ? SAR_OK : SAR_FAIL;
  });
}

// The wrapped key is a session key encrypted (PKCS#1 v1.5) with the
// container's signing public key; the encrypted data is the RSAPRIVATEKEYBLOB
// of the encryption key pair under that session key.
ULONG DEVAPI SKF_ImportRSAKeyPair(HCONTAINER hContainer, ULONG ulSymAlgId, BYTE* pbWrappedKey,
                                  ULONG ulWrappedKeyLen, BYTE* pbEncryptedData,
                                  ULONG ulEncryptedDataLen) {
  return Guarded("SKF_ImportRSAKeyPair", [&]() -> ULONG {
    std::shared_ptr<Container> c;
    std::shared_ptr<const Key> key;
    const ukey::store::Container* rec = nullptr;
    if (ULONG rc = WithContainer(hContainer, c, key, rec)) return rc;
    if (!pbWrappedKey || !pbEncryptedData || !ulWrappedKeyLen || !ulEncryptedDataLen ||
        ulEncryptedDataLen > 4096)
      return SAR_INVALIDPARAMERR;
    if (!LoggedIn(*c)) return SAR_USER_NOT_LOGGED_IN;
    if (rec->type != ukey::store::ContainerType::kRsa) return SAR_KEYNOTFOUNTERR;
    Bytes session;
    {
      std::lock_guard<std::mutex> g(c->mutex);
      EVP_PKEY* signKey = nullptr;
      if (ULONG rc = PrivateKey(*c, *key, *rec, true, signKey)) return rc;
      if (!crypto::RsaDecrypt(signKey, pbWrappedKey, ulWrappedKeyLen, session))
        return SAR_RSADECERR;
    }
    Bytes plain;
    if (ULONG rc =
            SymDecryptAll(session, ulSymAlgId,
                          Bytes(pbEncryptedData, pbEncryptedData + ulEncryptedDataLen), plain))
      return rc;
    if (plain.size() < sizeof(RSAPRIVATEKEYBLOB)) return SAR_INDATALENERR;
    RSAPRIVATEKEYBLOB blob;
    std::memcpy(&blob, plain.data(), sizeof blob);
    crypto::PKey k = KeyFromPrivateBlob(&blob);
    std::memset(&blob, 0, sizeof blob);
    if (!k) return SAR_INDATAERR;
    ukey::store::KeyPair pair = PairOf(k.get());
    return ModifyContainer(*c, [&](Key&, ukey::store::Container& r) -> ULONG {
      r.enc = pair;
      return SAR_OK;
    });
  });
}

ULONG DEVAPI SKF_RSASignData(HCONTAINER hContainer, BYTE* pbData, ULONG ulDataLen,
                             BYTE* pbSignature, ULONG* pulSignLen) {
  return Guarded("SKF_RSASignData", [&]() -> ULONG {
    std::shared_ptr<Container> c;
    std::shared_ptr<const Key> key;
    const ukey::store::Container* rec = nullptr;
    if (ULONG rc = WithContainer(hContainer, c, key, rec)) return rc;
    if (!pbData || !pulSignLen || ulDataLen == 0) return SAR_INVALIDPARAMERR;
    if (!LoggedIn(*c)) return SAR_USER_NOT_LOGGED_IN;
    if (rec->type != ukey::store::ContainerType::kRsa) return SAR_KEYNOTFOUNTERR;
    ULONG modLen = rec->sign.bits / 8;
    if (modLen < 12 || ulDataLen > modLen - 11) return SAR_INDATALENERR;
    if (!pbSignature || *pulSignLen < modLen)
      return PutBytes(Bytes(modLen), pbSignature, pulSignLen);
    Bytes sig;
    {
      std::lock_guard<std::mutex> g(c->mutex);
      EVP_PKEY* k = nullptr;
      if (ULONG rc = PrivateKey(*c, *key, *rec, true, k)) return rc;
      if (!crypto::RsaSignRaw(k, pbData, ulDataLen, sig)) return SAR_FAIL;
    }
    return PutBytes(sig, pbSignature, pulSignLen);
  });
}

ULONG DEVAPI SKF_RSAVerify(DEVHANDLE hDev, RSAPUBLICKEYBLOB* pRSAPubKeyBlob, BYTE* pbData,
                           ULONG ulDataLen, BYTE* pbSignature, ULONG ulSignLen) {
  return Guarded("SKF_RSAVerify", [&]() -> ULONG {
    std::shared_ptr<Device> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    if (!pbData || !pbSignature) return SAR_INVALIDPARAMERR;
    crypto::PKey k = RsaPublicFromBlob(pRSAPubKeyBlob);
    if (!k) return SAR_INVALIDPARAMERR;
    return crypto::RsaVerifyRaw(k.get(), pbData, ulDataLen, pbSignature, ulSignLen) ? SAR_OK
                                                                                    : SAR_FAIL;
  });
}

ULONG DEVAPI SKF_RSAExportSessionKey(HCONTAINER hContainer, ULONG ulAlgId,
                                     RSAPUBLICKEYBLOB* pPubKey, BYTE* pbData, ULONG* pulDataLen,
                                     HANDLE* phSessionKey) {
  return Guarded("SKF_RSAExportSessionKey", [&]() -> ULONG {
    std::shared_ptr<Container> c;
    std::shared_ptr<const Key> key;
    const ukey::store::Container* rec = nullptr;
    if (ULONG rc = WithContainer(hContainer, c, key, rec)) return rc;
    if (!pulDataLen || !phSessionKey) return SAR_INVALIDPARAMERR;
    crypto::PKey pub = RsaPublicFromBlob(pPubKey);
    if (!pub) return SAR_INVALIDPARAMERR;
    ULONG modLen = pPubKey->BitLen / 8;
    if (!pbData || *pulDataLen < modLen) return PutBytes(Bytes(modLen), pbData, pulDataLen);
    Bytes session(16), wrapped;
    if (!crypto::RandomBytes(session.data(), 16)) return SAR_GENRANDERR;
    if (!crypto::RsaEncrypt(pub.get(), session.data(), 16, wrapped)) return SAR_RSAENCERR;
    HANDLE h = nullptr;
    if (ULONG rc = MakeSymKey(session, ulAlgId, &h)) return rc;
    *phSessionKey = h;
    return PutBytes(wrapped, pbData, pulDataLen);
  });
}

static ULONG RawOperation(EVP_PKEY* k, bool usePrivate, BYTE* in, ULONG inLen, BYTE* out,
                          ULONG* outLen) {
  if (!in || !outLen) return SAR_INVALIDPARAMERR;
  ULONG modLen = static_cast<ULONG>(EVP_PKEY_get_size(k));
  if (inLen != modLen) return SAR_INDATALENERR;
  if (!out || *outLen < modLen) return PutBytes(Bytes(modLen), out, outLen);
  Bytes result;
  if (!crypto::RsaRaw(k, usePrivate, in, inLen, result))
    return usePrivate ? SAR_RSADECERR : SAR_RSAENCERR;
  PutRight(out, modLen, result);
  *outLen = modLen;
  return SAR_OK;
}

ULONG DEVAPI SKF_ExtRSAPubKeyOperation(DEVHANDLE hDev, RSAPUBLICKEYBLOB* pRSAPubKeyBlob,
                                       BYTE* pbInput, ULONG ulInputLen, BYTE* pbOutput,
                                       ULONG* pulOutputLen) {
  return Guarded("SKF_ExtRSAPubKeyOperation", [&]() -> ULONG {
    std::shared_ptr<Device> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    crypto::PKey k = RsaPublicFromBlob(pRSAPubKeyBlob);
    if (!k) return SAR_INVALIDPARAMERR;
    return RawOperation(k.get(), false, pbInput, ulInputLen, pbOutput, pulOutputLen);
  });
}

ULONG DEVAPI SKF_ExtRSAPriKeyOperation(DEVHANDLE hDev, RSAPRIVATEKEYBLOB* pRSAPriKeyBlob,
                                       BYTE* pbInput, ULONG ulInputLen, BYTE* pbOutput,
                                       ULONG* pulOutputLen) {
  return Guarded("SKF_ExtRSAPriKeyOperation", [&]() -> ULONG {
    std::shared_ptr<Device> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    if (!pRSAPriKeyBlob) return SAR_INVALIDPARAMERR;
    crypto::PKey k = KeyFromPrivateBlob(pRSAPriKeyBlob);
    if (!k) return SAR_INVALIDPARAMERR;
    return RawOperation(k.get(), true, pbInput, ulInputLen, pbOutput, pulOutputLen);
  });
}

}  // extern "C"
