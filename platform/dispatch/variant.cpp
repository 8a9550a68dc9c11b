#include "platform/dispatch/variant.h"

#include <charconv>

namespace platform::dispatch {

std::optional<int32_t> Variant::ToInt32() const {
  switch (type()) {
    case Type::kInt32:
      return std::get<int32_t>(value_);
    case Type::kBool:
      return std::get<bool>(value_) ? 1 : 0;
    case Type::kString: {
      const std::string& s = std::get<std::string>(value_);
      int32_t v = 0;
      auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
      if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
      return v;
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
    default:
      return std::nullopt;
  }
}

}  // namespace platform::dispatch
