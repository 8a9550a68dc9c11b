// The seal store of a key as the `ukey seal` commands read and write it,
// through the key's SKF library like any client. The layout is the one
// components/seal/README.md describes; this is the simulator's own reading
// of it, so that each side checks the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ukey::tool::seals {

using Bytes = std::vector<unsigned char>;

struct SealEntry {
  uint32_t handle = 0;
  uint32_t kind = 0;
  uint32_t widthCentiMm = 0;
  uint32_t heightCentiMm = 0;
  std::string name, number, unit;
  Bytes png;
};

struct SealBook {
  uint32_t generation = 0;
  int slot = -1;  // the slot it was read from, -1 for none
  std::vector<SealEntry> seals;
};

// Parses one slot file's bytes; false with the reason when it does not
// hold a whole store.
bool ParseSlot(const Bytes& file, SealBook& book, std::string& why);
// The bytes of a slot holding `book`.
Bytes BuildSlot(const SealBook& book);

// The PNG's width and height in pixels and its pHYs density; false when the
// bytes are not a PNG with a header.
bool PngSize(const Bytes& png, uint32_t& width, uint32_t& height, double& dotsPerMm);

}  // namespace ukey::tool::seals
