// capi: the key module for RSA keys in the machine's cryptographic service
// providers (platform/csp). The private key it hands out for a container
// signs hashes and decrypts through the provider's context.
#include <openssl/engine.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "components/engines/contract.h"
#include "components/engines/engine_common.h"
#include "platform/csp/csp.h"

namespace keymodules {
namespace {

// Settings written by the control commands and read by LoadPrivateKey, shared by every engine of
// this module through one function-local static; lookup starts at 3, the only method served, and
// the key spec at exchange.
struct CapiState {
  std::string provider;
  int lookupMethod = 3;
  uint32_t keySpec = platform::csp::kAtKeyExchange;
  std::string pin;
};
CapiState& State() {
  static CapiState state;
  return state;
}

// Each RSA key handed out holds this in its ex data: the open provider context and the key spec
// that signs and decrypts. FreeKey deletes it when the RSA is freed.
struct CapiKey {
  std::unique_ptr<platform::csp::Context> context;
  uint32_t keySpec = 0;
};

// Made at the first bind and kept for later binds; -1 means not yet made.
int g_keyIndex = -1;
SharedKeyMethod<RSA_METHOD, RSA_meth_free> g_method;

CapiKey* KeyOf(const RSA* rsa) { return static_cast<CapiKey*>(RSA_get_ex_data(rsa, g_keyIndex)); }

void FreeKey(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<CapiKey*>(ptr);
}

// Only digest types with a provider hash id are served: SHA-1, SHA-256, MD5 and the MD5+SHA-1 pair
// of SSL 3. Others, or a key without its CapiKey, return 0; the signature must fit RSA_size bytes
// because sig holds no more.
int SignHash(int type, const unsigned char* m, unsigned int length, unsigned char* sig,
             unsigned int* sigLength, const RSA* rsa) {
  CapiKey* key = KeyOf(rsa);
  uint32_t alg = type == NID_sha1     ? platform::csp::kCalgSha1
                 : type == NID_sha256 ? platform::csp::kCalgSha256
                 : type == NID_md5    ? platform::csp::kCalgMd5
                 : type == NID_md5_sha1 ? platform::csp::kCalgSsl3Shamd5
                                        : 0;
  if (!key || !alg) return 0;
  std::vector<uint8_t> out;
  if (key->context->SignHash(key->keySpec, alg, std::vector<uint8_t>(m, m + length), out) !=
          platform::csp::kOk ||
      out.size() > static_cast<size_t>(RSA_size(rsa)))
    return 0;
  std::memcpy(sig, out.data(), out.size());
  *sigLength = static_cast<unsigned int>(out.size());
  return 1;
}

// Only PKCS#1 v1.5 padding is accepted; the provider's output is returned as the plaintext, and -1
// signals any failure.
int PrivateDecrypt(int length, const unsigned char* from, unsigned char* to, RSA* rsa, int padding) {
  CapiKey* key = KeyOf(rsa);
  if (!key || padding != RSA_PKCS1_PADDING || length < 0) return -1;
  std::vector<uint8_t> out;
  if (key->context->Decrypt(key->keySpec, std::vector<uint8_t>(from, from + length), out) !=
          platform::csp::kOk ||
      out.size() > static_cast<size_t>(RSA_size(rsa)))
    return -1;
  std::memcpy(to, out.data(), out.size());
  return static_cast<int>(out.size());
}

// key_id is the container name. The returned key holds only the container's public modulus and
// exponent; private operations reach the provider context, which the key owns, through the
// module's RSA method.
EVP_PKEY* LoadPrivateKey(ENGINE*, const char* key_id, UI_METHOD*, void*) {
  CapiState& state = State();
  if (!key_id || state.lookupMethod != 3) return nullptr;
  std::unique_ptr<platform::csp::Context> context;
  if (platform::csp::Context::Acquire(key_id, state.provider, platform::csp::kProvRsaFull, 0,
                                      context) != platform::csp::kOk)
    return nullptr;
  if (!state.pin.empty()) context->SetPin(state.pin);
  std::vector<uint8_t> spki;
  if (context->GetPublicKey(state.keySpec, spki) != platform::csp::kOk) return nullptr;
  const unsigned char* p = spki.data();
  EVP_PKEY* pub = d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size()));
  const RSA* source = pub ? EVP_PKEY_get0_RSA(pub) : nullptr;
  RSA* rsa = source ? RSA_new() : nullptr;
  EVP_PKEY* key = rsa ? EVP_PKEY_new() : nullptr;
  bool ok = false;
  if (key) {
    const BIGNUM* n = nullptr;
    const BIGNUM* e = nullptr;
    RSA_get0_key(source, &n, &e, nullptr);
    // Ownership moves step by step: once RSA_set_ex_data succeeds, FreeKey owns held, so it is
    // deleted here only when never attached; once EVP_PKEY_assign_RSA succeeds, key owns rsa.
    auto* held = new CapiKey{std::move(context), state.keySpec};
    ok = RSA_set0_key(rsa, BN_dup(n), BN_dup(e), nullptr) == 1 && RSA_set_method(rsa, g_method.Get()) == 1 &&
         RSA_set_ex_data(rsa, g_keyIndex, held) == 1 && EVP_PKEY_assign_RSA(key, rsa) == 1;
    if (!ok && !RSA_get_ex_data(rsa, g_keyIndex)) delete held;
  }
  EVP_PKEY_free(pub);
  if (!ok) {
    // rsa is freed separately only when it was never assigned to key; otherwise freeing key frees
    // it.
    if (key && !EVP_PKEY_get0_RSA(key)) RSA_free(rsa);
    EVP_PKEY_free(key);
    return nullptr;
  }
  return key;
}

