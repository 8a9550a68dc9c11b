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

  void Close() {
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

int ClientCertificate(ENGINE*, SSL*, STACK_OF(X509_NAME)*, X509** pcert, EVP_PKEY** pkey,
                      STACK_OF(X509)**, UI_METHOD*, void* data) {
  P11State& state = State();
  int kind = data ? *static_cast<int*>(data) : kKindSigning;
  if (pcert) *pcert = nullptr;
  if (pkey) *pkey = nullptr;
  bool readOnly = state.readCertificateOnly;
  state.readCertificateOnly = false;
  if (!state.Open()) return 0;
  if (!readOnly && !state.loggedIn) {
    if (state.pin.empty() || PKCS11_open_session(state.slot, 1) != 0 ||
        PKCS11_login(state.slot, 0, state.pin.c_str()) != 0)
      return 0;
    state.loggedIn = true;
  }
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
    if (pcert) *pcert = x;
    else X509_free(x);
    if (pkey) *pkey = key;
    else EVP_PKEY_free(key);
    return 1;
  }
  return 0;
}

int Control(ENGINE*, int cmd, long, void* p, void (*)(void)) {
  P11State& state = State();
  const char* text = static_cast<const char*>(p);
  switch (cmd) {
    case kCmdPin:
      // Another PIN logs in afresh at the next request.
      if (state.pin != (text ? text : "")) state.loggedIn = false;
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
  if (id && std::strcmp(id, kPkcs11RsaKeyId) != 0) return 0;
  return ENGINE_set_id(e, kPkcs11RsaKeyId) && ENGINE_set_name(e, "RSA keys behind PKCS#11") &&
         ENGINE_set_ctrl_function(e, Control) && ENGINE_set_finish_function(e, Finish) &&
         ENGINE_set_load_ssl_client_cert_function(e, ClientCertificate) &&
         ENGINE_set_load_pubkey_function(e, LoadPublicKeyOfCertificate);
}

}  // namespace
}  // namespace keymodules

extern "C" {
__attribute__((visibility("default"))) OPENSSL_EXPORT unsigned long v_check(unsigned long v);
__attribute__((visibility("default"))) OPENSSL_EXPORT int bind_engine(ENGINE* e, const char* id,
                                                                     const dynamic_fns* fns);
}
IMPLEMENT_DYNAMIC_CHECK_FN()
IMPLEMENT_DYNAMIC_BIND_FN(keymodules::Bind)
