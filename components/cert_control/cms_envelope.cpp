#include "components/cert_control/cms_envelope.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>

namespace derazorud {
namespace {

// One DER element: its tag, class, whether it is constructed, its content.
struct Tlv {
  int tag = 0;
  int cls = 0;
  bool constructed = false;
  const uint8_t* content = nullptr;
  long length = 0;
  const uint8_t* start = nullptr;  // the element with its tag and length
};

// Reads the element at *p (not past end) and moves *p after it.
bool Next(const uint8_t*& p, const uint8_t* end, Tlv& out) {
  if (p >= end) return false;
  const unsigned char* q = p;
  long length = 0;
  int tag = 0, cls = 0;
  int r = ASN1_get_object(&q, &length, &tag, &cls, end - p);
  if (r & 0x80 || r == 0x21) return false;  // an error, or indefinite length
  out = {tag, cls, (r & V_ASN1_CONSTRUCTED) != 0, q, length, p};
  p = q + length;
  return true;
}

// The content of a constructed element as a range to walk.
struct Range {
  const uint8_t* p;
  const uint8_t* end;
  explicit Range(const Tlv& t) : p(t.content), end(t.content + t.length) {}
  bool Next(Tlv& out) { return derazorud::Next(p, end, out); }
};

bool Is(const Tlv& t, int tag, bool constructed, int cls = V_ASN1_UNIVERSAL) {
  return t.tag == tag && t.cls == cls && t.constructed == constructed;
}

std::string OidText(const Tlv& t) {
  const unsigned char* p = t.start;
  ASN1_OBJECT* o = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(t.content + t.length - t.start));
  char text[128] = {};
  if (o) OBJ_obj2txt(text, sizeof text, o, 1);
  ASN1_OBJECT_free(o);
  return text;
}

}  // namespace

bool ReadCmsEnvelope(const std::vector<uint8_t>& der, CmsEnvelope& out) {
  const uint8_t* p = der.data();
  Tlv info, type, wrapper, env, item;
  if (!Next(p, der.data() + der.size(), info) || !Is(info, V_ASN1_SEQUENCE, true)) return false;
  Range ci(info);
  if (!ci.Next(type) || !Is(type, V_ASN1_OBJECT, false) || OidText(type) != "1.2.840.113549.1.7.3")
    return false;
  if (!ci.Next(wrapper) || !Is(wrapper, 0, true, V_ASN1_CONTEXT_SPECIFIC)) return false;
  Range w(wrapper);
  if (!w.Next(env) || !Is(env, V_ASN1_SEQUENCE, true)) return false;
  Range e(env);
  if (!e.Next(item) || !Is(item, V_ASN1_INTEGER, false)) return false;
  if (!e.Next(item)) return false;
  if (Is(item, 0, true, V_ASN1_CONTEXT_SPECIFIC) && !e.Next(item)) return false;  // originator
  if (!Is(item, V_ASN1_SET, true)) return false;
  // The first recipient, a key transport one: version, recipient id,
  // algorithm, wrapped key.
  Range recipients(item);
  Tlv ktri, field;
  if (!recipients.Next(ktri) || !Is(ktri, V_ASN1_SEQUENCE, true)) return false;
  Range k(ktri);
  if (!k.Next(field) || !Is(field, V_ASN1_INTEGER, false) || !k.Next(field) || !k.Next(field) ||
      !Is(field, V_ASN1_SEQUENCE, true) || !k.Next(field) || !Is(field, V_ASN1_OCTET_STRING, false))
    return false;
  out.wrappedKey.assign(field.content, field.content + field.length);
  // The encrypted content: type, algorithm with its IV, the content.
  Tlv eci, algorithm, oid, iv, content;
  if (!e.Next(eci) || !Is(eci, V_ASN1_SEQUENCE, true)) return false;
  Range c(eci);
  if (!c.Next(field) || !c.Next(algorithm) || !Is(algorithm, V_ASN1_SEQUENCE, true)) return false;
  Range a(algorithm);
  if (!a.Next(oid) || !Is(oid, V_ASN1_OBJECT, false) || !a.Next(iv) ||
      !Is(iv, V_ASN1_OCTET_STRING, false))
    return false;
  out.cipherOid = OidText(oid);
  out.iv.assign(iv.content, iv.content + iv.length);
  if (!c.Next(content) || content.tag != 0 || content.cls != V_ASN1_CONTEXT_SPECIFIC) return false;
  out.encryptedContent.clear();
  if (!content.constructed) {
    out.encryptedContent.assign(content.content, content.content + content.length);
  } else {
    Range parts(content);
    Tlv part;
    while (parts.Next(part)) {
      if (!Is(part, V_ASN1_OCTET_STRING, false)) return false;
      out.encryptedContent.insert(out.encryptedContent.end(), part.content,
                                  part.content + part.length);
    }
  }
  return !out.wrappedKey.empty() && !out.encryptedContent.empty();
}

}  // namespace derazorud
