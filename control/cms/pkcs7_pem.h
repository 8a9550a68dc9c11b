// The PEM armour of every PKCS#7 structure the engine writes and reads
// ("-----BEGIN PKCS7-----").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cms {

std::string Pkcs7Pem(const std::vector<uint8_t>& der);
// The DER inside PKCS7 armour; false for text without it or with a body
// that is not Base64.
bool Pkcs7Der(const std::string& pem, std::vector<uint8_t>& der);

}  // namespace cms
