// The value type of late-bound calls: empty, 32-bit integer, boolean, text
// (UTF-8 inside the suite) or floating-point number (sizes in points such as
// 40.5).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace platform::dispatch {

class Variant {
 public:
  enum class Type { kEmpty, kInt32, kBool, kString, kDouble };

  Variant() = default;
  Variant(int32_t v) : value_(v) {}
  Variant(bool v) : value_(v) {}
  Variant(double v) : value_(v) {}
  Variant(std::string v) : value_(std::move(v)) {}
  Variant(const char* v) : value_(std::string(v ? v : "")) {}

  Type type() const { return static_cast<Type>(value_.index()); }
  bool IsEmpty() const { return type() == Type::kEmpty; }

  // Coercions a caller may rely on, nullopt where the meaning is not plain:
  // - an integer from an integer, a boolean, a decimal integer text or a
  //   whole number in range (40.5 is no integer: nothing is rounded away);
  // - a number from a number, an integer, a boolean or the text of a finite
  //   number ("40.5", "-3", "1e2");
  // - a text from a text, an integer or a finite number (the shortest text
  //   that reads back as the same number: "40.5", "3");
  // - a boolean from a boolean, an integer or a number other than NaN
  //   (nonzero is true).
  std::optional<int32_t> ToInt32() const;
  std::optional<double> ToDouble() const;
  std::optional<std::string> ToString() const;
  std::optional<bool> ToBool() const;

  bool operator==(const Variant& other) const { return value_ == other.value_; }

 private:
  std::variant<std::monostate, int32_t, bool, std::string, double> value_;
};

}  // namespace platform::dispatch
