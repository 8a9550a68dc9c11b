// Hex, random and comparison helpers shared by the simulators' code.
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "sim/crypto/gm_crypto.h"

namespace simcrypto {

std::string ToHex(const uint8_t* data, size_t len, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (size_t i = 0; i < len; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 15]);
  }
  return out;
}

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool FromHex(std::string_view hex, Bytes& out) {
  if (hex.size() % 2) return false;
  Bytes result(hex.size() / 2);
  for (size_t i = 0; i < result.size(); ++i) {
    int hi = HexValue(hex[2 * i]), lo = HexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    result[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  out.swap(result);
  return true;
}

bool RandomBytes(uint8_t* out, size_t len) {
  return len == 0 || RAND_bytes(out, static_cast<int>(len)) == 1;
}

bool SameBytes(const Bytes& a, const Bytes& b) {
  return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

Bytes Sm3(const uint8_t* data, size_t len) {
  Bytes out(32);
  unsigned int n = 0;
  if (EVP_Digest(data, len, out.data(), &n, EVP_sm3(), nullptr) != 1 || n != 32) return {};
  return out;
}

Bytes PrivateKeyDer(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  int n = i2d_PrivateKey(key, &der);
  if (n <= 0) return {};
  Bytes out(der, der + n);
  OPENSSL_clear_free(der, static_cast<size_t>(n));
  return out;
}

PKey PrivateKeyFromDer(const Bytes& der) {
  const unsigned char* p = der.data();
  return PKey(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
}

}  // namespace simcrypto
