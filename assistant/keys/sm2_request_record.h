// The public key records of SM2 requests, made from the key's public key
// blob (coordinates right-aligned in 64-byte fields).
#pragma once

#include <vector>

#include "platform/skf/skf.h"

// A new key: the 132-byte blob as it stands (bit length 256 little-endian,
// X and Y in 64 bytes each).
std::vector<unsigned char> NewKeyRequestRecord(const ECCPUBLICKEYBLOB& blob);
// A renewal: the 32 significant bytes of X followed by those of Y.
std::vector<unsigned char> RenewalRequestRecord(const ECCPUBLICKEYBLOB& blob);
