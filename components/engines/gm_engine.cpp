// gmEngine: the key module for SM2 keys on SKF devices. Private keys it
// hands out are EC keys on the SM2 curve whose signing runs
// SKF_ECCSignData on the key (over the digest e the caller made from Z and
// the message); SM2 decryption runs SKF_ECCDecrypt with the container's
// encryption key (command kCmdSm2Decrypt). It also offers its own SHA-1.
#include <openssl/ec.h>
#include <openssl/engine.h>
#include <openssl/x509.h>

#include <cstring>
#include <map>
#include <string>

#include "components/engines/contract.h"
#include "components/engines/engine_common.h"
#include "components/engines/gm_session.h"
#include "components/engines/sha1.h"
#include "control/cms/certificate_text.h"

namespace keymodules {
namespace {

struct GmState {
  std::string pin;
  std::string application;
  int encryptMode = 0;
  int decryptMode = 0;
  GmSession session;
  // Keys handed out in this session, by key identifier: calls that come
  // back with the same PIN and device take them again.
  std::map<std::string, EVP_PKEY*> keys;

  void Reset() {
    for (auto& [id, key] : keys) EVP_PKEY_free(key);
    keys.clear();
    session.Close();
  }
};
// Never destroyed: the control finishes the module at exit (which resets
// it), and that may come after this library's own static destructors.
GmState& State() {
  static GmState& state = *new GmState();
  return state;
}

int g_containerIndex = -1;
SharedKeyMethod<EC_KEY_METHOD, EC_KEY_METHOD_free> g_method;

const std::string* ContainerOf(const EC_KEY* key) {
  return static_cast<const std::string*>(EC_KEY_get_ex_data(key, g_containerIndex));
}

// Called by OpenSSL when an EC_KEY with a container string attached is freed, so each string made
// in MakePrivateKey lives exactly as long as its key.
void FreeContainer(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<std::string*>(ptr);
}

// The device signs the 32-byte digest as given, so lengths other than 32 are refused before the
// device is reached; the kinv and r precomputation inputs are ignored. Only the 32 bytes starting
// at offset 32 of the blob's r and s fields are read as the signature values.
ECDSA_SIG* SignSig(const unsigned char* digest, int length, const BIGNUM*, const BIGNUM*,
                   EC_KEY* key) {
  const std::string* container = ContainerOf(key);
  if (!container || length != 32) return nullptr;
  ECCSIGNATUREBLOB blob;
  std::memset(&blob, 0, sizeof(blob));
  if (State().session.Sign(*container, digest, static_cast<size_t>(length), blob) != SAR_OK)
    return nullptr;
  ECDSA_SIG* sig = ECDSA_SIG_new();
  BIGNUM* r = BN_bin2bn(blob.r + 32, 32, nullptr);
  BIGNUM* s = BN_bin2bn(blob.s + 32, 32, nullptr);
  // On any failure both numbers and the signature are freed here, because ECDSA_SIG_set0 takes
  // ownership of r and s only when it succeeds.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig, r, s) != 1) {
    BN_free(r);
    BN_free(s);
    ECDSA_SIG_free(sig);
    return nullptr;
  }
  return sig;
}

// Produces the DER signature that ECDSA_sign-style callers expect by running SignSig and encoding
// its result into out; i2d advances a copy of the pointer so out itself stays at the buffer start.
int Sign(int, const unsigned char* digest, int length, unsigned char* out, unsigned int* outLength,
         const BIGNUM* kinv, const BIGNUM* r, EC_KEY* key) {
  ECDSA_SIG* sig = SignSig(digest, length, kinv, r, key);
  if (!sig) return 0;
  unsigned char* p = out;
  int n = i2d_ECDSA_SIG(sig, &p);
  ECDSA_SIG_free(sig);
  if (n <= 0) return 0;
  *outLength = static_cast<unsigned int>(n);
  return 1;
}

// Builds a key OpenSSL can use whose public half comes from the certificate FindContainer returns
// (the signing one when it matches) and whose signing goes to the device through g_method, with
// the container name stored as ex_data for SignSig and Decrypt to find.
EVP_PKEY* MakePrivateKey(GmState& state, const char* key_id) {
  std::string container;
  std::vector<uint8_t> der;
  if (!state.session.FindContainer(key_id, container, der)) return nullptr;
  cms::Certificate cert = cms::ParseCertificateDer(der);
  EVP_PKEY* pub = cert ? X509_get0_pubkey(cert.get()) : nullptr;
  // Receives the encoded public point read from the certificate; the call fails rather than
  // truncating if the point does not fit.
  unsigned char point[200];
  size_t pointLength = 0;
  if (!pub || EVP_PKEY_get_octet_string_param(pub, "pub", point, sizeof(point), &pointLength) != 1)
    return nullptr;
  EC_KEY* ec = EC_KEY_new_by_curve_name(NID_sm2);
  EC_POINT* q = ec ? EC_POINT_new(EC_KEY_get0_group(ec)) : nullptr;
  EVP_PKEY* key = EVP_PKEY_new();
  bool ok = ec && q && key &&
            EC_POINT_oct2point(EC_KEY_get0_group(ec), q, point, pointLength, nullptr) == 1 &&
            EC_KEY_set_public_key(ec, q) == 1 && EC_KEY_set_method(ec, g_method.Get()) == 1 &&
            EC_KEY_set_ex_data(ec, g_containerIndex, new std::string(container)) == 1 &&
            EVP_PKEY_assign_EC_KEY(key, ec) == 1;
  // EC_KEY_set_public_key keeps its own copy of the point, so q is freed on both success and
  // failure.
  EC_POINT_free(q);
  if (!ok) {
    EC_KEY_free(ec);
    EVP_PKEY_free(key);
    return nullptr;
  }
  return key;
}

// Opens the session on first use with the current device and PIN, then reuses the key kept for
// this identifier. The caller gets its own reference through the up_ref, while the map keeps
// another that Reset releases.
EVP_PKEY* LoadPrivateKey(ENGINE*, const char* key_id, UI_METHOD*, void*) {
  GmState& state = State();
  if (!key_id || !state.session.Open(state.application, state.pin)) return nullptr;
  auto kept = state.keys.find(key_id);
  if (kept == state.keys.end()) {
    EVP_PKEY* key = MakePrivateKey(state, key_id);
    if (!key) return nullptr;
    kept = state.keys.emplace(key_id, key).first;
  }
  return EVP_PKEY_up_ref(kept->second) == 1 ? kept->second : nullptr;
}

// Rebuilds the device's cipher blob from a DER SM2 ciphertext and runs the device decryption on
// the key's container. skfResult carries the device's code back to the caller even on failure.
bool Decrypt(Sm2DecryptRequest* request) {
  if (!request || !request->privateKey || !request->in || !request->out) return false;
  const EC_KEY* ec = EVP_PKEY_get0_EC_KEY(static_cast<EVP_PKEY*>(request->privateKey));
  const std::string* container = ec ? ContainerOf(ec) : nullptr;
  if (!container) return false;
  // SM2Cipher ::= SEQUENCE { x INTEGER, y INTEGER, hash OCTET STRING, cipher OCTET STRING }
  const unsigned char* p = request->in;
  STACK_OF(ASN1_TYPE)* parts = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(request->inLength));
  // Exactly four elements are required, and their types and a 32-byte hash are checked before any
  // field is read.
  bool ok = parts && sk_ASN1_TYPE_num(parts) == 4;
  std::vector<uint8_t> blob;
  if (ok) {
    ASN1_TYPE* x = sk_ASN1_TYPE_value(parts, 0);
    ASN1_TYPE* y = sk_ASN1_TYPE_value(parts, 1);
    ASN1_TYPE* hash = sk_ASN1_TYPE_value(parts, 2);
    ASN1_TYPE* cipher = sk_ASN1_TYPE_value(parts, 3);
    ok = x->type == V_ASN1_INTEGER && y->type == V_ASN1_INTEGER &&
         hash->type == V_ASN1_OCTET_STRING && cipher->type == V_ASN1_OCTET_STRING &&
         ASN1_STRING_length(hash->value.octet_string) == 32 &&
         ASN1_STRING_length(cipher->value.octet_string) > 0;
    if (ok) {
      int cipherLength = ASN1_STRING_length(cipher->value.octet_string);
      blob.assign(sizeof(ECCCIPHERBLOB) + static_cast<size_t>(cipherLength), 0);
      auto* c = reinterpret_cast<ECCCIPHERBLOB*>(blob.data());
      BIGNUM* bx = ASN1_INTEGER_to_BN(x->value.integer, nullptr);
      BIGNUM* by = ASN1_INTEGER_to_BN(y->value.integer, nullptr);
      // Each coordinate is written left-padded to 32 bytes at offset 32 of its field, the same
      // layout SignSig reads. A coordinate longer than 32 bytes makes the padding call fail.
      ok = bx && by && BN_bn2binpad(bx, c->XCoordinate + 32, 32) == 32 &&
           BN_bn2binpad(by, c->YCoordinate + 32, 32) == 32;
      BN_free(bx);
      BN_free(by);
      std::memcpy(c->HASH, ASN1_STRING_get0_data(hash->value.octet_string), 32);
      c->CipherLen = static_cast<ULONG>(cipherLength);
      std::memcpy(c->Cipher, ASN1_STRING_get0_data(cipher->value.octet_string),
                  static_cast<size_t>(cipherLength));
    }
  }
  // The parsed sequence is freed on every path, because the blob already holds copies of
  // everything it needs.
  sk_ASN1_TYPE_pop_free(parts, ASN1_TYPE_free);
  if (!ok) return false;
  unsigned long length = request->inLength;
  unsigned long rc = State().session.Decrypt(
      *container, reinterpret_cast<const ECCCIPHERBLOB*>(blob.data()), request->out, &length);
  request->skfResult = rc;
  if (rc != SAR_OK) return false;
  request->outLength = length;
  return true;
}

