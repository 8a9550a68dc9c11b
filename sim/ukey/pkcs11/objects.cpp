/*
 * Builds the PKCS #11 view of a key's containers. TokenObjects lists which certificates and key
 * halves exist, and AttributesOf turns one of them into its attribute map, decoding the
 * certificate with OpenSSL and the RSA key through simcrypto. Built attribute sets and RSA
 * exponents are kept in process-wide maps, each behind its own mutex and keyed by the record data
 * they depend on, so a changed record misses the cache rather than reading old data. Each map is
 * emptied whole once it reaches its size bound.
 */
#include "sim/ukey/pkcs11/objects.h"

#include <openssl/core_names.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <map>
#include <mutex>

#include "sim/ukey/pkcs11/vendor_mechanisms.h"

namespace ukey::p11 {
namespace {

using store::ContainerType;

// Produces the native-endian bytes of a CK_ULONG, the same size ReadTemplate demands for CK_ULONG
// attributes in a template, so values can be compared byte for byte.
Bytes Ulong(CK_ULONG v) {
  Bytes b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

// Produces one byte, CK_TRUE or CK_FALSE, so the value compares equal to a one-byte CK_BBOOL in a
// search template.
Bytes Bool(bool v) {
  return Bytes{static_cast<uint8_t>(v ? CK_TRUE : CK_FALSE)};
}

Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using Cert = std::unique_ptr<X509, X509Free>;

// Returns null when the bytes do not start with a DER certificate.
Cert Parse(const Bytes& der) {
  const unsigned char* p = der.data();
  return Cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// Encodes in two passes. The first call, with a null buffer, gives the length; the second writes
// and advances p. The result is empty when encoding fails.
template <class T, class Fn>
Bytes Der(const T* object, Fn i2d) {
  int n = i2d(object, nullptr);
  if (n <= 0) return {};
  Bytes out(static_cast<size_t>(n));
  unsigned char* p = out.data();
  i2d(object, &p);
  return out;
}

Bytes Sha1(const Bytes& data) {
  Bytes out(SHA_DIGEST_LENGTH);
  SHA1(data.data(), data.size(), out.data());
  return out;
}

// The modulus and public exponent of an RSA pair, from its private key when
// the record keeps one (the exponent is not kept on its own). Decoding the
// private key is by far the dearest step of an object's attributes, asked
// for on every search and read; the exponent is remembered by modulus,
// which names the pair.
bool RsaPublicParts(const store::KeyPair& pair, Bytes& n, Bytes& e) {
  n = pair.pub;
  e = {0x01, 0x00, 0x01};
  // Without a private key the exponent cannot be learned, so the default set above stands. The
  // result only says whether a modulus exists.
  if (pair.priv.empty()) return !n.empty();
  static std::mutex mutex;
  static std::map<std::string, Bytes> exponents;
  const std::string modulus(n.begin(), n.end());
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto known = exponents.find(modulus);
    if (known != exponents.end()) {
      e = known->second;
      return !n.empty();
    }
  }
  simcrypto::PKey k = simcrypto::PrivateKeyFromDer(pair.priv);
  simcrypto::RsaParts parts;
  // An exponent is used and cached only when the decoded key's modulus equals the stored one. A
  // record whose halves disagree keeps the default and is not remembered.
  if (k && simcrypto::RsaExport(k.get(), parts, false) && parts.n == n) {
    e = parts.e;
    std::lock_guard<std::mutex> lock(mutex);
    // Emptying the whole map at 256 entries bounds memory; later reads simply decode again.
    if (exponents.size() >= 256) exponents.clear();  // keys come and go; a few are in use
    exponents[modulus] = e;
  }
  return !n.empty();
}

std::string LabelFor(const std::string& container, bool sign) {
  // For example, "c1" with sign gives "c1 sign", and without sign gives "c1 enc".
  return container + (sign ? " sign" : " enc");
}

Bytes EcPoint(const Bytes& xy) {
  // Wraps X || Y as a DER OCTET STRING whose content starts with 0x04. For a 64-byte xy the length
  // byte is 65 and the result is 67 bytes.
  Bytes out = {0x04, static_cast<uint8_t>(xy.size() + 1), 0x04};
  out.insert(out.end(), xy.begin(), xy.end());
  return out;
}

}  // namespace

// A certificate counts as present from its DER alone, even in an empty container. A key half needs
// a non-empty container and a present pair, and the private half also needs private bytes.
bool ObjectPresent(const store::Container& c, ObjectKind kind, bool sign) {
  const store::KeyPair& pair = sign ? c.sign : c.enc;
  switch (kind) {
    case ObjectKind::kCertificate:
      return !(sign ? c.signCert : c.encCert).empty();
    case ObjectKind::kPublicKey:
      return c.type != ContainerType::kEmpty && pair.Present();
    case ObjectKind::kPrivateKey:
      return c.type != ContainerType::kEmpty && pair.Present() && !pair.priv.empty();
  }
  return false;
}

// Each ObjectRef points into app.containers, so app must outlive the returned vector.
std::vector<ObjectRef> TokenObjects(const std::string& serial, uint32_t insertion,
                                    const store::Application& app, bool withPrivate) {
  std::vector<ObjectRef> out;
  for (const auto& c : app.containers)
    for (bool sign : {true, false})
      for (ObjectKind kind :
           {ObjectKind::kCertificate, ObjectKind::kPublicKey, ObjectKind::kPrivateKey}) {
        if (kind == ObjectKind::kPrivateKey && !withPrivate) continue;
        if (!ObjectPresent(c, kind, sign)) continue;
        out.push_back({ObjectId{serial, insertion, app.name, c.name, kind, sign}, &c});
      }
  return out;
}

Bytes CertificatePublicValue(const Bytes& der, int* keyUsage) {
  Cert x = Parse(der);
  if (!x) return {};
  if (keyUsage) {
    // X509_get_key_usage gives UINT32_MAX when the extension is absent; that is reported as 0.
    uint32_t ku = X509_get_key_usage(x.get());
    *keyUsage = ku == UINT32_MAX ? 0 : static_cast<int>(ku & 0xff);
  }
  EVP_PKEY* key = X509_get0_pubkey(x.get());
  if (!key) return {};
  // RSA keys yield their modulus. Any other key must give a 65-byte point starting with 0x04,
  // whose first byte is dropped to leave 64 bytes; every other form yields empty.
  if (EVP_PKEY_is_a(key, "RSA")) {
    simcrypto::RsaParts parts;
    return simcrypto::RsaExport(key, parts, false) ? parts.n : Bytes();
  }
  unsigned char point[133];
  size_t len = 0;
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &len) !=
          1 ||
      len != 65 || point[0] != 0x04)
    return {};
  return Bytes(point + 1, point + 65);
}

