/*
 * Stores a PIN in the fixed buffer, first zeroing any leftover bytes of a longer earlier PIN.
 */
#include "plugin/login_state.h"

#include <cstring>

bool LoginState::Remember(std::string_view pin) {
  if (pin.size() > kMaxPin) return false;
  std::memset(pin_.data(), 0, pin_.size());
  std::memcpy(pin_.data(), pin.data(), pin.size());
  length_ = pin.size();
  loggedIn_ = true;
  return true;
}
