// What the three key modules share: their engines' identity and public-key
// loader (the key of a certificate given as PEM text), the key method all
// their engines share, the certificate kinds, and the entry points of
// OpenSSL's dynamic engine loader.
#pragma once

#include <openssl/engine.h>
#include <openssl/x509.h>

namespace keymodules {

// For a module's bind function: whether `id` (null: any) names the module.
bool BindsModule(const char* id, const char* moduleId);
// The engine's identifier, name, control function, and the public-key
// loader of every module.
bool SetModuleBasics(ENGINE* e, const char* id, const char* name, ENGINE_CTRL_FUNC_PTR control);

// The key method (RSA_METHOD, EC_KEY_METHOD) every bound engine of a module
// shares: made at the first bind, freed when the last engine bound is
// destroyed.
template <typename Method, void (*FreeMethod)(Method*)>
class SharedKeyMethod {
 public:
  Method* Get() const { return method_; }
  // At a bind: `make` gives the method the first time; false when it fails.
  template <typename Make>
  bool Bind(Make make) {
    if (!method_) method_ = make();
    if (!method_) return false;
    ++bound_;
    return true;
  }
  // At an engine's destroy.
  int Destroyed() {
    if (bound_ > 0 && --bound_ == 0) {
      FreeMethod(method_);
      method_ = nullptr;
    }
    return 1;
  }

 private:
  Method* method_ = nullptr;
  int bound_ = 0;
};

// ENGINE_set_load_pubkey_function: `key_id` is the certificate's PEM text.
EVP_PKEY* LoadPublicKeyOfCertificate(ENGINE* e, const char* key_id, UI_METHOD* ui, void* data);

// Whether a certificate fits a kind by its key usage: signing wants digital
// signature or non-repudiation, encryption key or data encipherment; a
// certificate without the extension fits both.
bool FitsKind(X509* cert, int kind);

}  // namespace keymodules

// The two functions OpenSSL's dynamic engine loader looks up in a module,
// the second binding engines with `bind`.
#define ORVA_KEY_MODULE_ENTRY_POINTS(bind)                                                  \
  extern "C" {                                                                              \
  __attribute__((visibility("default"))) OPENSSL_EXPORT unsigned long v_check(unsigned long v); \
  __attribute__((visibility("default"))) OPENSSL_EXPORT int bind_engine(                    \
      ENGINE* e, const char* id, const dynamic_fns* fns);                                   \
  }                                                                                         \
  IMPLEMENT_DYNAMIC_CHECK_FN()                                                              \
  IMPLEMENT_DYNAMIC_BIND_FN(bind)