// Named command numbers start at ENGINE_CMD_BASE, apart from the numbered commands of contract.h.
constexpr int kCspNameNumber = ENGINE_CMD_BASE + 1;
constexpr int kLookupNumber = ENGINE_CMD_BASE + 2;
constexpr int kKeyTypeNumber = ENGINE_CMD_BASE + 3;
const ENGINE_CMD_DEFN kCommands[] = {
    {kCspNameNumber, kCspNameCommand, "provider name", ENGINE_CMD_FLAG_STRING},
    {kLookupNumber, kLookupMethodCommand, "3: by container name", ENGINE_CMD_FLAG_NUMERIC},
    {kKeyTypeNumber, kKeyTypeCommand, "1 exchange, 2 signature", ENGINE_CMD_FLAG_NUMERIC},
    {0, nullptr, nullptr, 0}};

// Settings apply to keys loaded afterwards, since LoadPrivateKey reads them at load time. key_type
// accepts only 1 and 2, and the encrypt and decrypt mode commands are accepted and ignored.
int Control(ENGINE*, int cmd, long i, void* p, void (*)(void)) {
  CapiState& state = State();
  const char* text = static_cast<const char*>(p);
  switch (cmd) {
    case kCspNameNumber:
      state.provider = text ? text : "";
      return 1;
    case kLookupNumber:
      state.lookupMethod = static_cast<int>(i);
      return 1;
    case kKeyTypeNumber:
      if (i != 1 && i != 2) return 0;
      state.keySpec = static_cast<uint32_t>(i);
      return 1;
    case kCmdPin:
      state.pin = text ? text : "";
      return 1;
    case kCmdEncryptMode:
    case kCmdDecryptMode:
      return 1;
    default:
      return 0;
  }
}

int Destroy(ENGINE*) {
  // Each destroyed engine drops one reference; the shared RSA method is freed with the last one.
  return g_method.Destroyed();
}

int Bind(ENGINE* e, const char* id) {
  if (!BindsModule(id, kCapiId)) return 0;
  // The ex-data index is made once per process. The RSA method copies OpenSSL's default PKCS#1
  // method and overrides only signing and private decryption, so public operations use the modulus
  // and exponent in the key.
  if (g_keyIndex < 0) g_keyIndex = RSA_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeKey);
  bool made = g_method.Bind([] {
    RSA_METHOD* m = RSA_meth_dup(RSA_PKCS1_OpenSSL());
    if (m) {
      RSA_meth_set1_name(m, "capi");
      RSA_meth_set_sign(m, SignHash);
      RSA_meth_set_priv_dec(m, PrivateDecrypt);
    }
    return m;
  });
  return made && SetModuleBasics(e, kCapiId, "RSA keys of cryptographic providers", Control) &&
         ENGINE_set_destroy_function(e, Destroy) && ENGINE_set_cmd_defns(e, kCommands) &&
         ENGINE_set_load_privkey_function(e, LoadPrivateKey);
}

}  // namespace
}  // namespace keymodules

// Exports v_check and bind_engine so OpenSSL's dynamic engine loader can load the module.
ORVA_KEY_MODULE_ENTRY_POINTS(keymodules::Bind)
