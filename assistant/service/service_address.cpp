/*
 * Keeps one process-wide base URL behind a mutex. The setter cuts it to kServiceAddressMax
 * characters, the getter returns a copy, and each call URL is that copy with its path appended.
 */
#include "assistant/service/service_address.h"

#include <mutex>

#include "assistant/core/config.h"

namespace {

std::mutex& AddressLock() {
  static std::mutex m;
  return m;
}

std::string& Address() {
  static std::string address;
  return address;
}

}  // namespace

void SetServiceAddress(std::string_view address) {
  std::lock_guard<std::mutex> lock(AddressLock());
  Address() = std::string(address.substr(0, kServiceAddressMax));
}

void LoadServiceAddress() {
  SetServiceAddress(ReadFixedConfigValue("server", "serverIP"));
}

std::string ServiceAddress() {
  std::lock_guard<std::mutex> lock(AddressLock());
  return Address();
}

std::string ServiceUrl(std::string_view path) {
  return ServiceAddress() + std::string(path);
}
