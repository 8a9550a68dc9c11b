/*
 * Turns the SM2 public key blob into the byte record a request carries, either the whole blob or
 * the two coordinates' significant halves.
 */
#include "assistant/keys/sm2_request_record.h"

#include <cstring>

std::vector<unsigned char> NewKeyRequestRecord(const ECCPUBLICKEYBLOB& blob) {
  ECCPUBLICKEYBLOB copy = blob;
  copy.BitLen = 256;
  std::vector<unsigned char> out(sizeof copy);
  // The record length is pinned to the SKF blob size, so the copy below is exactly the blob's
  // bytes.
  static_assert(sizeof(ECCPUBLICKEYBLOB) == SKF_ECCPUBLICKEYBLOB_SIZE);
  std::memcpy(out.data(), &copy, sizeof copy);
  // The bit length is written little-endian whatever the host's order.
  out[0] = 0x00, out[1] = 0x01, out[2] = 0x00, out[3] = 0x00;
  return out;
}

std::vector<unsigned char> RenewalRequestRecord(const ECCPUBLICKEYBLOB& blob) {
  std::vector<unsigned char> out(64);
  // Offset 32 of a right-aligned 64-byte field holds the 32 low-order bytes of a 256-bit
  // coordinate.
  std::memcpy(out.data(), blob.XCoordinate + 32, 32);
  std::memcpy(out.data() + 32, blob.YCoordinate + 32, 32);
  return out;
}
