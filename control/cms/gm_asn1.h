// The ASN.1 pieces the GM/T 0010 structures share: object identifiers from
// dotted text, DER encodings, definite-length headers, and the ContentInfo
// with a GM content type around a body of OpenSSL's PKCS#7 types.
#pragma once

#include <openssl/asn1.h>
#include <openssl/pkcs7.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cms::gm {

using Bytes = std::vector<uint8_t>;

struct Pkcs7Free {
  void operator()(PKCS7* p) const { PKCS7_free(p); }
};

// A new object of the dotted identifier (the caller frees it, or hands it
// to a setter that takes it); null when the text is none.
ASN1_OBJECT* Oid(const char* dotted);
bool SameOid(const ASN1_OBJECT* obj, const char* dotted);
// The DER of an object identifier.
Bytes OidDer(const char* dotted);

// A DER tag with a definite length.
Bytes DerHeader(uint8_t tag, uint64_t length);
void Append(Bytes& to, const Bytes& more);

// The DER of a value through its i2d function; empty when it has none.
template <typename T, typename F>
Bytes Encode(T* value, F i2d) {
  int n = i2d(value, nullptr);
  if (n <= 0) return {};
  Bytes out(static_cast<size_t>(n));
  unsigned char* p = out.data();
  i2d(value, &p);
  return out;
}

// Whether `der` is a ContentInfo of content type `type`.
bool IsContentOfType(const Bytes& der, const char* type);

// The body of a ContentInfo of content type `type` read with `d2i`; null
// when `der` is no such ContentInfo or its body does not read.
template <typename T>
T* ReadContentOfType(const Bytes& der, const char* type,
                     T* (*d2i)(T**, const unsigned char**, long)) {
  const unsigned char* p = der.data();
  std::unique_ptr<PKCS7, Pkcs7Free> outer(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  if (!outer || !SameOid(outer->type, type) || !outer->d.other ||
      outer->d.other->type != V_ASN1_SEQUENCE)
    return nullptr;
  ASN1_STRING* body = outer->d.other->value.sequence;
  const unsigned char* q = ASN1_STRING_get0_data(body);
  return d2i(nullptr, &q, ASN1_STRING_length(body));
}

}  // namespace cms::gm
