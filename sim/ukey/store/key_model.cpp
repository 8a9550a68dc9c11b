#include "sim/ukey/store/key_model.h"

namespace ukey::store {

void Pin::Set(const std::string& pin, bool asDefault) {
  salt.assign(16, 0);
  crypto::RandomBytes(salt.data(), salt.size());
  Bytes input = salt;
  input.insert(input.end(), pin.begin(), pin.end());
  hash = crypto::Sm3(input.data(), input.size());
  isDefault = asDefault;
}

bool Pin::Matches(const std::string& pin) const {
  Bytes input = salt;
  input.insert(input.end(), pin.begin(), pin.end());
  return crypto::SameBytes(crypto::Sm3(input.data(), input.size()), hash);
}

Container* Application::FindContainer(const std::string& n) {
  for (auto& c : containers)
    if (c.name == n) return &c;
  return nullptr;
}

File* Application::FindFile(const std::string& n) {
  for (auto& f : files)
    if (f.name == n) return &f;
  return nullptr;
}

Application* Key::FindApp(const std::string& n) {
  for (auto& a : apps)
    if (a.name == n) return &a;
  return nullptr;
}

const Application* Key::FindApp(const std::string& n) const {
  for (auto& a : apps)
    if (a.name == n) return &a;
  return nullptr;
}

uint32_t Key::UsedSpace() const {
  uint64_t used = 0;
  for (const auto& a : apps) {
    used += 256;  // the application's own entry and PINs
    for (const auto& f : a.files) used += f.size;
    for (const auto& c : a.containers) {
      used += 64 + c.signCert.size() + c.encCert.size();
      used += c.sign.priv.size() + c.sign.pub.size() + c.enc.priv.size() + c.enc.pub.size();
    }
  }
  return used > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(used);
}

bool ValidName(const std::string& n) {
  if (n.empty() || n.size() > 32) return false;
  for (unsigned char c : n)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace ukey::store