const ENGINE_CMD_DEFN kCommands[] = {
    {ENGINE_CMD_BASE + 10, kApplicationCommand, "SKF device to use", ENGINE_CMD_FLAG_STRING},
    {0, nullptr, nullptr, 0}};

// Both the PIN and device commands reset state when the value changes, so kept keys and the open
// session never mix credentials. Resending the same value keeps everything.
int Control(ENGINE*, int cmd, long i, void* p, void (*)(void)) {
  GmState& state = State();
  const char* text = static_cast<const char*>(p);
  switch (cmd) {
    case kCmdPin:
      // Another PIN opens a new session; the same one keeps the session.
      if (state.pin != (text ? text : "")) state.Reset();
      state.pin = text ? text : "";
      return 1;
    case kCmdEncryptMode:
      // A text argument counts as on only when it starts with '1', so "1" gives 1 and "0" or "yes"
      // gives 0; without text, the numeric argument is used as is.
      state.encryptMode = text ? (text[0] == '1') : static_cast<int>(i);
      return 1;
    case kCmdDecryptMode:
      state.decryptMode = text ? (text[0] == '1') : static_cast<int>(i);
      return 1;
    case ENGINE_CMD_BASE + 10:
      if (state.application != (text ? text : "")) state.Reset();
      state.application = text ? text : "";
      return 1;
    case kCmdSm2Decrypt:
      return Decrypt(static_cast<Sm2DecryptRequest*>(p)) ? 1 : 0;
    default:
      return 0;
  }
}

