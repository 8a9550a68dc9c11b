#include "assistant/keys/plain_key_transport_key.h"

#include <openssl/evp.h>

#include <cstring>

std::array<unsigned char, 16> PlainKeyTransportKey() {
  // The first 16 bytes of the SM3 digest of an agreed phrase.
  static const char kPhrase[] = "Orva plain key pair transport key";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  std::array<unsigned char, 16> key{};
  if (EVP_Digest(kPhrase, sizeof kPhrase - 1, digest, &size, EVP_sm3(), nullptr) == 1 &&
      size >= key.size())
    std::memcpy(key.data(), digest, key.size());
  return key;
}
