// Loading the key modules (OpenSSL engines) pkcs11_rsa_key, capi and
// gmEngine from the system folder through OpenSSL's dynamic engine loader.
#pragma once

#include <openssl/engine.h>

#include <string>

namespace cms {

enum class KeyModule { kPkcs11RsaKey, kCapi, kGmEngine };

const char* KeyModuleId(KeyModule module);

// The engine, initialised (a functional reference the caller ends with
// ENGINE_finish and ENGINE_free); null with `error` set to the module's
// load or initialisation message. `application`: gmEngine's device.
ENGINE* LoadKeyModule(KeyModule module, const std::string& application, std::string& error);

}  // namespace cms
