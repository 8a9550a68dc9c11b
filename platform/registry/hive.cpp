/*
 * Converts a root's key tree to and from the JSON text of its hive file. Write wraps the tree in a
 * document naming the root and format version, and builds it through KeyToJson and ValueToJson.
 * Parse checks the text with a strict jsoncpp reader, then rebuilds the tree through KeyFromJson
 * and ValueFromJson. It stops at the first problem and leaves its reason in `why`. Fold gives the
 * lower-case form under which both directions store and find names, so two names differing only in
 * ASCII case collide.
 */
#include "platform/registry/hive.h"

#include <json/json.h>

#include <memory>
#include <sstream>

namespace platform::registry::hive {
namespace {

// Write stamps this number into each document, and Parse refuses any document whose "version"
// differs.
constexpr int kFormatVersion = 1;
constexpr const char* kHexDigits = "0123456789abcdef";

// These are the type names written to the "type" member. ValueFromJson compares them exactly, so
// their case matters.
const char* TypeName(ValueType type) {
  switch (type) {
    case ValueType::kDword:
      return "Dword";
    case ValueType::kString:
      return "String";
    case ValueType::kBinary:
      return "Binary";
  }
  return "";
}

// Returns one hexadecimal digit's value in either case, or -1. ValueFromJson relies on the -1 to
// stop at a non-digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Dword data becomes a JSON number and String data its text. Binary data becomes two lower-case
// hex digits per byte, high nibble first: the byte 0xA5 gives "a5".
Json::Value ValueToJson(const Value& value) {
  Json::Value out(Json::objectValue);
  out["type"] = TypeName(value.type());
  switch (value.type()) {
    case ValueType::kDword:
      out["data"] = Json::UInt(value.dword());
      break;
    case ValueType::kString:
      out["data"] = value.text();
      break;
    case ValueType::kBinary: {
      std::string hex;
      hex.reserve(value.bytes().size() * 2);
      for (uint8_t b : value.bytes()) {
        hex.push_back(kHexDigits[b >> 4]);
        hex.push_back(kHexDigits[b & 0x0F]);
      }
      out["data"] = hex;
      break;
    }
  }
  return out;
}

// Empty maps are left out, which KeyFromJson reads back as absent. Members are named by each
// entry's kept spelling, not by its folded map key.
Json::Value KeyToJson(const Key& key) {
  Json::Value out(Json::objectValue);
  if (!key.values.empty()) {
    Json::Value& values = out["values"] = Json::Value(Json::objectValue);
    for (const auto& [folded, entry] : key.values) values[entry.first] = ValueToJson(entry.second);
  }
  if (!key.subkeys.empty()) {
    Json::Value& subkeys = out["subkeys"] = Json::Value(Json::objectValue);
    for (const auto& [folded, entry] : key.subkeys) subkeys[entry.first] = KeyToJson(*entry.second);
  }
  return out;
}

// The data must suit the type: Dword needs an unsigned 32-bit number and the others need text. A
// non-Dword type with non-text data is refused as "not text" before its type name is checked.
bool ValueFromJson(const Json::Value& in, Value& value, std::string& why) {
  if (!in.isObject() || !in["type"].isString() || !in.isMember("data")) {
    why = "a value is not an object with a type and data";
    return false;
  }
  const std::string type = in["type"].asString();
  const Json::Value& data = in["data"];
  if (type == "Dword") {
    if (!data.isUInt()) {
      why = "a Dword value's data is not a number from 0 to 4294967295";
      return false;
    }
    value = Value::Dword(data.asUInt());
    return true;
  }
  if (!data.isString()) {
    why = "a " + type + " value's data is not text";
    return false;
  }
  if (type == "String") {
    value = Value::String(data.asString());
    return true;
  }
  if (type == "Binary") {
    const std::string hex = data.asString();
    std::vector<uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    // The loop stops at the first pair holding a non-digit, and the length check below then
    // refuses the value. The check also refuses odd lengths: "abc" gives one byte, and 2 ≠ 3. An
    // empty string gives an empty value.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
      if (high < 0 || low < 0) break;
      bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    if (bytes.size() * 2 != hex.size()) {
      why = "a Binary value's data is not pairs of hexadecimal digits";
      return false;
    }
    value = Value::Binary(std::move(bytes));
    return true;
  }
  why = "a value has the unknown type \"" + type + "\"";
  return false;
}

// Fills `key` from a key object at nesting `depth`, where the root key is 0. Only the members
// "values" and "subkeys" are allowed, and either may be absent. Value names are taken as they
// stand, the empty one included. Subkey names must be 1 to kMaxKeyNameLength bytes with no
// backslash, the same rule Split in registry.cpp applies to path parts.
bool KeyFromJson(const Json::Value& in, Key& key, size_t depth, std::string& why) {
  if (!in.isObject()) {
    why = "a key is not an object";
    return false;
  }
  // Since the root is depth 0, up to kMaxKeyDepth nested subkeys pass, matching the deepest path
  // Split accepts.
  if (depth > kMaxKeyDepth) {
    why = "keys are nested deeper than " + std::to_string(kMaxKeyDepth);
    return false;
  }
  for (const std::string& member : in.getMemberNames()) {
    if (member != "values" && member != "subkeys") {
      why = "a key has the unknown member \"" + member + "\"";
      return false;
    }
  }
  const Json::Value& values = in["values"];
  if (!values.isNull()) {
    if (!values.isObject()) {
      why = "a key's values are not an object";
      return false;
    }
    for (const std::string& name : values.getMemberNames()) {
      Value value;
      if (!ValueFromJson(values[name], value, why)) return false;
      // A failed emplace means an earlier name folds to the same text, which the format refuses.
      auto [it, added] = key.values.emplace(Fold(name), std::make_pair(name, std::move(value)));
      if (!added) {
        why = "the values \"" + it->second.first + "\" and \"" + name + "\" differ only in case";
        return false;
      }
    }
  }
  const Json::Value& subkeys = in["subkeys"];
  if (!subkeys.isNull()) {
    if (!subkeys.isObject()) {
      why = "a key's subkeys are not an object";
      return false;
    }
    for (const std::string& name : subkeys.getMemberNames()) {
      if (name.empty() || name.size() > kMaxKeyNameLength ||
          name.find('\\') != std::string::npos) {
        why = "a subkey is named \"" + name + "\", which no key can be";
        return false;
      }
      // The child is built before insertion, so a failure deep inside returns before anything is
      // added at this level.
      auto child = std::make_unique<Key>();
      if (!KeyFromJson(subkeys[name], *child, depth + 1, why)) return false;
      // The entry is inserted with an empty pointer, and the built child is moved in only after
      // the folded name proves new.
      auto [it, added] =
          key.subkeys.emplace(Fold(name), std::make_pair(name, std::unique_ptr<Key>()));
      if (!added) {
        why = "the keys \"" + it->second.first + "\" and \"" + name + "\" differ only in case";
        return false;
      }
      it->second.second = std::move(child);
    }
  }
  return true;
}

}  // namespace

std::string Fold(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

bool Parse(std::string_view text, Root root, Key& key, std::string& why) {
  // Comments, trailing text after the root and duplicate member names each make the text
  // unreadable.
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["allowComments"] = false;
  builder["strictRoot"] = true;
  builder["rejectDupKeys"] = true;
  builder["failIfExtra"] = true;
  // Two levels of objects a key, and a few for the file around them.
  builder["stackLimit"] = static_cast<int>(2 * kMaxKeyDepth + 8);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value document;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &document, &errors)) {
    while (!errors.empty() && (errors.back() == '\n' || errors.back() == ' ')) errors.pop_back();
    why = "not JSON: " + errors;
    return false;
  }
  // The header must name this very root and this format version, so a hive belonging to another
  // root is refused.
  if (!document.isObject() || !document["hive"].isString() ||
      document["hive"].asString() != RootName(root) ||
      !document["version"].isInt() || document["version"].asInt() != kFormatVersion ||
      !document.isMember("key")) {
    why = std::string("not a version ") + std::to_string(kFormatVersion) + " hive of " +
          RootName(root);
    return false;
  }
  // Reading a member of a value of the wrong kind can throw a jsoncpp exception. It is caught and
  // becomes the reason instead of escaping.
  try {
    return KeyFromJson(document["key"], key, 0, why);
  } catch (const Json::Exception& e) {
    why = e.what();
    return false;
  }
}

std::string Write(Root root, const Key& key) {
  Json::Value document(Json::objectValue);
  document["hive"] = RootName(root);
  document["version"] = kFormatVersion;
  document["key"] = KeyToJson(key);
  Json::StreamWriterBuilder builder;
  // Output uses two-space indentation and emits non-ASCII text as UTF-8 rather than escapes, and
  // the text ends with a newline.
  builder["indentation"] = "  ";
  builder["emitUTF8"] = true;
  std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
  std::ostringstream out;
  writer->write(document, &out);
  out << '\n';
  return out.str();
}

}  // namespace platform::registry::hive
