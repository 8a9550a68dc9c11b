// The value type of late-bound calls: empty, 32-bit integer, boolean or text
// (UTF-8 inside the suite).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace platform::dispatch {

class Variant {
 public:
  enum class Type { kEmpty, kInt32, kBool, kString };

  Variant() = default;
  Variant(int32_t v) : value_(v) {}
  Variant(bool v) : value_(v) {}
  Variant(std::string v) : value_(std::move(v)) {}
  Variant(const char* v) : value_(std::string(v ? v : "")) {}

  Type type() const { return static_cast<Type>(value_.index()); }
  bool IsEmpty() const { return type() == Type::kEmpty; }

  // Coercions a caller may rely on: an integer from an integer, a boolean or
  // a decimal text; a text from a text or an integer; a boolean from a
  // boolean or an integer (nonzero is true). nullopt otherwise.
  std::optional<int32_t> ToInt32() const;
  std::optional<std::string> ToString() const;
  std::optional<bool> ToBool() const;

  bool operator==(const Variant& other) const { return value_ == other.value_; }

 private:
  std::variant<std::monostate, int32_t, bool, std::string> value_;
};

}  // namespace platform::dispatch
