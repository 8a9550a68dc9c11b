// The SM2 pieces the message syntax needs on top of OpenSSL: the signer's
// digest Z, SM3, keys of the SM2 type, and signing and verifying a digest e
// with a key that OpenSSL holds.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cms::sm2 {

using Bytes = std::vector<uint8_t>;

Bytes Sm3(const uint8_t* data, size_t size);
inline Bytes Sm3(const Bytes& data) { return Sm3(data.data(), data.size()); }

// Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA) for a public key on
// the SM2 curve; false for any other key.
bool UserDigest(EVP_PKEY* key, const std::string& id, Bytes& z);
// e = SM3(Z || message) with the default identity.
bool MessageDigest(EVP_PKEY* key, const uint8_t* message, size_t size, Bytes& e);

// The same public key as a key of OpenSSL's SM2 type (a certificate's key
// may come back as a plain EC key on the SM2 curve). Null when it is no key
// on the SM2 curve. The caller frees it.
EVP_PKEY* AsSm2PublicKey(EVP_PKEY* key);

// Verifies a DER SM2 signature (SEQUENCE of r and s) over a digest e.
bool VerifyDigest(EVP_PKEY* publicKey, const Bytes& e, const Bytes& signatureDer);

}  // namespace cms::sm2