Bytes IdentifierFor(int32_t typeCode, const std::string& container, bool sign,
                    const Bytes& publicValue) {
  // For example, container "c1" with sign gives the five bytes "c1#2" followed by 0.
  if (typeCode == 2603) {
    Bytes id = Text(container + (sign ? "#2" : "#1"));
    id.push_back(0);
    return id;
  }
  return Sha1(publicValue);
}

bool ParseHaiTaiIdentifier(const Bytes& id, std::string& container, bool& sign) {
  std::string text(id.begin(), id.end());
  // One trailing NUL is optional. Any other NUL, or no name byte before the suffix, is refused.
  // For example, "c1#1" plus NUL gives container "c1" with sign false, while "#2" alone fails the
  // size check.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  if (text.size() < 3 || text.find('\0') != std::string::npos) return false;
  std::string tail = text.substr(text.size() - 2);
  if (tail != "#2" && tail != "#1") return false;
  container = text.substr(0, text.size() - 2);
  sign = tail == "#2";
  return true;
}

simcrypto::PKey PublicKeyOf(const store::Container& c, bool sign) {
  const store::KeyPair& pair = sign ? c.sign : c.enc;
  if (!pair.Present()) return nullptr;
  // RSA is rebuilt from the modulus and exponent. SM2 splits the 64-byte public value into 32-byte
  // X and Y. Any other type or length gives null.
  if (c.type == ContainerType::kRsa) {
    simcrypto::RsaParts parts;
    if (!RsaPublicParts(pair, parts.n, parts.e)) return nullptr;
    return simcrypto::RsaFromParts(parts, false);
  }
  if (c.type == ContainerType::kEcc && pair.pub.size() == 64)
    return simcrypto::Sm2FromPublic(Bytes(pair.pub.begin(), pair.pub.begin() + 32),
                                    Bytes(pair.pub.begin() + 32, pair.pub.end()));
  return nullptr;
}

