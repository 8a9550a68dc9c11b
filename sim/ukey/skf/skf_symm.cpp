// Symmetric keys, block cipher operations and MACs. SM1 and SSF33 are not
// public algorithms: this key serves them with SM4 in the same mode.
#include "sim/crypto/blobs.h"
#include "sim/ukey/skf/arguments.h"
#include "sim/ukey/skf/guarded.h"
#include "sim/ukey/skf/session_keys.h"

using namespace ukey::skf;
namespace crypto = simcrypto;

namespace {

// Upper bound of 16 MiB on the data a MAC handle buffers before SKF_MacFinal.
constexpr size_t kMaxMacData = 16u << 20;

// Duplicates a cipher context with its pending state, so Run can work on the copy and keep the
// original when the output does not fit.
crypto::CipherCtx Copy(EVP_CIPHER_CTX* ctx) {
  crypto::CipherCtx copy(EVP_CIPHER_CTX_new());
  if (!copy || EVP_CIPHER_CTX_copy(copy.get(), ctx) != 1) return nullptr;
  return copy;
}

// Only ECB and CBC process whole blocks, so only they honor PKCS#5 padding; other modes never pad.
bool IsBlockMode(crypto::BlockMode m) {
  return m == crypto::BlockMode::kEcb || m == crypto::BlockMode::kCbc;
}

// Starts a new operation on the key in the given direction and replaces any context already there,
// dropping an unfinished operation. PaddingType above SKF_PKCS5_PADDING is refused, and every mode
// but ECB needs a 16-byte IV.
ULONG Init(HANDLE hKey, const BLOCKCIPHERPARAM& param, bool encrypt) {
  auto key = Find<SymKey>(hKey, Kind::kSymKey);
  if (!key) return SAR_INVALIDHANDLEERR;
  std::lock_guard<std::mutex> g(key->mutex);
  if (param.PaddingType > SKF_PKCS5_PADDING) return SAR_INVALIDPARAMERR;
  Bytes iv;
  if (key->mode != crypto::BlockMode::kEcb) {
    if (param.IVLen != 16) return SAR_INVALIDPARAMERR;
    iv.assign(param.IV, param.IV + 16);
  }
  bool padding = IsBlockMode(key->mode) && param.PaddingType == SKF_PKCS5_PADDING;
  key->ctx = crypto::Sm4Start(key->mode, encrypt, key->key, iv, padding);
  if (!key->ctx) return SAR_FAIL;
  // The direction is recorded so that Run refuses, e.g., SKF_DecryptUpdate on a key set up by
  // SKF_EncryptInit, with SAR_NOTINITIALIZEERR.
  key->encrypting = encrypt;
  key->param = param;
  return SAR_OK;
}

// Runs `step` on a copy of the key's context; only if the caller's buffer
// takes the result is the copy kept (or, with `finish`, the operation ended).
template <class Step>
ULONG Run(HANDLE hKey, bool encrypt, BYTE* out, ULONG* outLen, bool finish, Step&& step) {
  auto key = Find<SymKey>(hKey, Kind::kSymKey);
  if (!key) return SAR_INVALIDHANDLEERR;
  if (!outLen) return SAR_INVALIDPARAMERR;
  std::lock_guard<std::mutex> g(key->mutex);
  // A missing context and a context for the other direction both count as not initialized. After a
  // finishing step the context is gone and a new Init is needed.
  if (!key->ctx || key->encrypting != encrypt) return SAR_NOTINITIALIZEERR;
  crypto::CipherCtx work = Copy(key->ctx.get());
  if (!work) return SAR_MEMORYERR;
  Bytes result;
  if (ULONG rc = step(work.get(), result)) return rc;
  ULONG rc = PutBytes(result, out, outLen);
  // A size query (null out) or a buffer PutBytes rejects returns here with the stored context
  // untouched, so the caller can repeat the same call with a larger buffer.
  if (rc != SAR_OK || !out) return rc;
  if (finish)
    key->ctx.reset();
  else
    key->ctx = std::move(work);
  return SAR_OK;
}

// On encryption the final step fails when unpadded data is not a whole number of blocks, which is
// a length error; on decryption it fails on bad padding.
ULONG DataError(bool encrypt) {
  return encrypt ? SAR_INDATALENERR : SAR_DECRYPTPADERR;
}

// One-shot operation: update and final run on the same copy, with finish set so the context is
// cleared once the result is delivered.
ULONG WholeOp(HANDLE hKey, bool encrypt, BYTE* in, ULONG inLen, BYTE* out, ULONG* outLen) {
  if (!in && inLen) return SAR_INVALIDPARAMERR;
  return Run(hKey, encrypt, out, outLen, true, [&](EVP_CIPHER_CTX* ctx, Bytes& result) -> ULONG {
    Bytes tail;
    if (!crypto::CipherUpdate(ctx, in, inLen, result)) return SAR_FAIL;
    if (!crypto::CipherFinal(ctx, tail)) return DataError(encrypt);
    result.insert(result.end(), tail.begin(), tail.end());
    return SAR_OK;
  });
}

// Output length may differ from input length, since the context can hold back data until a later
// update or the final step.
ULONG UpdateOp(HANDLE hKey, bool encrypt, BYTE* in, ULONG inLen, BYTE* out, ULONG* outLen) {
  if (!in && inLen) return SAR_INVALIDPARAMERR;
  return Run(hKey, encrypt, out, outLen, false, [&](EVP_CIPHER_CTX* ctx, Bytes& result) -> ULONG {
    return crypto::CipherUpdate(ctx, in, inLen, result) ? SAR_OK : SAR_FAIL;
  });
}

ULONG FinalOp(HANDLE hKey, bool encrypt, BYTE* out, ULONG* outLen) {
  return Run(hKey, encrypt, out, outLen, true, [&](EVP_CIPHER_CTX* ctx, Bytes& result) -> ULONG {
    return crypto::CipherFinal(ctx, result) ? SAR_OK : DataError(encrypt);
  });
}

}  // namespace

