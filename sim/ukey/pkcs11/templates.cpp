/*
 * Turns caller CK_ATTRIBUTE arrays into owned Templates after checking sizes. It matches a
 * Template against an object's AttributeSet byte for byte, and copies values back out using the
 * length-query convention of PKCS #11. Attributes marked sensitive never match and are never
 * copied.
 */
#include "sim/ukey/pkcs11/templates.h"

#include <cstring>

namespace ukey::p11 {
namespace {

// For these types, a template value must be exactly sizeof(CK_ULONG) bytes.
bool IsUlong(CK_ATTRIBUTE_TYPE t) {
  switch (t) {
    case CKA_CLASS:
    case CKA_KEY_TYPE:
    case CKA_CERTIFICATE_TYPE:
    case CKA_MODULUS_BITS:
    case CKA_CERTIFICATE_CATEGORY:
    case CKA_KEY_GEN_MECHANISM:
    case CKA_JAVA_MIDP_SECURITY_DOMAIN:
    case CKA_VALUE_LEN:
      return true;
    default:
      return false;
  }
}

bool IsBool(CK_ATTRIBUTE_TYPE t) {
  switch (t) {
    case CKA_TOKEN:
    case CKA_PRIVATE:
    case CKA_MODIFIABLE:
    case CKA_COPYABLE:
    case CKA_DESTROYABLE:
    case CKA_TRUSTED:
    case CKA_SENSITIVE:
    case CKA_ENCRYPT:
    case CKA_DECRYPT:
    case CKA_WRAP:
    case CKA_UNWRAP:
    case CKA_SIGN:
    case CKA_SIGN_RECOVER:
    case CKA_VERIFY:
    case CKA_VERIFY_RECOVER:
    case CKA_DERIVE:
    case CKA_EXTRACTABLE:
    case CKA_LOCAL:
    case CKA_NEVER_EXTRACTABLE:
    case CKA_ALWAYS_SENSITIVE:
    case CKA_WRAP_WITH_TRUSTED:
    case CKA_ALWAYS_AUTHENTICATE:
      return true;
    default:
      return false;
  }
}

// The largest attribute value taken in: a certificate is far smaller.
constexpr CK_ULONG kMaxValue = 1u << 16;

}  // namespace

CK_RV ReadTemplate(const CK_ATTRIBUTE* attrs, CK_ULONG count, Template& out) {
  out.clear();
  // Allows at most 256 entries; a null array is accepted only with a count of 0.
  if (count && !attrs) return CKR_ARGUMENTS_BAD;
  if (count > 256) return CKR_ARGUMENTS_BAD;
  for (CK_ULONG i = 0; i < count; ++i) {
    const CK_ATTRIBUTE& a = attrs[i];
    if (a.ulValueLen && !a.pValue) return CKR_ARGUMENTS_BAD;
    if (a.ulValueLen > kMaxValue) return CKR_ATTRIBUTE_VALUE_INVALID;
    if (IsUlong(a.type) && a.ulValueLen != sizeof(CK_ULONG)) return CKR_ATTRIBUTE_VALUE_INVALID;
    if (IsBool(a.type) && a.ulValueLen != sizeof(CK_BBOOL)) return CKR_ATTRIBUTE_VALUE_INVALID;
    const auto* p = static_cast<const uint8_t*>(a.pValue);
    // The bytes are copied, so the template no longer depends on the caller's buffers.
    out.push_back({a.type, a.ulValueLen ? Bytes(p, p + a.ulValueLen) : Bytes()});
  }
  return CKR_OK;
}

const Attr* FindAttr(const Template& t, CK_ATTRIBUTE_TYPE type) {
  for (const Attr& a : t)
    if (a.type == type) return &a;
  return nullptr;
}

// Returns zero when the value is not exactly CK_ULONG-sized.
CK_ULONG UlongOf(const Attr& a) {
  CK_ULONG v = 0;
  if (a.value.size() == sizeof v) std::memcpy(&v, a.value.data(), sizeof v);
  return v;
}

bool BoolOf(const Attr& a) {
  return a.value.size() == 1 && a.value[0] != CK_FALSE;
}

// Compares bytes exactly, so a boolean template value of 2 matches nothing. An empty template
// matches every object.
bool Matches(const AttributeSet& object, const Template& t) {
  for (const Attr& a : t) {
    if (object.sensitive.count(a.type)) return false;
    auto it = object.values.find(a.type);
    if (it == object.values.end() || it->second != a.value) return false;
  }
  return true;
}

// Every entry is processed even after an error, and rv ends as the last error seen. A null pValue
// asks only for the length. For example, a 3-byte value with ulValueLen 2 sets
// CK_UNAVAILABLE_INFORMATION and gives CKR_BUFFER_TOO_SMALL.
CK_RV CopyOut(const AttributeSet& object, CK_ATTRIBUTE* attrs, CK_ULONG count) {
  CK_RV rv = CKR_OK;
  for (CK_ULONG i = 0; i < count; ++i) {
    CK_ATTRIBUTE& a = attrs[i];
    if (object.sensitive.count(a.type)) {
      a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      rv = CKR_ATTRIBUTE_SENSITIVE;
      continue;
    }
    auto it = object.values.find(a.type);
    if (it == object.values.end()) {
      a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      rv = CKR_ATTRIBUTE_TYPE_INVALID;
      continue;
    }
    const Bytes& v = it->second;
    if (!a.pValue) {
      a.ulValueLen = v.size();
    } else if (a.ulValueLen >= v.size()) {
      if (!v.empty()) std::memcpy(a.pValue, v.data(), v.size());
      a.ulValueLen = v.size();
    } else {
      a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      rv = CKR_BUFFER_TOO_SMALL;
    }
  }
  return rv;
}

}  // namespace ukey::p11
