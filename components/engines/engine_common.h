// What the three key modules share: their engines' public-key loader (the
// key of a certificate given as PEM text) and the certificate kinds.
#pragma once

#include <openssl/engine.h>
#include <openssl/x509.h>

namespace keymodules {

// ENGINE_set_load_pubkey_function: `key_id` is the certificate's PEM text.
EVP_PKEY* LoadPublicKeyOfCertificate(ENGINE* e, const char* key_id, UI_METHOD* ui, void* data);

// Whether a certificate fits a kind by its key usage: signing wants digital
// signature or non-repudiation, encryption key or data encipherment; a
// certificate without the extension fits both.
bool FitsKind(X509* cert, int kind);

}  // namespace keymodules
