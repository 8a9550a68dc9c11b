// What one soft UKey holds. The record is kept whole in the key's folder and
// replaced whole on every change (key_store.h); the SKF library, the `ukey`
// tool and any later PKCS#11 or CSP face all read the same containers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/crypto/gm_crypto.h"

namespace ukey::store {

using simcrypto::Bytes;

// A PIN is kept as SM3(salt || PIN), never in clear.
struct Pin {
  Bytes salt;
  Bytes hash;
  uint32_t maxRetries = 10;
  uint32_t remaining = 10;
  bool isDefault = true;  // still the PIN the key was made with

  void Set(const std::string& pin, bool asDefault);
  bool Matches(const std::string& pin) const;
  bool Locked() const { return remaining == 0; }
};

enum class ContainerType : uint32_t { kEmpty = 0, kRsa = 1, kEcc = 2 };

// One key pair of a container. ECC: `priv` is the 32-byte scalar, `pub` the
// 64 bytes X || Y. RSA: `priv` is the PKCS#8 DER, `pub` the modulus, `bits`
// its length.
struct KeyPair {
  Bytes priv;
  Bytes pub;
  uint32_t bits = 0;
  bool Present() const { return !pub.empty(); }
};

// The record form of `key` as a pair of a container of `type` (kEcc or
// kRsa); false when the key is not of that kind.
bool PairOfKey(EVP_PKEY* key, ContainerType type, KeyPair& out);

struct Container {
  std::string name;
  ContainerType type = ContainerType::kEmpty;
  KeyPair sign;
  KeyPair enc;
  Bytes signCert;  // DER
  Bytes encCert;   // DER
};

struct File {
  std::string name;
  uint32_t size = 0;  // the size reserved by SKF_CreateFile
  uint32_t readRights = 0xFF;
  uint32_t writeRights = 0xFF;
  Bytes data;  // always `size` bytes
};

struct Application {
  std::string name;
  Pin admin;
  Pin user;
  uint32_t createFileRights = 0xFF;
  std::vector<Container> containers;
  std::vector<File> files;

  Container* FindContainer(const std::string& n);
  File* FindFile(const std::string& n);
};

struct Key {
  uint64_t generation = 0;  // counts the saves; lets readers keep caches
  int32_t typeCode = 0;     // the key type code, e.g. 2603
  std::string deviceName;
  std::string serial;
  std::string label;
  std::string manufacturer;
  std::string issuer;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  bool present = false;
  uint32_t insertions = 0;  // plug count; handles of an earlier insertion are dead
  Bytes devAuthKey;         // 16 bytes
  uint32_t totalSpace = 0;
  std::vector<Application> apps;

  Application* FindApp(const std::string& n);
  const Application* FindApp(const std::string& n) const;
  // Bytes in use: files at their reserved size, certificates and key pairs.
  uint32_t UsedSpace() const;
  uint32_t FreeSpace() const { return totalSpace > UsedSpace() ? totalSpace - UsedSpace() : 0; }
};

// Names on the key are 1 to 32 bytes of printable text (the SKF name fields).
bool ValidName(const std::string& n);

}  // namespace ukey::store
