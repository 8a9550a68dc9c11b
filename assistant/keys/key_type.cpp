/*
 * Holds the fixed table of key models, and a second table saying which operation reaches which
 * model through SKF, PKCS#11 or a CSP. Every lookup scans the model table by code. SupportFor
 * joins both tables and takes the library or provider name from the model's own row, chosen by the
 * access kind. The plugged key's code, name and tag live in one process-wide record behind a
 * mutex; SelectKeyType writes it and the three Current functions read it.
 */
#include "assistant/keys/key_type.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace {

// Codes 2433, 2434 and 2803 have no display name or tag, so selecting one of them stores empty
// texts. A missing library in a row comes back from the lookups as an empty text.
const std::vector<KeyType> kCatalogue = {
    {2603, "海泰3.0", "ht", "SKFAPI20050.dll", "HtPkcs1120050.dll",
     "HaiTai Cryptographic Service Provider 20050"},
    {2604, "华申3.0", "hs", "SKF_HD_APP.dll", "hdpkcs11_jit.dll",
     "HSIC Cryptographic Service Provider v1.0"},
    {2804, "海泰20575", "ht20575", "GXCASKF_HT.dll", "", ""},
    {2805, "华申XS", "hsxs", "SKF_APP_XS.dll", "", ""},
    {2433, "", "", "", "ShuttleCsp11_3003.dll", "EnterSafe ePass3003 CSP v1.0"},
    {2434, "", "", "", "teluftp11d.dll", "FTsafe CSP for TELU Internal v1.0"},
    {2803, "", "", "", "", "Longmai mToken GM3000 CSP V1.1"},
};

// Which operation reaches which model, and how. A pair not listed is refused.
struct SupportRow {
  KeyOperation operation;
  int code;
  KeyAccess access;
};

// SupportFor takes the first row matching both operation and code. Any pair without a row is
// refused.
const SupportRow kSupport[] = {
    {KeyOperation::kReadKey, 2603, KeyAccess::kSkf},
    {KeyOperation::kReadKey, 2604, KeyAccess::kSkf},
    {KeyOperation::kReadKey, 2804, KeyAccess::kSkf},
    {KeyOperation::kReadKey, 2805, KeyAccess::kSkf},

    {KeyOperation::kPinDialogs, 2603, KeyAccess::kSkf},
    {KeyOperation::kPinDialogs, 2804, KeyAccess::kSkf},
    {KeyOperation::kPinDialogs, 2805, KeyAccess::kSkf},

    {KeyOperation::kUnlockWithAdminPin, 2603, KeyAccess::kSkf},
    {KeyOperation::kUnlockWithAdminPin, 2804, KeyAccess::kSkf},
    {KeyOperation::kUnlockWithAdminPin, 2805, KeyAccess::kSkf},

    {KeyOperation::kInstallWithoutPin, 2603, KeyAccess::kSkf},
    {KeyOperation::kInstallWithoutPin, 2604, KeyAccess::kSkf},

    {KeyOperation::kRenewByPkcs11, 2603, KeyAccess::kPkcs11},
    {KeyOperation::kRenewByPkcs11, 2604, KeyAccess::kPkcs11},
    {KeyOperation::kRenewByPkcs11, 2433, KeyAccess::kPkcs11},
    {KeyOperation::kRenewByPkcs11, 2434, KeyAccess::kPkcs11},

    // 2804 and 2805 take the CSP path but have no provider name, so the
    // caller ends up with an empty name and refuses them there. 2433, 2434
    // and 2803 come from no key recognition; their rows keep the same arms
    // as the catalogue for the request, install and renewal switches.
    {KeyOperation::kRsaRequestAndInstall, 2603, KeyAccess::kCsp},
    {KeyOperation::kRsaRequestAndInstall, 2604, KeyAccess::kCsp},
    {KeyOperation::kRsaRequestAndInstall, 2804, KeyAccess::kCsp},
    {KeyOperation::kRsaRequestAndInstall, 2805, KeyAccess::kCsp},
    {KeyOperation::kRsaRequestAndInstall, 2433, KeyAccess::kCsp},
    {KeyOperation::kRsaRequestAndInstall, 2434, KeyAccess::kCsp},
    {KeyOperation::kRsaRequestAndInstall, 2803, KeyAccess::kCsp},
};

