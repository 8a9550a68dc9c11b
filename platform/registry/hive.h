// A root's tree of keys in memory, and its text on disk (the format is
// described in registry.h).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/registry/registry.h"

namespace platform::registry::hive {

// Names are looked up by their folded form and keep their own spelling.
struct Key {
  std::map<std::string, std::pair<std::string, Value>> values;
  std::map<std::string, std::pair<std::string, std::unique_ptr<Key>>> subkeys;
};

// The form under which a name is looked up: ASCII letters in lower case.
std::string Fold(std::string_view name);

// Reads a hive file's text into `key` (which must be empty). False, with the
// reason in `why`, when the text is not a hive of `root`.
bool Parse(std::string_view text, Root root, Key& key, std::string& why);

// The text of a hive file holding `key` as `root`.
std::string Write(Root root, const Key& key);

}  // namespace platform::registry::hive
