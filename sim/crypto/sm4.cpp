// SM4 block cipher modes on OpenSSL 3.
#include "sim/crypto/gm_crypto.h"

namespace simcrypto {

CipherCtx Sm4Start(BlockMode mode, bool encrypt, const Bytes& key, const Bytes& iv, bool padding) {
  if (key.size() != 16) return nullptr;
  const EVP_CIPHER* cipher = nullptr;
  switch (mode) {
    case BlockMode::kEcb:
      cipher = EVP_sm4_ecb();
      break;
    case BlockMode::kCbc:
      cipher = EVP_sm4_cbc();
      break;
    case BlockMode::kCfb:
      cipher = EVP_sm4_cfb128();
      break;
    case BlockMode::kOfb:
      cipher = EVP_sm4_ofb();
      break;
  }
  if (mode != BlockMode::kEcb && iv.size() != 16) return nullptr;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(),
                        mode == BlockMode::kEcb ? nullptr : iv.data(), encrypt ? 1 : 0) != 1)
    return nullptr;
  EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
  return ctx;
}

bool CipherUpdate(EVP_CIPHER_CTX* ctx, const uint8_t* in, size_t len, Bytes& out) {
  out.assign(len + 32, 0);
  int n = 0;
  if (len > 0 && EVP_CipherUpdate(ctx, out.data(), &n, in, static_cast<int>(len)) != 1)
    return false;
  out.resize(static_cast<size_t>(n));
  return true;
}

bool CipherFinal(EVP_CIPHER_CTX* ctx, Bytes& out) {
  out.assign(32, 0);
  int n = 0;
  if (EVP_CipherFinal_ex(ctx, out.data(), &n) != 1) return false;
  out.resize(static_cast<size_t>(n));
  return true;
}

static bool EcbOnce(const Bytes& key, const Bytes& in, Bytes& out, bool encrypt) {
  if (in.size() % 16) return false;
  CipherCtx ctx = Sm4Start(BlockMode::kEcb, encrypt, key, {}, false);
  Bytes tail;
  if (!ctx || !CipherUpdate(ctx.get(), in.data(), in.size(), out) || !CipherFinal(ctx.get(), tail))
    return false;
  out.insert(out.end(), tail.begin(), tail.end());
  return out.size() == in.size();
}

bool Sm4EcbEncrypt(const Bytes& key, const Bytes& in, Bytes& out) {
  return EcbOnce(key, in, out, true);
}
bool Sm4EcbDecrypt(const Bytes& key, const Bytes& in, Bytes& out) {
  return EcbOnce(key, in, out, false);
}

bool Sm4EcbDecryptEitherPadding(const Bytes& key, const Bytes& in, Bytes& out) {
  for (bool padding : {true, false}) {
    CipherCtx ctx = Sm4Start(BlockMode::kEcb, false, key, {}, padding);
    Bytes tail;
    if (ctx && CipherUpdate(ctx.get(), in.data(), in.size(), out) && CipherFinal(ctx.get(), tail)) {
      out.insert(out.end(), tail.begin(), tail.end());
      return true;
    }
  }
  return false;
}

}  // namespace simcrypto
