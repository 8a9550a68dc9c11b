// ImportKmKeyPair: writes a new signing certificate, the encryption key pair
// the key management centre enveloped for the key's signing key (a 388-byte
// ENVELOPEDKEYBLOB) and the encryption certificate into the key's first
// container.
#pragma once

#include <string>

#include "assistant/keys/skf_key.h"

inline constexpr size_t kEnvelopedKeyPairSize = 388;
inline constexpr int kImportBadKeyPair = -1;  // length, version or Base64

// On an initialised session (the device named). 0, -1 or the SKF code, the
// words in the session's message. What was written before a failure stays.
int ImportKmKeyPair(CSkfKey& key, const std::string& signCert, const std::string& keyPair,
                    const std::string& encCert);