namespace ukey::skf {

// True for any algorithm ID that BlockModeOf maps to a mode; the MAC flag it reports is ignored.
bool IsSessionKeyAlg(ULONG algId) {
  crypto::BlockMode mode;
  bool isMac = false;
  return crypto::BlockModeOf(algId, mode, isMac);
}

// The algorithm is checked before the key, so an unsupported ID gives SAR_NOTSUPPORTYETERR even
// with a wrong key size; only 16-byte keys pass. The new key has no context until SKF_EncryptInit
// or SKF_DecryptInit.
ULONG MakeSymKey(const Bytes& key, ULONG algId, HANDLE* phKey) {
  crypto::BlockMode mode;
  bool isMac = false;
  if (!crypto::BlockModeOf(algId, mode, isMac)) return SAR_NOTSUPPORTYETERR;
  if (key.size() != 16 || !phKey) return SAR_INVALIDPARAMERR;
  auto k = std::make_shared<SymKey>();
  k->algId = algId;
  k->key = key;
  k->mode = mode;
  *phKey = AddHandle(k);
  return SAR_OK;
}

}  // namespace ukey::skf

extern "C" {

ULONG DEVAPI SKF_SetSymmKey(DEVHANDLE hDev, BYTE* pbKey, ULONG ulAlgID, HANDLE* phKey) {
  return Guarded("SKF_SetSymmKey", [&]() -> ULONG {
    std::shared_ptr<DeviceObject> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    if (!pbKey || !phKey) return SAR_INVALIDPARAMERR;
    // Exactly 16 bytes are read from pbKey, since no key length is passed in.
    return MakeSymKey(Bytes(pbKey, pbKey + 16), ulAlgID, phKey);
  });
}

ULONG DEVAPI SKF_EncryptInit(HANDLE hKey, BLOCKCIPHERPARAM EncryptParam) {
  return Guarded("SKF_EncryptInit", [&]() -> ULONG { return Init(hKey, EncryptParam, true); });
}

ULONG DEVAPI SKF_Encrypt(HANDLE hKey, BYTE* pbData, ULONG ulDataLen, BYTE* pbEncryptedData,
                         ULONG* pulEncryptedLen) {
  return Guarded("SKF_Encrypt", [&]() -> ULONG {
    return WholeOp(hKey, true, pbData, ulDataLen, pbEncryptedData, pulEncryptedLen);
  });
}

ULONG DEVAPI SKF_EncryptUpdate(HANDLE hKey, BYTE* pbData, ULONG ulDataLen, BYTE* pbEncryptedData,
                               ULONG* pulEncryptedLen) {
  return Guarded("SKF_EncryptUpdate", [&]() -> ULONG {
    return UpdateOp(hKey, true, pbData, ulDataLen, pbEncryptedData, pulEncryptedLen);
  });
}

ULONG DEVAPI SKF_EncryptFinal(HANDLE hKey, BYTE* pbEncryptedData, ULONG* pulEncryptedDataLen) {
  return Guarded("SKF_EncryptFinal", [&]() -> ULONG {
    return FinalOp(hKey, true, pbEncryptedData, pulEncryptedDataLen);
  });
}

ULONG DEVAPI SKF_DecryptInit(HANDLE hKey, BLOCKCIPHERPARAM DecryptParam) {
  return Guarded("SKF_DecryptInit", [&]() -> ULONG { return Init(hKey, DecryptParam, false); });
}

ULONG DEVAPI SKF_Decrypt(HANDLE hKey, BYTE* pbEncryptedData, ULONG ulEncryptedLen, BYTE* pbData,
                         ULONG* pulDataLen) {
  return Guarded("SKF_Decrypt", [&]() -> ULONG {
    return WholeOp(hKey, false, pbEncryptedData, ulEncryptedLen, pbData, pulDataLen);
  });
}

ULONG DEVAPI SKF_DecryptUpdate(HANDLE hKey, BYTE* pbEncryptedData, ULONG ulEncryptedLen,
                               BYTE* pbData, ULONG* pulDataLen) {
  return Guarded("SKF_DecryptUpdate", [&]() -> ULONG {
    return UpdateOp(hKey, false, pbEncryptedData, ulEncryptedLen, pbData, pulDataLen);
  });
}

ULONG DEVAPI SKF_DecryptFinal(HANDLE hKey, BYTE* pbDecryptedData, ULONG* pulDecryptedDataLen) {
  return Guarded("SKF_DecryptFinal", [&]() -> ULONG {
    return FinalOp(hKey, false, pbDecryptedData, pulDecryptedDataLen);
  });
}

// CBC-MAC with SM4: the last cipher block of the data under the IV given
// (zeros when none); data that is not whole blocks is padded with PKCS#5
// when asked, with zero bytes otherwise.
ULONG DEVAPI SKF_MacInit(HANDLE hKey, BLOCKCIPHERPARAM* pMacParam, HANDLE* phMac) {
  // The MAC copies the key bytes and ignores the key's mode, always running SM4-CBC. Its chain
  // starts as the given IV or as 16 zero bytes.
  return Guarded("SKF_MacInit", [&]() -> ULONG {
    auto key = Find<SymKey>(hKey, Kind::kSymKey);
    if (!key) return SAR_INVALIDHANDLEERR;
    if (!pMacParam || !phMac) return SAR_INVALIDPARAMERR;
    if (pMacParam->IVLen != 0 && pMacParam->IVLen != 16) return SAR_INVALIDPARAMERR;
    auto mac = std::make_shared<Mac>();
    mac->key = key->key;
    mac->chain.assign(16, 0);
    if (pMacParam->IVLen == 16) mac->chain.assign(pMacParam->IV, pMacParam->IV + 16);
    mac->padding = pMacParam->PaddingType == SKF_PKCS5_PADDING;
    *phMac = AddHandle(mac);
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_MacUpdate(HANDLE hMac, BYTE* pbData, ULONG ulDataLen) {
  return Guarded("SKF_MacUpdate", [&]() -> ULONG {
    auto mac = Find<Mac>(hMac, Kind::kMac);
    if (!mac) return SAR_INVALIDHANDLEERR;
    if (!pbData && ulDataLen) return SAR_INVALIDPARAMERR;
    std::lock_guard<std::mutex> g(mac->mutex);
    // Data that would push the buffered total past kMaxMacData gives SAR_INDATALENERR, and none of
    // this call's data is buffered.
    if (mac->pending.size() + ulDataLen > kMaxMacData) return SAR_INDATALENERR;
    mac->pending.insert(mac->pending.end(), pbData, pbData + ulDataLen);
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_MacFinal(HANDLE hMac, BYTE* pbMacData, ULONG* pulMacDataLen) {
  return Guarded("SKF_MacFinal", [&]() -> ULONG {
    auto mac = Find<Mac>(hMac, Kind::kMac);
    if (!mac) return SAR_INVALIDHANDLEERR;
    if (!pulMacDataLen) return SAR_INVALIDPARAMERR;
    std::lock_guard<std::mutex> g(mac->mutex);
    // A size query or a short buffer reports 16 and leaves the buffered data in place.
    if (!pbMacData || *pulMacDataLen < 16) return PutBytes(Bytes(16), pbMacData, pulMacDataLen);
    Bytes data = mac->pending;
    if (mac->padding) {
      // PKCS#5 always adds 1 to 16 bytes: 20 bytes get 12 bytes of value 12, and 32 bytes get a
      // whole block of 16s.
      size_t pad = 16 - data.size() % 16;
      data.insert(data.end(), pad, static_cast<uint8_t>(pad));
    } else {
      // Zero padding rounds up to whole blocks and turns empty data into one zero block: 20 bytes
      // become 32, and 0 become 16.
      size_t blocks = data.empty() ? 1 : (data.size() + 15) / 16;
      data.resize(blocks * 16, 0);
    }
    crypto::CipherCtx ctx =
        crypto::Sm4Start(crypto::BlockMode::kCbc, true, mac->key, mac->chain, false);
    Bytes out;
    if (!ctx || !crypto::CipherUpdate(ctx.get(), data.data(), data.size(), out) || out.size() < 16)
      return SAR_FAIL;
    // The buffer is cleared only once the MAC is computed. The chain is not updated, so the next
    // message on this handle starts from the same IV.
    mac->pending.clear();
    return PutBytes(Bytes(out.end() - 16, out.end()), pbMacData, pulMacDataLen);
  });
}

ULONG DEVAPI SKF_Mac(HANDLE hMac, BYTE* pbData, ULONG ulDataLen, BYTE* pbMacData,
                     ULONG* pulMacLen) {
  return Guarded("SKF_Mac", [&]() -> ULONG {
    if (!pulMacLen) return SAR_INVALIDPARAMERR;
    // For a size query only the handle is checked, so pbData is not buffered and a later call can
    // supply it again.
    if (!pbMacData || *pulMacLen < 16) {
      if (!Find<Mac>(hMac, Kind::kMac)) return SAR_INVALIDHANDLEERR;
      return PutBytes(Bytes(16), pbMacData, pulMacLen);
    }
    if (ULONG rc = SKF_MacUpdate(hMac, pbData, ulDataLen)) return rc;
    return SKF_MacFinal(hMac, pbMacData, pulMacLen);
  });
}

ULONG DEVAPI SKF_CloseHandle(HANDLE hHandle) {
  return Guarded("SKF_CloseHandle", [&]() -> ULONG {
    for (Kind k : {Kind::kSymKey, Kind::kHash, Kind::kMac, Kind::kAgreement})
      if (RemoveHandle(hHandle, k)) return SAR_OK;
    return SAR_INVALIDHANDLEERR;
  });
}

}  // extern "C"
