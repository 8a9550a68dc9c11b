#include "sim/ukey/token/device_auth.h"

#include "platform/skf/skf.h"

namespace ukey::token {

using simcrypto::Bytes;

void DeviceAuth::Offer(const uint8_t* random, size_t length) {
  std::lock_guard<std::mutex> g(mutex_);
  if (length <= 16) challenge_.assign(random, random + length);
}

uint32_t DeviceAuth::Answer(const Bytes& authKey, const uint8_t* answer, size_t length) {
  std::lock_guard<std::mutex> g(mutex_);
  if (challenge_.empty()) return SAR_NOTINITIALIZEERR;
  Bytes block = challenge_;
  block.resize(16, 0);
  challenge_.clear();
  Bytes expected;
  if (!simcrypto::Sm4EcbEncrypt(authKey, block, expected)) return SAR_FAIL;
  expected.resize(length);
  if (!simcrypto::SameBytes(expected, Bytes(answer, answer + length))) {
    authenticated_ = false;
    return SAR_FAIL;
  }
  authenticated_ = true;
  return SAR_OK;
}

bool DeviceAuth::Authenticated() const {
  std::lock_guard<std::mutex> g(mutex_);
  return authenticated_;
}

}  // namespace ukey::token
