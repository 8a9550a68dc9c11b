// Random numbers and digests (SM3 with the SM2 user digest Z when a public
// key is given, SHA-1, SHA-256).
#include "sim/crypto/blobs.h"
#include "sim/ukey/skf/arguments.h"
#include "sim/ukey/skf/guarded.h"
#include "sim/ukey/skf/handles.h"

using namespace ukey::skf;
namespace crypto = simcrypto;

namespace {

// Largest single request SKF_GenRandom accepts: a length of 0, or of more than 4096 bytes, is a
// parameter error.
constexpr ULONG kMaxRandom = 4096;

// Maps the three supported algorithm IDs to OpenSSL digests. Any other ID gives null, which
// SKF_DigestInit reports as SAR_NOTSUPPORTYETERR.
const EVP_MD* DigestOf(ULONG alg) {
  switch (alg) {
    case SGD_SM3:
      return EVP_sm3();
    case SGD_SHA1:
      return EVP_sha1();
    case SGD_SHA256:
      return EVP_sha256();
    default:
      return nullptr;
  }
}

// Finalizes only when the caller's buffer can hold the whole digest. With a null or short buffer
// it passes a zero-filled buffer of the digest size to PutBytes, so the caller learns the size
// while the context stays open for a retry. The size is 32 for SM3 or SHA-256 and 20 for SHA-1.
ULONG Finish(Hash& h, BYTE* out, ULONG* outLen) {
  if (!outLen) return SAR_INVALIDPARAMERR;
  ULONG size = static_cast<ULONG>(EVP_MD_CTX_get_size(h.ctx));
  if (!out || *outLen < size) return PutBytes(Bytes(size), out, outLen);
  unsigned int n = 0;
  Bytes digest(EVP_MAX_MD_SIZE);
  if (EVP_DigestFinal_ex(h.ctx, digest.data(), &n) != 1) return SAR_HASHERR;
  digest.resize(n);
  return PutBytes(digest, out, outLen);
}

}  // namespace

extern "C" {

ULONG DEVAPI SKF_GenRandom(DEVHANDLE hDev, BYTE* pbRandom, ULONG ulRandomLen) {
  return Guarded("SKF_GenRandom", [&]() -> ULONG {
    std::shared_ptr<DeviceObject> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    if (!pbRandom || ulRandomLen == 0 || ulRandomLen > kMaxRandom) return SAR_INVALIDPARAMERR;
    if (!crypto::RandomBytes(pbRandom, ulRandomLen)) return SAR_GENRANDERR;
    // After the caller's buffer is filled, the same bytes are handed to the device's auth state
    // through Offer.
    dev->auth.Offer(pbRandom, ulRandomLen);
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_DigestInit(DEVHANDLE hDev, ULONG ulAlgID, ECCPUBLICKEYBLOB* pPubKey,
                            unsigned char* pucID, ULONG ulIDLen, HANDLE* phHash) {
  return Guarded("SKF_DigestInit", [&]() -> ULONG {
    std::shared_ptr<DeviceObject> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    // A nonzero ID length with a null ID, or an ID over 1024 bytes, is refused.
    if (!phHash || (ulIDLen && !pucID) || ulIDLen > 1024) return SAR_INVALIDPARAMERR;
    const EVP_MD* md = DigestOf(ulAlgID);
    if (!md) return SAR_NOTSUPPORTYETERR;
    auto h = std::make_shared<Hash>();
    h->ctx = EVP_MD_CTX_new();
    if (!h->ctx || EVP_DigestInit_ex(h->ctx, md, nullptr) != 1) return SAR_HASHOBJERR;
    // A public key is used only with SM3; for SHA-1 or SHA-256 it is ignored. With SM3 the Z value
    // is hashed first, so the final digest covers Z followed by every byte given later.
    if (pPubKey && ulAlgID == SGD_SM3) {
      if (pPubKey->BitLen != 256) return SAR_INVALIDPARAMERR;
      // An empty ID falls back to crypto::kSm2DefaultId.
      const unsigned char* id =
          ulIDLen ? pucID : reinterpret_cast<const unsigned char*>(crypto::kSm2DefaultId.data());
      size_t idLen = ulIDLen ? ulIDLen : crypto::kSm2DefaultId.size();
      Bytes z = crypto::Sm2Z(crypto::Low32(pPubKey->XCoordinate),
                             crypto::Low32(pPubKey->YCoordinate), id, idLen);
      // Z must come back as 32 bytes. Since the handle is added only after this point, any failure
      // here leaves no handle.
      if (z.size() != 32 || EVP_DigestUpdate(h->ctx, z.data(), z.size()) != 1) return SAR_HASHERR;
    }
    *phHash = AddHandle(h);
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_DigestUpdate(HANDLE hHash, BYTE* pbData, ULONG ulDataLen) {
  return Guarded("SKF_DigestUpdate", [&]() -> ULONG {
    auto h = Find<Hash>(hHash, Kind::kHash);
    if (!h) return SAR_INVALIDHANDLEERR;
    if (!pbData && ulDataLen) return SAR_INVALIDPARAMERR;
    std::lock_guard<std::mutex> g(h->mutex);
    // Each context is updated under its own mutex, so concurrent calls on one hash handle run one
    // after another.
    return EVP_DigestUpdate(h->ctx, pbData, ulDataLen) == 1 ? SAR_OK : SAR_HASHERR;
  });
}

ULONG DEVAPI SKF_DigestFinal(HANDLE hHash, BYTE* pHashData, ULONG* pulHashLen) {
  return Guarded("SKF_DigestFinal", [&]() -> ULONG {
    auto h = Find<Hash>(hHash, Kind::kHash);
    if (!h) return SAR_INVALIDHANDLEERR;
    std::lock_guard<std::mutex> g(h->mutex);
    return Finish(*h, pHashData, pulHashLen);
  });
}

ULONG DEVAPI SKF_Digest(HANDLE hHash, BYTE* pbData, ULONG ulDataLen, BYTE* pbHashData,
                        ULONG* pulHashLen) {
  return Guarded("SKF_Digest", [&]() -> ULONG {
    auto h = Find<Hash>(hHash, Kind::kHash);
    if (!h) return SAR_INVALIDHANDLEERR;
    if ((!pbData && ulDataLen) || !pulHashLen) return SAR_INVALIDPARAMERR;
    std::lock_guard<std::mutex> g(h->mutex);
    ULONG size = static_cast<ULONG>(EVP_MD_CTX_get_size(h->ctx));
    // The size is checked before any data is hashed. A short buffer therefore reports the size
    // without consuming pbData, and the caller can repeat the same call.
    if (!pbHashData || *pulHashLen < size) return PutBytes(Bytes(size), pbHashData, pulHashLen);
    if (EVP_DigestUpdate(h->ctx, pbData, ulDataLen) != 1) return SAR_HASHERR;
    return Finish(*h, pbHashData, pulHashLen);
  });
}

}  // extern "C"
