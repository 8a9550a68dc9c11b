// pkcs11_rsa_key: the key module for RSA keys behind any PKCS#11 library of
// "P11_SKF.ini", built on libp11. The first library with a token serves;
// the client-certificate request hands out the certificate of the kind asked
// for and, once the PIN was given, the private key libp11 makes of its
// token object.
#include <libp11.h>
#include <openssl/engine.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>

#include "components/engines/contract.h"
#include "components/engines/engine_common.h"
#include "control/cms/device_config.h"
#include "platform/library.h"

namespace keymodules {
namespace {

struct P11State {
  std::string pin;
  bool readCertificateOnly = false;
  PKCS11_CTX* ctx = nullptr;
  PKCS11_SLOT* slots = nullptr;
  unsigned int slotCount = 0;
  PKCS11_SLOT* slot = nullptr;
  bool loggedIn = false;
  // The certificate and key of each kind (1, 2) found in this session:
  // later requests with the same PIN take them again.
  X509* certs[3] = {};
  EVP_PKEY* keys[3] = {};

  void Forget() {
    for (int i = 0; i < 3; ++i) {
      X509_free(certs[i]);
      EVP_PKEY_free(keys[i]);
      certs[i] = nullptr;
      keys[i] = nullptr;
    }
  }

  void Close() {
    Forget();
    if (ctx && slots) PKCS11_release_all_slots(ctx, slots, slotCount);
    slots = nullptr;
    slotCount = 0;
    slot = nullptr;
    loggedIn = false;
    if (ctx) {
      PKCS11_CTX_unload(ctx);
      PKCS11_CTX_free(ctx);
    }
    ctx = nullptr;
  }

  // The first library of the list whose token is present.
  bool Open() {
    if (slot) return true;
    cms::LibraryList list = cms::ReadLibraryList(cms::kP11SkfIni);
    for (const std::string& path : list.libraries) {
      std::string host = platform::library::Locate(path);
      if (host.empty()) continue;
      ctx = PKCS11_CTX_new();
      if (!ctx) return false;
      if (PKCS11_CTX_load(ctx, host.c_str()) == 0 &&
          PKCS11_enumerate_slots(ctx, &slots, &slotCount) == 0) {
        slot = PKCS11_find_token(ctx, slots, slotCount);
        if (slot && slot->token) return true;
      }
      Close();
    }
    return false;
  }
};
P11State& State() {
  static P11State state;
  return state;
}

// Hands out what `state` keeps for `kind` (a key only when asked for).
int HandOut(P11State& state, int kind, bool withKey, X509** pcert, EVP_PKEY** pkey) {
  X509* x = state.certs[kind];
  EVP_PKEY* key = withKey ? state.keys[kind] : nullptr;
  if (!x || (withKey && !key)) return 0;
  if ((pcert && X509_up_ref(x) != 1) || (pkey && key && EVP_PKEY_up_ref(key) != 1)) return 0;
  if (pcert) *pcert = x;
  if (pkey) *pkey = key;
  return 1;
}

int ClientCertificate(ENGINE*, SSL*, STACK_OF(X509_NAME)*, X509** pcert, EVP_PKEY** pkey,
                      STACK_OF(X509)**, UI_METHOD*, void* data) {
  P11State& state = State();
  int kind = data ? *static_cast<int*>(data) : kKindSigning;
  if (kind != kKindSigning) kind = 1;
  if (pcert) *pcert = nullptr;
  if (pkey) *pkey = nullptr;
  bool readOnly = state.readCertificateOnly;
  state.readCertificateOnly = false;
  if (!state.Open()) return 0;
  if (!readOnly && !state.loggedIn) {
    state.Forget();
    if (state.pin.empty() || PKCS11_open_session(state.slot, 1) != 0 ||
        PKCS11_login(state.slot, 0, state.pin.c_str()) != 0)
      return 0;
    state.loggedIn = true;
  }
  if (HandOut(state, kind, !readOnly, pcert, pkey)) return 1;
  PKCS11_CERT* certs = nullptr;
  unsigned int count = 0;
  if (PKCS11_enumerate_certs(state.slot->token, &certs, &count) != 0) return 0;
  for (unsigned int i = 0; i < count; ++i) {
    X509* x = certs[i].x509;
    if (!x || !FitsKind(x, kind)) continue;
    EVP_PKEY* key = nullptr;
    if (!readOnly) {
      PKCS11_KEY* k = PKCS11_find_key(&certs[i]);
      key = k ? PKCS11_get_private_key(k) : nullptr;
      if (!key) continue;
    }
    if (!X509_up_ref(x)) {
      EVP_PKEY_free(key);
      return 0;
    }
    X509_free(state.certs[kind]);
    state.certs[kind] = x;
    if (key) {
      EVP_PKEY_free(state.keys[kind]);
      state.keys[kind] = key;
    }
    return HandOut(state, kind, !readOnly, pcert, pkey);
  }
  return 0;
}

int Control(ENGINE*, int cmd, long, void* p, void (*)(void)) {
  P11State& state = State();
  const char* text = static_cast<const char*>(p);
  switch (cmd) {
    case kCmdPin:
      // Another PIN logs in afresh at the next request.
      if (state.pin != (text ? text : "")) {
        state.loggedIn = false;
        state.Forget();
      }
      state.pin = text ? text : "";
      return 1;
    case kCmdReadCert:
      state.readCertificateOnly = text && std::strcmp(text, "READCERT") == 0;
      return 1;
    case kCmdEncryptMode:
    case kCmdDecryptMode:
      return 1;
    default:
      return 0;
  }
}

int Finish(ENGINE*) {
  State().Close();
  return 1;
}

int Bind(ENGINE* e, const char* id) {
  if (!BindsModule(id, kPkcs11RsaKeyId)) return 0;
  return SetModuleBasics(e, kPkcs11RsaKeyId, "RSA keys behind PKCS#11", Control) &&
         ENGINE_set_finish_function(e, Finish) &&
         ENGINE_set_load_ssl_client_cert_function(e, ClientCertificate);
}

}  // namespace
}  // namespace keymodules

ORVA_KEY_MODULE_ENTRY_POINTS(keymodules::Bind)
