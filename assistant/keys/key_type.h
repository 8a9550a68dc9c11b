// The catalogue of supported key models and the code of the key plugged in.
//
// Every part of the assistant that needs a vendor library, a provider name or
// a per-model decision asks here by key type code; nobody keeps a copy.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct KeyType {
  int code = 0;               // 0: no key plugged in
  std::string displayName;    // shown in the media line and in balloons
  std::string tag;            // short name used to re-select the model
  std::string skfLibrary;     // GM/T 0016 library, empty when the model has none
  std::string pkcs11Library;  // PKCS#11 library, empty when none
  std::string cspName;        // CSP provider name, empty when none
};

// The whole catalogue, in table order.
const std::vector<KeyType>& KeyTypeCatalogue();

std::optional<KeyType> KeyTypeByCode(int code);

// The refresh button knows only "ht20575" (2804) and "ht" (2603); any other
// tag, including the other models' tags, selects nothing.
std::optional<int> KeyTypeByTag(std::string_view tag);

// Cells of the catalogue; empty for an unknown code or a model without one.
std::string SkfLibraryFor(int code);
std::string Pkcs11LibraryFor(int code);
std::string CspNameFor(int code);

// USB identifiers of an arriving key (lower-case hex as in the device path) to
// a key type code; 0 when the pair is not one the assistant recognises.
int KeyTypeForUsb(std::string_view vendorId, std::string_view productId);

// The plugged key. `SelectKeyType` is the only writer: an arrival (flag > 0)
// with a catalogued code stores code, display name and tag; a removal (flag 0)
// stores code 0 and leaves display name and tag as they were.
int CurrentKeyType();
std::string CurrentKeyTypeName();
std::string CurrentKeyTypeTag();
void SelectKeyType(int code, int arrival);

// Media description of a key read through its SKF library; its "国密IC卡"
// prefix marks a key that takes SM2 certificates.
inline constexpr std::string_view kSm2MediaMark = "国密IC卡";
std::string MediaDescription(std::string_view deviceName, std::string_view serialNumber);

// Which way each key operation reaches a model. Callers consult this before
// loading anything and refuse the model when the answer is kRefused or the
// library name is empty.
enum class KeyOperation {
  kReadKey,               // read the key on arrival
  kPinDialogs,            // PIN check and PIN change pages
  kUnlockWithAdminPin,    // unlock with the administrator PIN
  kInstallWithoutPin,     // install a certificate pair without asking the PIN
  kRenewByPkcs11,         // write a renewed pair by PKCS#11
  kRsaRequestAndInstall,  // RSA request and install through the CSP
};

enum class KeyAccess { kRefused, kSkf, kPkcs11, kCsp };

struct OperationSupport {
  KeyAccess access = KeyAccess::kRefused;
  std::string library;  // file or provider name; may be empty (no CSP name)
};

OperationSupport SupportFor(KeyOperation operation, int code);
