// Attribute templates as the caller hands them in, and the rules for
// reading attributes back (C_GetAttributeValue).
#pragma once

#include <p11-kit/pkcs11.h>

#include <vector>

#include "sim/ukey/pkcs11/objects.h"

namespace ukey::p11 {

struct Attr {
  CK_ATTRIBUTE_TYPE type = 0;
  Bytes value;
};
using Template = std::vector<Attr>;

// Copies the caller's array: CKR_ARGUMENTS_BAD for a null array with a
// count or a null value with a length; CKR_ATTRIBUTE_VALUE_INVALID for a
// number or truth value of the wrong length.
CK_RV ReadTemplate(const CK_ATTRIBUTE* attrs, CK_ULONG count, Template& out);

const Attr* FindAttr(const Template& t, CK_ATTRIBUTE_TYPE type);
CK_ULONG UlongOf(const Attr& a);
bool BoolOf(const Attr& a);

// Every attribute of `t` is one of the object's, with the same value.
bool Matches(const AttributeSet& object, const Template& t);

// Fills the caller's array by the interface's rules: a null value asks for
// the length; a short buffer, a sensitive attribute and one the object does
// not have each get CK_UNAVAILABLE_INFORMATION, and the call answers with
// one of CKR_BUFFER_TOO_SMALL, CKR_ATTRIBUTE_SENSITIVE and
// CKR_ATTRIBUTE_TYPE_INVALID while still filling the rest.
CK_RV CopyOut(const AttributeSet& object, CK_ATTRIBUTE* attrs, CK_ULONG count);

}  // namespace ukey::p11
