/*
 * Shared helpers for every key module. SetModuleBasics gives each engine its id, name, control
 * function and the same public-key loader, which parses a PEM certificate passed as key_id and
 * returns its public key. BindsModule decides whether a bind request names a module, and FitsKind
 * checks key usage for certificate selection.
 */
#include "components/engines/engine_common.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstring>

#include "components/engines/contract.h"

namespace keymodules {

EVP_PKEY* LoadPublicKeyOfCertificate(ENGINE*, const char* key_id, UI_METHOD*, void*) {
  if (!key_id) return nullptr;
  BIO* bio = BIO_new_mem_buf(key_id, static_cast<int>(std::strlen(key_id)));
  X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  EVP_PKEY* key = cert ? X509_get_pubkey(cert) : nullptr;
  X509_free(cert);
  return key;
}

bool BindsModule(const char* id, const char* moduleId) {
  // A null id, as when the dynamic loader binds without a name, accepts any module.
  return !id || std::strcmp(id, moduleId) == 0;
}

bool SetModuleBasics(ENGINE* e, const char* id, const char* name, ENGINE_CTRL_FUNC_PTR control) {
  return ENGINE_set_id(e, id) && ENGINE_set_name(e, name) && ENGINE_set_ctrl_function(e, control) &&
         ENGINE_set_load_pubkey_function(e, LoadPublicKeyOfCertificate);
}

bool FitsKind(X509* cert, int kind) {
  uint32_t usage = X509_get_key_usage(cert);
  if (usage == UINT32_MAX) return true;
  if (kind == kKindSigning) return (usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)) != 0;
  return (usage & (KU_KEY_ENCIPHERMENT | KU_DATA_ENCIPHERMENT)) != 0;
}

}  // namespace keymodules