// When OpenSSL asks for the list (a null digest), the NID array is returned with its count of 1.
// Otherwise only SHA-1 is served, and it counts as served only if OwnSha1 could build the method.
int Digests(ENGINE*, const EVP_MD** digest, const int** nids, int nid) {
  static const int kNids[] = {NID_sha1};
  if (!digest) {
    *nids = kNids;
    return 1;
  }
  if (nid == NID_sha1) {
    *digest = OwnSha1();
    return *digest != nullptr;
  }
  *digest = nullptr;
  return 0;
}

// Releases every kept key and closes the device session, so the next key load opens the device and
// verifies the PIN again.
int Finish(ENGINE*) {
  State().Reset();
  return 1;
}

int Destroy(ENGINE*) {
  return g_method.Destroyed();
}

int Bind(ENGINE* e, const char* id) {
  if (!BindsModule(id, kGmEngineId)) return 0;
  // The ex_data slot is allocated once per process and shared by every later bind, and its free
  // callback is FreeContainer.
  if (g_containerIndex < 0)
    g_containerIndex = EC_KEY_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeContainer);
  // The method copies OpenSSL's default EC behaviour and replaces only signing. Verification is
  // copied back from the default, so checking a signature stays in software while signing goes to
  // the device.
  bool made = g_method.Bind([] {
    EC_KEY_METHOD* m = EC_KEY_METHOD_new(EC_KEY_OpenSSL());
    if (m) {
      int (*verify)(int, const unsigned char*, int, const unsigned char*, int, EC_KEY*) = nullptr;
      int (*verifySig)(const unsigned char*, int, const ECDSA_SIG*, EC_KEY*) = nullptr;
      EC_KEY_METHOD_get_verify(EC_KEY_OpenSSL(), &verify, &verifySig);
      EC_KEY_METHOD_set_sign(m, Sign, nullptr, SignSig);
      EC_KEY_METHOD_set_verify(m, verify, verifySig);
    }
    return m;
  });
  // Every setter must succeed for the bind to count; the chain stops at the first failure.
  return made && SetModuleBasics(e, kGmEngineId, "SM2 keys on SKF devices", Control) &&
         ENGINE_set_destroy_function(e, Destroy) && ENGINE_set_cmd_defns(e, kCommands) &&
         ENGINE_set_finish_function(e, Finish) &&
         ENGINE_set_load_privkey_function(e, LoadPrivateKey) && ENGINE_set_digests(e, Digests);
}

}  // namespace
}  // namespace keymodules

ORVA_KEY_MODULE_ENTRY_POINTS(keymodules::Bind)
