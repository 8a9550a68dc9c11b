/*
 * Small ASN.1 helpers over OpenSSL. Dotted OID text becomes an ASN1_OBJECT, and the comparison and
 * DER encoding build on that. DerHeader and Append put definite-length encodings together.
 */
#include "control/cms/gm_asn1.h"

#include <openssl/objects.h>

namespace cms::gm {

ASN1_OBJECT* Oid(const char* dotted) {
  // The 1 makes OpenSSL accept only the numeric dotted form, never a short or long name.
  return OBJ_txt2obj(dotted, 1);
}

bool SameOid(const ASN1_OBJECT* obj, const char* dotted) {
  ASN1_OBJECT* want = Oid(dotted);
  bool same = want && obj && OBJ_cmp(obj, want) == 0;
  ASN1_OBJECT_free(want);
  return same;
}

Bytes OidDer(const char* dotted) {
  ASN1_OBJECT* obj = Oid(dotted);
  Bytes out = obj ? Encode(obj, i2d_ASN1_OBJECT) : Bytes();
  ASN1_OBJECT_free(obj);
  return out;
}

Bytes DerHeader(uint8_t tag, uint64_t length) {
  Bytes out{tag};
  if (length < 0x80) {
    out.push_back(static_cast<uint8_t>(length));
    return out;
  }
  Bytes digits;
  // Gives minimal big-endian length octets; e.g. 300 gives 82 01 2C, and 0x80 gives 81 80.
  for (uint64_t n = length; n; n >>= 8) digits.insert(digits.begin(), static_cast<uint8_t>(n & 0xff));
  out.push_back(static_cast<uint8_t>(0x80 | digits.size()));
  Append(out, digits);
  return out;
}

void Append(Bytes& to, const Bytes& more) {
  to.insert(to.end(), more.begin(), more.end());
}

bool IsContentOfType(const Bytes& der, const char* type) {
  const unsigned char* p = der.data();
  std::unique_ptr<PKCS7, Pkcs7Free> outer(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  return outer && SameOid(outer->type, type);
}

}  // namespace cms::gm
