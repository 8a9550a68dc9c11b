// The registry: a hive of keys and values kept in files under ORVA_ROOT.
//
// Four roots (classes root, current user, local machine, users), each a tree
// of keys named by backslash paths such as "Software\\ORVA\\Client". Key
// and value names compare without regard to ASCII case, as they do on the
// system this stands in for, and keep the spelling they were made with. The
// empty value name is a key's default value.
//
// Every call reads the hive file of its root afresh, so changes made by other
// processes are seen at once. Changes are written atomically (a file beside
// it, renamed over it) while holding an exclusive lock, so writers in several
// processes never lose each other's changes and a crash never leaves half a
// hive. Readers take no lock: a rename is seen whole or not at all.
//
// On disk: "$ORVA_ROOT/registry/<ROOT NAME>.json", one file per root
// (HKEY_CLASSES_ROOT.json, ...), readable by its owner only, beside a lock
// file "<ROOT NAME>.lock". The file is JSON:
//
//   {
//     "hive": "HKEY_CURRENT_USER",
//     "version": 1,
//     "key": {
//       "values": { "": { "type": "String", "data": "default value" } },
//       "subkeys": {
//         "Software": {
//           "values": {
//             "Count": { "type": "Dword", "data": 3 },
//             "Blob": { "type": "Binary", "data": "00ff10" }
//           },
//           "subkeys": {}
//         }
//       }
//     }
//   }
//
// "key" is the root key. A key object has "values" and "subkeys" (either may
// be left out when empty); each value has a "type" of "Dword" (data: a
// number from 0 to 4294967295), "String" (data: UTF-8 text) or "Binary"
// (data: lower-case hexadecimal, two digits a byte). A missing file is an
// empty root. A file that does not follow this shape, or holds two names
// that differ only in case, is refused as damaged and never overwritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::registry {

// Result codes of every call.
inline constexpr int kOk = 0;
inline constexpr int kNotFound = 1;     // the key or value does not exist
inline constexpr int kBadName = 2;      // a key path with an empty or over-long part,
                                        // or the root itself where a subkey is needed
inline constexpr int kDamagedHive = 3;  // the hive file is not a hive; left untouched
inline constexpr int kTooLarge = 4;     // the hive file or a value is over its limit
inline constexpr int kIoFailure = 5;    // the hive could not be locked, read or written

// A hive file larger than this is refused unread; a change that would make
// it larger is refused unwritten. One value's data may not exceed the second.
inline constexpr size_t kMaxHiveBytes = 8 * 1024 * 1024;
inline constexpr size_t kMaxValueBytes = 1024 * 1024;
// Longest name of one key in a path, and deepest path.
inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxKeyDepth = 512;

enum class Root { kClassesRoot, kCurrentUser, kLocalMachine, kUsers };

// "HKEY_CLASSES_ROOT" or "HKCR", "HKEY_CURRENT_USER" or "HKCU",
// "HKEY_LOCAL_MACHINE" or "HKLM", "HKEY_USERS" or "HKU", in any case.
std::optional<Root> ParseRoot(std::string_view name);
// The long name: "HKEY_CLASSES_ROOT", ...
const char* RootName(Root root);

enum class ValueType { kDword, kString, kBinary };

class Value {
 public:
  Value() : data_(std::string()) {}
  static Value Dword(uint32_t v) { return Value(Data(v)); }
  static Value String(std::string v) { return Value(Data(std::move(v))); }
  static Value Binary(std::vector<uint8_t> v) { return Value(Data(std::move(v))); }

  ValueType type() const { return static_cast<ValueType>(data_.index()); }
  // The data of the value's own type; an empty one of any other.
  uint32_t dword() const;
  const std::string& text() const;
  const std::vector<uint8_t>& bytes() const;

  bool operator==(const Value& other) const { return data_ == other.data_; }

 private:
  using Data = std::variant<uint32_t, std::string, std::vector<uint8_t>>;
  explicit Value(Data data) : data_(std::move(data)) {}
  Data data_;
};

// Makes `key` and any missing key above it; kOk when it exists already.
int CreateKey(Root root, std::string_view key);
// kOk when `key` exists ("" is the root itself).
int OpenKey(Root root, std::string_view key);
// Removes `key` with every key and value below it.
int DeleteKey(Root root, std::string_view key);

// Values live in an existing key: kNotFound when the key is missing.
int SetValue(Root root, std::string_view key, std::string_view name, const Value& value);
int GetValue(Root root, std::string_view key, std::string_view name, Value& value);
int DeleteValue(Root root, std::string_view key, std::string_view name);

// The names of the key's direct subkeys, and its values, each in the order
// of their names compared without case.
int EnumSubkeys(Root root, std::string_view key, std::vector<std::string>& names);
int EnumValues(Root root, std::string_view key,
               std::vector<std::pair<std::string, Value>>& values);

// The host file that keeps `root`.
std::string HiveFile(Root root);

// What went wrong with the last failed call of this thread, in plain words
// naming the file where one is concerned.
std::string LastError();

}  // namespace platform::registry
