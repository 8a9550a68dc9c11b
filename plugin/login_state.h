// LoginState: whether a login operation succeeded last, and the PIN it used,
// which the operations that sign without a PIN log the key in with. The PIN
// lives in a store of fixed size: a longer PIN from a request is refused
// whole (the operation that would remember it fails) rather than cut, so
// that nothing beyond the store is written and no shortened PIN is tried.
#pragma once

#include <array>
#include <string>
#include <string_view>

class LoginState {
 public:
  static constexpr size_t kMaxPin = 255;

  bool LoggedIn() const { return loggedIn_; }
  void Clear() { loggedIn_ = false; }
  // False (and nothing changed) for a PIN longer than kMaxPin bytes.
  bool Remember(std::string_view pin);
  std::string Pin() const { return std::string(pin_.data(), length_); }

 private:
  bool loggedIn_ = false;
  std::array<char, kMaxPin + 1> pin_{};
  size_t length_ = 0;
};
