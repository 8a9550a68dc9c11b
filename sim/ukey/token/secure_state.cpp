#include "sim/ukey/token/secure_state.h"

#include <map>
#include <mutex>

namespace ukey::token {
namespace {

std::mutex g_stateMutex;
std::map<std::string, SecureState>& States() {
  static auto* states = new std::map<std::string, SecureState>();
  return *states;
}

std::string StateKey(const std::string& serial, uint32_t insertion, const std::string& app) {
  return serial + "/" + std::to_string(insertion) + "/" + app;
}

}  // namespace

SecureState GetSecureState(const std::string& serial, uint32_t insertion, const std::string& app) {
  std::lock_guard<std::mutex> g(g_stateMutex);
  auto it = States().find(StateKey(serial, insertion, app));
  return it == States().end() ? SecureState{} : it->second;
}

void SetSecureState(const std::string& serial, uint32_t insertion, const std::string& app,
                    SecureState state) {
  std::lock_guard<std::mutex> g(g_stateMutex);
  States()[StateKey(serial, insertion, app)] = state;
}

}  // namespace ukey::token
