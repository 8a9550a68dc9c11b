// What the two SKF imports of an encryption key pair share: the opening of
// the key (device, first application, PIN, first container), the reading of
// certificate texts and the enveloped key pair record they hand the key.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "assistant/keys/skf_key.h"

// A certificate text as the imports read it: the Base64 between the PEM
// markers (the one character after BEGIN skipped) or the whole text.
std::optional<std::vector<unsigned char>> CertificateTextBytes(const std::string& text);

// Connects the kept device, opens its first application, logs in with the
// default user PIN and opens the first container. 0 or the code; `km`
// chooses the words and the container list line of the KM import.
int OpenForImport(CSkfKey& key, bool km);

// SKF_ImportCertificate of a DER certificate, signing or encryption.
ULONG ImportCertificateBytes(CSkfKey& key, bool sign, std::vector<unsigned char>& der);

// An ENVELOPEDKEYBLOB with a 16-byte cipher, as handed to
// SKF_ImportECCKeyPair (the structure declares one cipher byte).
struct EnvelopedKeyPair {
  ENVELOPEDKEYBLOB blob;
  unsigned char moreCipher[15];
};
static_assert(sizeof(EnvelopedKeyPair) == 388);
