// RSA on OpenSSL 3: key parts as big-endian numbers, PKCS#1 v1.5 operations.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "sim/crypto/gm_crypto.h"
#include "sim/crypto/openssl_types.h"

namespace simcrypto {
namespace {

// The names are in the same order as the members Field returns, so index i names the same number
// in both arrays. The first two form the public part.
const char* const kNames[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                              OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                              OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                              OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};

// Maps an index from 0 to 7 to the RsaParts member at the same position in kNames; callers pass
// only that range.
Bytes* Field(RsaParts& parts, int i) {
  Bytes* f[] = {&parts.n, &parts.e,  &parts.d,  &parts.p,
                &parts.q, &parts.dp, &parts.dq, &parts.qinv};
  return f[i];
}

}  // namespace

PKey RsaGenerate(unsigned bits) {
  // Only 1024- and 2048-bit keys are made; any other size gives null.
  if (bits != 1024 && bits != 2048) return nullptr;
  return PKey(EVP_RSA_gen(bits));
}

bool RsaExport(EVP_PKEY* key, RsaParts& parts, bool withPrivate) {
  // A public export reads two numbers (n and e), and a private one reads all eight. If any one is
  // missing, the whole export fails.
  int count = withPrivate ? 8 : 2;
  for (int i = 0; i < count; ++i) {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, kNames[i], &bn) != 1) return false;
    Bytes* f = Field(parts, i);
    // Each number is written big-endian in its minimal length, so no leading zero byte appears;
    // zero itself gives an empty vector.
    f->assign(static_cast<size_t>(BN_num_bytes(bn)), 0);
    BN_bn2bin(bn, f->data());
    BN_clear_free(bn);
  }
  return true;
}

PKey RsaFromParts(const RsaParts& parts, bool withPrivate) {
  // The copy exists because Field takes a non-const RsaParts.
  RsaParts copy = parts;
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  std::vector<BIGNUM*> nums;
  int count = withPrivate ? 8 : 2;
  bool ok = bld != nullptr;
  for (int i = 0; ok && i < count; ++i) {
    Bytes* f = Field(copy, i);
    BIGNUM* bn = BN_bin2bn(f->data(), static_cast<int>(f->size()), nullptr);
    // A zero number, which an empty field also yields, ends the build with no key.
    if (!bn || BN_is_zero(bn)) {
      BN_free(bn);
      ok = false;
      break;
    }
    nums.push_back(bn);
    ok = OSSL_PARAM_BLD_push_BN(bld, kNames[i], bn) == 1;
  }
  OSSL_PARAM* params = ok ? OSSL_PARAM_BLD_to_param(bld) : nullptr;
  OSSL_PARAM_BLD_free(bld);
  // The BIGNUMs must stay alive until OSSL_PARAM_BLD_to_param has copied them, so they are cleared
  // only afterwards.
  for (BIGNUM* bn : nums) BN_clear_free(bn);
  if (!params) return nullptr;
  EVP_PKEY* key = nullptr;
  PCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  if (ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1)
    EVP_PKEY_fromdata(ctx.get(), &key, withPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                      params);
  OSSL_PARAM_free(params);
  PKey result(key);
  // Parts that do not belong together (a damaged blob) make no key.
  if (result && withPrivate) {
    PCtx check(EVP_PKEY_CTX_new(result.get(), nullptr));
    if (!check || EVP_PKEY_check(check.get()) != 1) return nullptr;
  }
  return result;
}

bool RsaSignRaw(EVP_PKEY* key, const uint8_t* data, size_t len, Bytes& sig) {
  PCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
  // The buffer starts at the modulus size in bytes, the longest a signature can be, and is cut to
  // the length OpenSSL reports.
  size_t n = static_cast<size_t>(EVP_PKEY_get_size(key));
  sig.assign(n, 0);
  // With PKCS#1 padding and no digest set, the caller's bytes are padded exactly as given. They
  // must therefore fit the modulus less 11 bytes.
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_sign(ctx.get(), sig.data(), &n, data, len) != 1)
    return false;
  sig.resize(n);
  return true;
}

bool RsaVerifyRaw(EVP_PKEY* key, const uint8_t* data, size_t len, const uint8_t* sig,
                  size_t sigLen) {
  PCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
  return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
         EVP_PKEY_verify(ctx.get(), sig, sigLen, data, len) == 1;
}

// Holds the common body of the encrypt and decrypt entry points. The caller chooses the padding,
// and the output is sized to the modulus, then cut to the length written.
static bool Crypt(EVP_PKEY* key, bool encrypt, int padding, const uint8_t* data, size_t len,
                  Bytes& out) {
  PCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (!ctx) return false;
  int init = encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get());
  if (init != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) != 1) return false;
  size_t n = static_cast<size_t>(EVP_PKEY_get_size(key));
  out.assign(n, 0);
  int r = encrypt ? EVP_PKEY_encrypt(ctx.get(), out.data(), &n, data, len)
                  : EVP_PKEY_decrypt(ctx.get(), out.data(), &n, data, len);
  if (r != 1) return false;
  out.resize(n);
  return true;
}

bool RsaEncrypt(EVP_PKEY* pub, const uint8_t* data, size_t len, Bytes& out) {
  return Crypt(pub, true, RSA_PKCS1_PADDING, data, len, out);
}

bool RsaDecrypt(EVP_PKEY* key, const uint8_t* data, size_t len, Bytes& out) {
  return Crypt(key, false, RSA_PKCS1_PADDING, data, len, out);
}

bool RsaRaw(EVP_PKEY* key, bool usePrivate, const uint8_t* in, size_t len, Bytes& out) {
  // Without padding, the input must be exactly the modulus size, e.g. 256 bytes for a 2048-bit
  // key. The public exponent goes through the encrypt path and the private one through decrypt.
  if (len != static_cast<size_t>(EVP_PKEY_get_size(key))) return false;
  return Crypt(key, !usePrivate, RSA_NO_PADDING, in, len, out);
}

}  // namespace simcrypto
