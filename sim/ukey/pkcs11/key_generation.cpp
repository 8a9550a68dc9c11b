// RSA key pairs made on the key, and random bytes. A pair goes into the
// container its template names: for 2603 keys the container and pair of the
// identifier ("NAME#2" signing, "NAME#1" encryption); otherwise the
// container named by the label (a new one when there is none), as its
// signing pair unless the private key is asked to decrypt and not to sign.
// Identifiers of other keys are always the SHA-1 of the modulus.
#include "sim/ukey/pkcs11/codes.h"
#include "sim/ukey/pkcs11/internal.h"

namespace ukey::p11 {
namespace {

// Leading zero bytes are skipped before comparing the rest with 01 00 01. For example,
// {00,00,01,00,01} matches, while {01,00,01,00} and an empty value do not.
bool IsExponent65537(const Bytes& e) {
  size_t i = 0;
  while (i < e.size() && e[i] == 0) ++i;
  return Bytes(e.begin() + static_cast<long>(i), e.end()) == Bytes{0x01, 0x00, 0x01};
}

// Only attributes that are present are checked; a template without class, key type or token
// passes.
CK_RV CheckClass(const Template& t, CK_OBJECT_CLASS cls) {
  if (const Attr* a = FindAttr(t, CKA_CLASS); a && UlongOf(*a) != cls)
    return CKR_TEMPLATE_INCONSISTENT;
  if (const Attr* a = FindAttr(t, CKA_KEY_TYPE); a && UlongOf(*a) != CKK_RSA)
    return CKR_TEMPLATE_INCONSISTENT;
  if (const Attr* a = FindAttr(t, CKA_TOKEN); a && !BoolOf(*a)) return CKR_TEMPLATE_INCONSISTENT;
  return CKR_OK;
}

}  // namespace

// Every template and mechanism check comes before the login test, so a bad template is reported
// ahead of CKR_USER_NOT_LOGGED_IN.
CK_RV GenerateKeyPair(CK_SESSION_HANDLE h, const CK_MECHANISM& mechanism,
                      const Template& publicTemplate, const Template& privateTemplate,
                      CK_OBJECT_HANDLE& publicKey, CK_OBJECT_HANDLE& privateKey) {
  Bound b;
  if (CK_RV rv = Bind(h, b)) return rv;
  if (!b.session->rw) return CKR_SESSION_READ_ONLY;
  if (mechanism.mechanism != CKM_RSA_PKCS_KEY_PAIR_GEN) return CKR_MECHANISM_INVALID;
  if (mechanism.pParameter || mechanism.ulParameterLen) return CKR_MECHANISM_PARAM_INVALID;
  if (CK_RV rv = CheckClass(publicTemplate, CKO_PUBLIC_KEY)) return rv;
  if (CK_RV rv = CheckClass(privateTemplate, CKO_PRIVATE_KEY)) return rv;
  const Attr* bits = FindAttr(publicTemplate, CKA_MODULUS_BITS);
  if (!bits) return CKR_TEMPLATE_INCOMPLETE;
  CK_ULONG modulusBits = UlongOf(*bits);
  // Only these two sizes are accepted, the same range the mechanism table advertises for
  // CKM_RSA_PKCS_KEY_PAIR_GEN.
  if (modulusBits != 1024 && modulusBits != 2048) return CKR_KEY_SIZE_RANGE;
  if (const Attr* e = FindAttr(publicTemplate, CKA_PUBLIC_EXPONENT); e && !IsExponent65537(e->value))
    return CKR_ATTRIBUTE_VALUE_INVALID;
  // Private keys never leave the key.
  if (const Attr* a = FindAttr(privateTemplate, CKA_EXTRACTABLE); a && BoolOf(*a))
    return CKR_ATTRIBUTE_VALUE_INVALID;
  if (const Attr* a = FindAttr(privateTemplate, CKA_SENSITIVE); a && !BoolOf(*a))
    return CKR_ATTRIBUTE_VALUE_INVALID;
  if (!b.login.user) return CKR_USER_NOT_LOGGED_IN;

  std::string name;
  bool sign = true;
  bool named = false;
  const Attr* id = FindAttr(privateTemplate, CKA_ID);
  if (!id) id = FindAttr(publicTemplate, CKA_ID);
  // On a 2603 key, an identifier that parses fixes both the container and the pair. Otherwise the
  // label decides the name and the usage decides the pair.
  if (b.key->typeCode == 2603 && id) named = ParseHaiTaiIdentifier(id->value, name, sign);
  if (!named) {
    const Attr* label = FindAttr(privateTemplate, CKA_LABEL);
    if (!label) label = FindAttr(publicTemplate, CKA_LABEL);
    if (label) {
      name.assign(label->value.begin(), label->value.end());
      // The two suffixes are stripped in this order, each at most once. For example, "a enc sign"
      // becomes "a enc" and then "a". A name that is only a suffix is kept, because of the size
      // test.
      for (const std::string suffix : {" sign", " enc"})
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), std::string::npos, suffix) == 0)
          name.resize(name.size() - suffix.size());
    }
    // An invalid or missing name is replaced with "P11_" followed by the hex of 4 random bytes.
    if (!store::ValidName(name)) {
      uint8_t r[4];
      simcrypto::RandomBytes(r, sizeof r);
      name = "P11_" + simcrypto::ToHex(r, sizeof r, true);
    }
    const Attr* decrypt = FindAttr(privateTemplate, CKA_DECRYPT);
    const Attr* signs = FindAttr(privateTemplate, CKA_SIGN);
    // The pair is the encryption one only when CKA_DECRYPT is true and CKA_SIGN is absent or
    // false. For example, decrypt true with no sign attribute gives the encryption pair; both true
    // gives the signing pair.
    sign = !(decrypt && BoolOf(*decrypt) && !(signs && BoolOf(*signs)));
  }
  const store::Container* existing = nullptr;
  // If several containers share the name, the last one wins. An ECC container, or a pair that
  // already holds a key, is refused.
  for (const auto& c : b.app->containers)
    if (c.name == name) existing = &c;
  if (existing) {
    if (existing->type == store::ContainerType::kEcc) return CKR_TEMPLATE_INCONSISTENT;
    if ((sign ? existing->sign : existing->enc).Present()) return CKR_TEMPLATE_INCONSISTENT;
  }
  const token::Application& app = b.session->app;
  // A container is created only when none exists. If generation fails, a container created here is
  // deleted, but an existing one is left as it was.
  if (!existing)
    if (uint32_t rc = app.CreateContainer(name)) return FromSar(rc);
  simcrypto::PKey key;
  uint32_t rc = SharedContainer(app, name)->GenerateRsaPair(sign, modulusBits, key);
  if (rc) {
    if (!existing) app.DeleteContainer(name);
    return FromSar(rc);
  }
  const token::Device& dev = app.device();
  State& s = State::Get();
  // Both handles are taken under the state lock from identifiers that carry the device's serial
  // and insertion, the application, the container, the kind and the pair.
  std::lock_guard<std::mutex> g(s.mutex);
  publicKey =
      s.HandleOf(ObjectId{dev.Serial(), dev.Insertion(), app.Name(), name, ObjectKind::kPublicKey, sign});
  privateKey = s.HandleOf(
      ObjectId{dev.Serial(), dev.Insertion(), app.Name(), name, ObjectKind::kPrivateKey, sign});
  return CKR_OK;
}

CK_RV GenerateRandom(CK_SESSION_HANDLE h, uint8_t* out, CK_ULONG len) {
  Bound b;
  if (CK_RV rv = Bind(h, b)) return rv;
  // Only the session is checked, with no login needed. A zero length returns CKR_OK without
  // touching `out`.
  if (len && !simcrypto::RandomBytes(out, len)) return CKR_FUNCTION_FAILED;
  return CKR_OK;
}

}  // namespace ukey::p11
