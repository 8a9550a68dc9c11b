/*
 * Answers the registry's version text, writing the fixed version once when the value is missing.
 */
#include "platform/registry/system_version.h"

#include "platform/registry/registry.h"

namespace platform::registry {

std::string SystemVersionText() {
  Value v;
  int rc = GetValue(Root::kLocalMachine, kWindowsVersionKey, "CurrentVersion", v);
  if (rc == kOk && v.type() == ValueType::kString) return v.text();
  // A value that is not text, or any error other than absence, yields empty text and writes
  // nothing.
  if (rc != kNotFound) return {};
  if (CreateKey(Root::kLocalMachine, kWindowsVersionKey) != kOk ||
      SetValue(Root::kLocalMachine, kWindowsVersionKey, "CurrentVersion",
               Value::String(kSystemVersion)) != kOk)
    return {};
  return kSystemVersion;
}

}  // namespace platform::registry
