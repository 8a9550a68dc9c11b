// The seal store as it lies in a file of the key's application: two slots,
// each a whole versioned store with a generation and a SHA-256 digest, so
// that a commit writes the slot not in use in one write and a key pulled
// mid-write keeps the other. README.md beside this file gives the bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sealstore {

using Bytes = std::vector<unsigned char>;

inline constexpr const char* kSlotFiles[2] = {"ORVASEAL.0", "ORVASEAL.1"};
inline constexpr uint16_t kFormatVersion = 1;
inline constexpr size_t kHeaderSize = 24;
inline constexpr size_t kDigestSize = 32;
// Bounds of what is read: anything larger is taken as damage, not data.
inline constexpr size_t kMaxSlotBytes = 1u << 20;
inline constexpr uint32_t kMaxSeals = 1000;
inline constexpr size_t kMaxTextBytes = 1024;
inline constexpr size_t kMaxImageBytes = 512u * 1024;
// Slot files grow in these steps, so a slightly larger store fits again.
inline constexpr size_t kSlotGrain = 4096;

struct Seal {
  uint32_t handle = 0;  // 0 to 0x7FFFFFFF
  uint32_t kind = 0;
  uint32_t widthCentiMm = 0;
  uint32_t heightCentiMm = 0;
  std::string name;
  std::string number;
  std::string unit;
  Bytes image;  // PNG
};

struct Store {
  uint32_t generation = 0;
  std::vector<Seal> seals;
};

// One seal alone (the component's result texts carry it Base64-encoded).
Bytes EncodeSeal(const Seal& seal);
std::optional<Seal> DecodeSeal(const Bytes& bytes);

// A whole slot: header, seals, digest. Decoding ignores the zero padding
// after the digest; anything out of bounds, truncated or not matching its
// digest is nullopt.
Bytes EncodeSlot(const Store& store);
std::optional<Store> DecodeSlot(const Bytes& bytes);

// The size a slot file is created with for `needed` bytes.
size_t SlotCapacity(size_t needed);

}  // namespace sealstore
