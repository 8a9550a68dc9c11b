// ImportPlainKeyPair: writes a new signing certificate, an encryption key
// pair that arrived in the clear (ECCPUBLICKEYBLOB then ECCPRIVATEKEYBLOB)
// and the encryption certificate into the key's first container. The
// assistant envelopes the pair for the key itself: the private key under the
// plain key transport key, that key encrypted by the key to its own signing
// public key.
#pragma once

#include <string>

#include "assistant/keys/skf_key.h"

// Bytes of a plain key pair blob the import reads.
inline constexpr size_t kPlainKeyPairSize = 200;

// On an initialised session (the device named). 0, -1 or the SKF code, the
// words in the session's message. What was written before a failure stays.
int ImportPlainKeyPair(CSkfKey& key, const std::string& signCert, const std::string& keyPair,
                       const std::string& encCert);
