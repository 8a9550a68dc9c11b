// Certificates written, made and removed. Certificates are public objects:
// a read-write session changes them without a login (the token's
// kWritePublicObject); a certificate that needs a new container needs the
// user's login, as every new container does. Keys are never changed here.
#include <openssl/x509.h>

#include <cstring>

#include "sim/ukey/pkcs11/codes.h"
#include "sim/ukey/pkcs11/internal.h"

namespace ukey::p11 {
namespace {

// d2i_X509 advances p past what it parsed, so the value counts as whole only if it parses and no
// bytes trail after the certificate. X509_free accepts the null of a failed parse.
bool WholeCertificate(const Bytes& der) {
  const unsigned char* p = der.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  bool whole = x && p == der.data() + der.size();
  X509_free(x);
  return whole;
}

// Attributes a new certificate may carry besides its value; the ones the
// value decides are taken from the value.
bool AcceptedOnCreate(CK_ATTRIBUTE_TYPE t) {
  // Any attribute not listed here makes CreateObject refuse the whole template with
  // CKR_ATTRIBUTE_TYPE_INVALID.
  switch (t) {
    case CKA_CLASS:
    case CKA_CERTIFICATE_TYPE:
    case CKA_TOKEN:
    case CKA_PRIVATE:
    case CKA_MODIFIABLE:
    case CKA_LABEL:
    case CKA_ID:
    case CKA_SUBJECT:
    case CKA_ISSUER:
    case CKA_SERIAL_NUMBER:
    case CKA_VALUE:
    case CKA_TRUSTED:
    case CKA_CERTIFICATE_CATEGORY:
    case CKA_START_DATE:
    case CKA_END_DATE:
    case CKA_CHECK_VALUE:
      return true;
    default:
      return false;
  }
}

// The label is used after stripping " sign" or " enc", but only if it is a valid name not already
// taken by a container. Unlike key generation, an existing container of that name is not reused.
// Otherwise the name is "P11_" followed by the hex of 4 random bytes.
std::string NewContainerName(const Template& t, const store::Application& app) {
  if (const Attr* label = FindAttr(t, CKA_LABEL)) {
    std::string name(label->value.begin(), label->value.end());
    for (const char* suffix : {" sign", " enc"})
      if (name.size() > std::strlen(suffix) &&
          name.compare(name.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
        name.resize(name.size() - std::strlen(suffix));
    bool taken = false;
    for (const auto& c : app.containers) taken |= c.name == name;
    if (store::ValidName(name) && !taken) return name;
  }
  uint8_t r[4];
  simcrypto::RandomBytes(r, sizeof r);
  return "P11_" + simcrypto::ToHex(r, sizeof r, true);
}

}  // namespace

// Only a certificate's CKA_VALUE can actually change. Every other attribute must equal its current
// value, or the value a new certificate would give it (a new subject, for example). Every
// attribute is checked before anything is written, so one refused attribute leaves the token
// unchanged.
CK_RV SetAttributeValue(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE obj, const Template& t) {
  Bound b;
  if (CK_RV rv = Bind(h, b)) return rv;
  if (!b.session->rw) return CKR_SESSION_READ_ONLY;
  ObjectRef ref;
  if (CK_RV rv = Resolve(b, obj, ref)) return rv;
  AttributeSet now = AttributesOf(b.key->typeCode, ref);
  const Attr* value = FindAttr(t, CKA_VALUE);
  bool certificate = ref.id.kind == ObjectKind::kCertificate;
  AttributeSet next;
  store::Container changed;
  if (certificate && value) {
    if (!WholeCertificate(value->value)) return CKR_ATTRIBUTE_VALUE_INVALID;
    // The record is copied and the new certificate is placed on the handle's pair, so `next` holds
    // the attributes the object would have after the write.
    changed = *ref.record;
    (ref.id.sign ? changed.signCert : changed.encCert) = value->value;
    next = AttributesOf(b.key->typeCode, ObjectRef{ref.id, &changed});
  }
  // Everything but a certificate's value stays as it is: the same value
  // again is accepted, another one refused.
  for (const Attr& a : t) {
    if (certificate && a.type == CKA_VALUE) continue;
    auto same = [&](const AttributeSet& set) {
      auto it = set.values.find(a.type);
      return it != set.values.end() && it->second == a.value;
    };
    if (same(now) || (value && same(next))) continue;
    // A known or sensitive attribute with a different value is read-only; any other attribute is
    // invalid for this object.
    if (now.values.count(a.type) || now.sensitive.count(a.type)) return CKR_ATTRIBUTE_READ_ONLY;
    return CKR_ATTRIBUTE_TYPE_INVALID;
  }
  // Nothing is written for a key, or for a certificate without a new value. For example, setting a
  // key's label to its current value returns CKR_OK.
  if (!certificate || !value) return CKR_OK;
  auto container = SharedContainer(b.session->app, ref.id.container);
  return FromSar(container->PutCertificate(ref.id.sign, value->value.data(), value->value.size(),
                                           token::Action::kWritePublicObject));
}

// Only X.509 certificates are created. The template needs a class and a whole DER value, may hold
// only listed attributes, and may not ask for a session or private object.
CK_RV CreateObject(CK_SESSION_HANDLE h, const Template& t, CK_OBJECT_HANDLE& out) {
  Bound b;
  if (CK_RV rv = Bind(h, b)) return rv;
  if (!b.session->rw) return CKR_SESSION_READ_ONLY;
  const Attr* cls = FindAttr(t, CKA_CLASS);
  if (!cls) return CKR_TEMPLATE_INCOMPLETE;
  if (UlongOf(*cls) != CKO_CERTIFICATE) return CKR_ATTRIBUTE_VALUE_INVALID;
  for (const Attr& a : t)
    if (!AcceptedOnCreate(a.type)) return CKR_ATTRIBUTE_TYPE_INVALID;
  if (const Attr* type = FindAttr(t, CKA_CERTIFICATE_TYPE); type && UlongOf(*type) != CKC_X_509)
    return CKR_ATTRIBUTE_VALUE_INVALID;
  // Only token objects are kept, and certificates on the key are public.
  if (const Attr* tok = FindAttr(t, CKA_TOKEN); tok && !BoolOf(*tok))
    return CKR_TEMPLATE_INCONSISTENT;
  if (const Attr* priv = FindAttr(t, CKA_PRIVATE); priv && BoolOf(*priv))
    return CKR_TEMPLATE_INCONSISTENT;
  const Attr* value = FindAttr(t, CKA_VALUE);
  if (!value) return CKR_TEMPLATE_INCOMPLETE;
  if (!WholeCertificate(value->value)) return CKR_ATTRIBUTE_VALUE_INVALID;

  // Where the certificate goes: the pair a 2603 identifier names, else the
  // pair holding its public key, else a new container of its own.
  std::string name;
  bool sign = true;
  bool placed = false;
  const Attr* id = FindAttr(t, CKA_ID);
  // The placement order is a parsed 2603 identifier first, then a pair whose public key matches
  // the certificate's, then a new container.
  if (b.key->typeCode == 2603 && id) placed = ParseHaiTaiIdentifier(id->value, name, sign);
  int keyUsage = 0;
  Bytes publicValue = CertificatePublicValue(value->value, &keyUsage);
  for (const auto& c : b.app->containers) {
    if (placed || publicValue.empty()) break;
    // Each container's signing pair is tried before its encryption pair. The first match across
    // containers wins, since `placed` ends the outer loop.
    for (bool s : {true, false})
      if (!placed && (s ? c.sign : c.enc).pub == publicValue) {
        name = c.name;
        sign = s;
        placed = true;
      }
  }
  if (!placed) {
    name = NewContainerName(t, *b.app);
    // With no pair found, keyUsage picks the pair: encryption only when a bit of 0x30 is set and
    // none of 0xC0. For example, 0x20 gives encryption, while 0xA0 and 0 give signing.
    sign = !((keyUsage & 0x30) && !(keyUsage & 0xC0));
  }
  const store::Container* existing = nullptr;
  for (const auto& c : b.app->containers)
    if (c.name == name) existing = &c;
  // A pair that already holds a certificate is refused. The name check covers names taken from a
  // 2603 identifier too.
  if (existing && !(sign ? existing->signCert : existing->encCert).empty())
    return CKR_TEMPLATE_INCONSISTENT;
  if (!store::ValidName(name)) return CKR_ATTRIBUTE_VALUE_INVALID;

  const token::Application& app = b.session->app;
  // A new container needs the user's login on the token. A container created here is deleted again
  // if the certificate cannot be written.
  if (!existing)
    if (uint32_t rc = app.CreateContainer(name)) return FromSar(rc);
  auto container = SharedContainer(app, name);
  uint32_t rc = container->PutCertificate(sign, value->value.data(), value->value.size(),
                                          token::Action::kWritePublicObject);
  if (rc) {
    if (!existing) app.DeleteContainer(name);
    return FromSar(rc);
  }
  const token::Device& dev = app.device();
  State& s = State::Get();
  std::lock_guard<std::mutex> g(s.mutex);
  // The handle is taken under the state lock from the final container name and pair.
  out = s.HandleOf(
      ObjectId{dev.Serial(), dev.Insertion(), app.Name(), name, ObjectKind::kCertificate, sign});
  return CKR_OK;
}

CK_RV DestroyObject(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE obj) {
  Bound b;
  if (CK_RV rv = Bind(h, b)) return rv;
  if (!b.session->rw) return CKR_SESSION_READ_ONLY;
  ObjectRef ref;
  if (CK_RV rv = Resolve(b, obj, ref)) return rv;
  // Keys cannot be destroyed. Only the certificate on the handle's pair is removed; the container
  // itself is not deleted here.
  if (ref.id.kind != ObjectKind::kCertificate) return CKR_ACTION_PROHIBITED;
  auto container = SharedContainer(b.session->app, ref.id.container);
  return FromSar(container->RemoveCertificate(ref.id.sign, token::Action::kWritePublicObject));
}

}  // namespace ukey::p11
