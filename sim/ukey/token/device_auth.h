// Device authentication of one connection to a key: the host proves it
// knows the key's device authentication key by encrypting the last
// challenge it was given (at most one block, padded with zeros to 16 bytes)
// with SM4-ECB under it. One answer per challenge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "sim/crypto/gm_crypto.h"

namespace ukey::token {

class DeviceAuth {
 public:
  // Random bytes handed out; up to 16 of them are the next challenge.
  void Offer(const uint8_t* random, size_t length);
  // Checks the host's answer (8 or 16 bytes) against `authKey`.
  // SAR_NOTINITIALIZEERR without a challenge, SAR_FAIL for a wrong answer.
  uint32_t Answer(const simcrypto::Bytes& authKey, const uint8_t* answer, size_t length);
  bool Authenticated() const;

 private:
  mutable std::mutex mutex_;
  simcrypto::Bytes challenge_;
  bool authenticated_ = false;
};

}  // namespace ukey::token