namespace {

AttributeSet BuildAttributes(int32_t typeCode, const ObjectRef& object) {
  AttributeSet a;
  auto& v = a.values;
  const store::Container& c = *object.record;
  const bool sign = object.id.sign;
  const Bytes& certDer = sign ? c.signCert : c.encCert;
  const store::KeyPair& pair = sign ? c.sign : c.enc;
  const bool rsa = c.type == ContainerType::kRsa;

  // Without a pair, the certificate's public value is used, so a lone certificate still gets the
  // identifier its key would have.
  Bytes publicValue = pair.Present() ? pair.pub : CertificatePublicValue(certDer);
  v[CKA_TOKEN] = Bool(true);
  v[CKA_LABEL] = Text(LabelFor(c.name, sign));
  v[CKA_ID] = IdentifierFor(typeCode, c.name, sign, publicValue);
  v[CKA_COPYABLE] = Bool(false);

  // The subject is parsed once and shared by certificate and key objects; an unparseable
  // certificate leaves it empty.
  Cert cert = certDer.empty() ? nullptr : Parse(certDer);
  Bytes subject = cert ? Der(X509_get_subject_name(cert.get()), i2d_X509_NAME) : Bytes();

  if (object.id.kind == ObjectKind::kCertificate) {
    v[CKA_CLASS] = Ulong(CKO_CERTIFICATE);
    v[CKA_PRIVATE] = Bool(false);
    v[CKA_MODIFIABLE] = Bool(true);
    v[CKA_DESTROYABLE] = Bool(true);
    v[CKA_CERTIFICATE_TYPE] = Ulong(CKC_X_509);
    v[CKA_TRUSTED] = Bool(false);
    v[CKA_CERTIFICATE_CATEGORY] = Ulong(1);  // the token's user's own
    Bytes hash = Sha1(certDer);
    // The check value is the first three bytes of the certificate's SHA-1.
    v[CKA_CHECK_VALUE] = Bytes(hash.begin(), hash.begin() + 3);
    v[CKA_START_DATE] = Bytes();
    v[CKA_END_DATE] = Bytes();
    v[CKA_SUBJECT] = subject;
    v[CKA_VALUE] = certDer;
    v[CKA_URL] = Bytes();
    v[CKA_HASH_OF_SUBJECT_PUBLIC_KEY] = Bytes();
    v[CKA_HASH_OF_ISSUER_PUBLIC_KEY] = Bytes();
    v[CKA_JAVA_MIDP_SECURITY_DOMAIN] = Ulong(0);
    if (cert) {
      v[CKA_ISSUER] = Der(X509_get_issuer_name(cert.get()), i2d_X509_NAME);
      v[CKA_SERIAL_NUMBER] = Der(X509_get0_serialNumber(cert.get()), i2d_ASN1_INTEGER);
    } else {
      v[CKA_ISSUER] = Bytes();
      v[CKA_SERIAL_NUMBER] = Bytes();
    }
    return a;
  }

  const bool isPrivate = object.id.kind == ObjectKind::kPrivateKey;
  v[CKA_CLASS] = Ulong(isPrivate ? CKO_PRIVATE_KEY : CKO_PUBLIC_KEY);
  v[CKA_PRIVATE] = Bool(isPrivate);
  v[CKA_MODIFIABLE] = Bool(false);
  v[CKA_DESTROYABLE] = Bool(false);
  v[CKA_KEY_TYPE] = Ulong(rsa ? CKK_RSA : CKK_EC);
  v[CKA_START_DATE] = Bytes();
  v[CKA_END_DATE] = Bytes();
  v[CKA_DERIVE] = Bool(false);
  // Signing pairs are made on the key; encryption pairs come in protected.
  v[CKA_LOCAL] = Bool(sign);
  v[CKA_KEY_GEN_MECHANISM] = Ulong(rsa ? CKM_RSA_PKCS_KEY_PAIR_GEN : CKM_EC_KEY_PAIR_GEN);
  v[CKA_SUBJECT] = subject;
  Bytes n, e;
  if (rsa) {
    // The result is ignored. n is always the stored public value, so CKA_MODULUS is the stored
    // bytes even when no exponent could be decoded.
    RsaPublicParts(pair, n, e);
    v[CKA_MODULUS] = n;
    v[CKA_PUBLIC_EXPONENT] = e;
  } else {
    v[CKA_EC_PARAMS] = Bytes(std::begin(kSm2CurveOid), std::end(kSm2CurveOid));
  }
  if (!isPrivate) {
    v[CKA_ENCRYPT] = Bool(!sign);
    v[CKA_VERIFY] = Bool(sign);
    v[CKA_VERIFY_RECOVER] = Bool(false);
    v[CKA_WRAP] = Bool(false);
    v[CKA_TRUSTED] = Bool(false);
    if (rsa)
      v[CKA_MODULUS_BITS] = Ulong(static_cast<CK_ULONG>(pair.bits ? pair.bits : n.size() * 8));
    else
      v[CKA_EC_POINT] = EcPoint(pair.pub);
    return a;
  }
  v[CKA_SENSITIVE] = Bool(true);
  v[CKA_DECRYPT] = Bool(!sign);
  v[CKA_SIGN] = Bool(sign);
  v[CKA_SIGN_RECOVER] = Bool(false);
  v[CKA_UNWRAP] = Bool(false);
  v[CKA_EXTRACTABLE] = Bool(false);
  v[CKA_ALWAYS_SENSITIVE] = Bool(true);
  v[CKA_NEVER_EXTRACTABLE] = Bool(true);
  v[CKA_WRAP_WITH_TRUSTED] = Bool(false);
  v[CKA_ALWAYS_AUTHENTICATE] = Bool(false);
  // Private values are only listed as sensitive and have no entry in values. CopyOut therefore
  // reports them as sensitive, and Matches fails any template that names them.
  if (rsa)
    a.sensitive = {CKA_PRIVATE_EXPONENT, CKA_PRIME_1,     CKA_PRIME_2,
                   CKA_EXPONENT_1,       CKA_EXPONENT_2, CKA_COEFFICIENT};
  else
    a.sensitive = {CKA_VALUE};
  return a;
}

}  // namespace