// Gives a pointer into the static table, or null for any code not in it, including 0.
const KeyType* Find(int code) {
  for (const KeyType& t : kCatalogue)
    if (t.code == code) return &t;
  return nullptr;
}

bool SameHex(std::string_view a, std::string_view b) {
  // Case is ignored but length is not: "D44F" matches "d44f", while "d44" does not. The unsigned
  // char casts keep negative char values away from tolower, where they would be undefined.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

struct CurrentKey {
  std::mutex mutex;
  int code = 0;
  std::string name;
  std::string tag;
};

CurrentKey& Current() {
  // A function-local static is built once on first use, thread-safely, so the record and its mutex
  // exist before any caller locks them.
  static CurrentKey current;
  return current;
}

}  // namespace

const std::vector<KeyType>& KeyTypeCatalogue() {
  return kCatalogue;
}

std::optional<KeyType> KeyTypeByCode(int code) {
  if (const KeyType* t = Find(code)) return *t;
  return std::nullopt;
}

std::optional<int> KeyTypeByTag(std::string_view tag) {
  if (tag == "ht20575") return 2804;
  if (tag == "ht") return 2603;
  return std::nullopt;
}

std::string SkfLibraryFor(int code) {
  const KeyType* t = Find(code);
  return t ? t->skfLibrary : std::string();
}

std::string Pkcs11LibraryFor(int code) {
  const KeyType* t = Find(code);
  return t ? t->pkcs11Library : std::string();
}

std::string CspNameFor(int code) {
  const KeyType* t = Find(code);
  return t ? t->cspName : std::string();
}

int KeyTypeForUsb(std::string_view vendorId, std::string_view productId) {
  if (SameHex(vendorId, "d44f") && SameHex(productId, "0803")) return 2804;
  if (SameHex(vendorId, "5448") && SameHex(productId, "0003")) return 2603;
  return 0;
}

int CurrentKeyType() {
  CurrentKey& c = Current();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.code;
}

std::string CurrentKeyTypeName() {
  CurrentKey& c = Current();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.name;
}

std::string CurrentKeyTypeTag() {
  CurrentKey& c = Current();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.tag;
}

void SelectKeyType(int code, int arrival) {
  CurrentKey& c = Current();
  std::lock_guard<std::mutex> lock(c.mutex);
  // A negative flag changes nothing. An arrival with an uncatalogued code also leaves the previous
  // key in place.
  if (arrival > 0) {
    const KeyType* t = Find(code);
    if (!t) return;  // an uncatalogued code never becomes the current key
    c.code = t->code;
    c.name = t->displayName;
    c.tag = t->tag;
  } else if (arrival == 0) {
    c.code = 0;
  }
}

std::string MediaDescription(std::string_view deviceName, std::string_view serialNumber) {
  // For example, ("K1","0042") gives "国密IC卡-K1-(0042)".
  std::string s(kSm2MediaMark);
  s.append("-").append(deviceName).append("-(").append(serialNumber).append(")");
  return s;
}

OperationSupport SupportFor(KeyOperation operation, int code) {
  const KeyType* t = Find(code);
  // An unknown code is refused with an empty library before the support table is read.
  if (!t) return {};
  for (const SupportRow& row : kSupport) {
    if (row.operation != operation || row.code != code) continue;
    // For example, kRsaRequestAndInstall with 2804 finds a kCsp row, but 2804's provider name is
    // empty, so the answer is kCsp with an empty name. kRenewByPkcs11 with 2805 has no row and
    // falls to the refusal at the end.
    switch (row.access) {
      case KeyAccess::kSkf:
        return {row.access, t->skfLibrary};
      case KeyAccess::kPkcs11:
        return {row.access, t->pkcs11Library};
      case KeyAccess::kCsp:
        return {row.access, t->cspName};
      // This break leaves only the switch, so the scan goes on to later rows.
      case KeyAccess::kRefused:
        break;
    }
  }
  return {};
}
