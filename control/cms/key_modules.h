// Loading the key modules (OpenSSL engines) pkcs11_rsa_key, capi and
// gmEngine from the system folder through OpenSSL's dynamic engine loader.
#pragma once

#include <openssl/engine.h>

#include <string>

namespace cms {

enum class KeyModule { kPkcs11RsaKey, kCapi, kGmEngine };

const char* KeyModuleId(KeyModule module);

// The engine, initialised; null with `error` set to the module's load or
// initialisation message. `application`: gmEngine's device. A module stays
// initialised for the process, with the sessions and keys it keeps, until
// ReleaseKeyModules; the caller does not finish it.
ENGINE* LoadKeyModule(KeyModule module, const std::string& application, std::string& error);
// Finishes every initialised module (their sessions close); the next
// LoadKeyModule initialises it again.
void ReleaseKeyModules();

}  // namespace cms