// An object's attributes follow from a few facts of its record; building
// them decodes its certificate and key, dear in this library, and callers
// ask for them on every search and read. They are remembered by those facts.
AttributeSet AttributesOf(int32_t typeCode, const ObjectRef& object) {
  const store::Container& c = *object.record;
  const bool sign = object.id.sign;
  const store::KeyPair& pair = sign ? c.sign : c.enc;
  const Bytes& certDer = sign ? c.signCert : c.encCert;
  // The key holds every record field BuildAttributes reads. The name and public value carry length
  // prefixes, and the certificate comes last, so the bytes of one field cannot run into the next.
  std::string facts = std::to_string(typeCode) + "|" +
                      std::to_string(static_cast<int>(object.id.kind)) + "|" + (sign ? "s" : "e") +
                      "|" + std::to_string(static_cast<int>(c.type)) + "|" +
                      std::to_string(pair.bits) + "|" + (pair.priv.empty() ? "-" : "+") + "|" +
                      std::to_string(c.name.size()) + ":" + c.name + "|" +
                      std::to_string(pair.pub.size()) + ":";
  facts.append(pair.pub.begin(), pair.pub.end());
  facts += "|";
  facts.append(certDer.begin(), certDer.end());
  static std::mutex mutex;
  static std::map<std::string, AttributeSet> known;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto at = known.find(facts);
    // Returns a copy. Building runs outside the lock, so two threads may build the same set;
    // emplace then keeps the first and drops the second.
    if (at != known.end()) return at->second;
  }
  AttributeSet a = BuildAttributes(typeCode, object);
  std::lock_guard<std::mutex> lock(mutex);
  // Emptying the whole map at 512 entries bounds memory at the cost of rebuilding.
  if (known.size() >= 512) known.clear();  // keys come and go; a few are in use
  known.emplace(std::move(facts), a);
  return a;
}

}  // namespace ukey::p11
