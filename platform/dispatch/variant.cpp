/*
 * Implements the Variant coercions. Each one switches on the held alternative, whose index order
 * matches Type, and returns nullopt where no plain value exists. Text is parsed with from_chars
 * and numbers are printed with to_chars, so neither depends on the locale.
 */
#include "platform/dispatch/variant.h"

#include <charconv>
#include <cmath>

namespace platform::dispatch {
namespace {

// The whole text is the number, or there is none.
template <typename Number>
std::optional<Number> Parse(const std::string& s) {
  Number v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // No leading '+' or whitespace is accepted, so "12a", " 5" and "" all give nullopt.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<int32_t> Variant::ToInt32() const {
  switch (type()) {
    case Type::kInt32:
      return std::get<int32_t>(value_);
    case Type::kBool:
      return std::get<bool>(value_) ? 1 : 0;
    case Type::kString:
      // Example: "40" gives 40, while "2147483648" overflows and from_chars fails.
      return Parse<int32_t>(std::get<std::string>(value_));
    case Type::kDouble: {
      double d = std::get<double>(value_);
      // NaN fails every comparison and so every test here.
      if (!(d >= INT32_MIN && d <= INT32_MAX) || std::trunc(d) != d) return std::nullopt;
      // Example: 3.0 gives 3, while 40.5 and 2147483648.0 give nullopt.
      return static_cast<int32_t>(d);
    }
    case Type::kEmpty:
      break;
  }
  return std::nullopt;
}

std::optional<double> Variant::ToDouble() const {
  switch (type()) {
    case Type::kDouble:
      return std::get<double>(value_);
    case Type::kInt32:
      // Every int32 fits a double exactly.
      return std::get<int32_t>(value_);
    case Type::kBool:
      return std::get<bool>(value_) ? 1.0 : 0.0;
    case Type::kString: {
      auto d = Parse<double>(std::get<std::string>(value_));
      // from_chars accepts "inf" and "nan", which are refused here.
      if (!d || !std::isfinite(*d)) return std::nullopt;
      return d;
    }
    case Type::kEmpty:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> Variant::ToString() const {
  switch (type()) {
    case Type::kString:
      return std::get<std::string>(value_);
    case Type::kInt32:
      return std::to_string(std::get<int32_t>(value_));
    case Type::kDouble: {
      double d = std::get<double>(value_);
      if (!std::isfinite(d)) return std::nullopt;
      char text[32];
      auto [end, ec] = std::to_chars(text, text + sizeof(text), d);
      if (ec != std::errc()) return std::nullopt;
      return std::string(text, end);
    }
    // Empty and boolean values have no text.
    default:
      return std::nullopt;
  }
}

std::optional<bool> Variant::ToBool() const {
  switch (type()) {
    case Type::kBool:
      return std::get<bool>(value_);
    case Type::kInt32:
      return std::get<int32_t>(value_) != 0;
    case Type::kDouble: {
      double d = std::get<double>(value_);
      if (std::isnan(d)) return std::nullopt;
      return d != 0.0;
    }
    // Empty and text values give nullopt, even "true" or "1".
    default:
      return std::nullopt;
  }
}

}  // namespace platform::dispatch
