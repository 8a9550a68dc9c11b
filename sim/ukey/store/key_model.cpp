#include "sim/ukey/store/key_model.h"

namespace ukey::store {

void Pin::Set(const std::string& pin, bool asDefault) {
  salt.assign(16, 0);
  simcrypto::RandomBytes(salt.data(), salt.size());
  Bytes input = salt;
  input.insert(input.end(), pin.begin(), pin.end());
  hash = simcrypto::Sm3(input.data(), input.size());
  isDefault = asDefault;
}

bool Pin::Matches(const std::string& pin) const {
  Bytes input = salt;
  input.insert(input.end(), pin.begin(), pin.end());
  return simcrypto::SameBytes(simcrypto::Sm3(input.data(), input.size()), hash);
}

bool PairOfKey(EVP_PKEY* key, ContainerType type, KeyPair& out) {
  KeyPair p;
  if (type == ContainerType::kEcc) {
    Bytes x, y;
    if (!simcrypto::Sm2Private(key, p.priv) || !simcrypto::Sm2Public(key, x, y)) return false;
    p.pub = x;
    p.pub.insert(p.pub.end(), y.begin(), y.end());
    p.bits = 256;
  } else if (type == ContainerType::kRsa) {
    simcrypto::RsaParts parts;
    if (!simcrypto::RsaExport(key, parts, false)) return false;
    p.priv = simcrypto::PrivateKeyDer(key);
    p.pub = parts.n;
    p.bits = static_cast<uint32_t>(parts.n.size() * 8);
  } else {
    return false;
  }
  out = std::move(p);
  return true;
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
