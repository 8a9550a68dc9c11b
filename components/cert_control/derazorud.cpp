/*
 * Implements the certificate control's dispatch methods on top of the provider layer and OpenSSL.
 * Invoke turns every argument into text and routes a dispatch id to WriteCertificate,
 * InstallEnvelope or InstallEnvelopeFields. Each of these ends through Fail or Succeed, so
 * lastError_ and lastText_ always describe the latest such call for the two error getters. The two
 * installers decode an envelope and pick a container, either the one named or one found by walking
 * the provider's containers. They unwrap the content key with that container's signature key,
 * decrypt the PKCS#8 pair with OpenSSL, check it, and import it as the container's exchange pair.
 */
#include "components/cert_control/derazorud.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "components/cert_control/cms_envelope.h"
#include "platform/crypt/base64.h"
#include "platform/crypt/pem.h"

namespace derazorud {
namespace {

namespace csp = platform::csp;
namespace disp = platform::dispatch;
using disp::Variant;
using Bytes = std::vector<uint8_t>;

std::unique_ptr<csp::Context> Open(const std::string& provider, const std::string& container,
                                   uint32_t& rc) {
  std::unique_ptr<csp::Context> c;
  // Callers test the returned pointer and keep rc as the failure code when it is empty.
  rc = csp::Context::Acquire(container, provider, csp::kProvRsaFull, 0, c);
  return c;
}

// The container names of a provider, in its order.
std::vector<std::string> Containers(const std::string& provider) {
  std::vector<std::string> names;
  std::unique_ptr<csp::Context> list;
  // A verify-only, silent context on the empty container name is used just for listing; when it
  // cannot be acquired the list is empty, and the searching callers end with kNoContainer.
  if (csp::Context::Acquire("", provider, csp::kProvRsaFull, csp::kVerifyContext | csp::kSilent,
                            list))
    return names;
  std::string name;
  // EnumContainers is asked for the first name once and then for each next one, until it returns
  // nonzero.
  for (bool first = true; list->EnumContainers(first, name) == 0; first = false)
    names.push_back(name);
  return names;
}

Bytes CertificateDer(const std::string& text) {
  // A failed decode gives empty bytes, which every caller treats as a malformed certificate.
  auto der = platform::crypt::Base64Decode(platform::crypt::PemBody(text));
  return der ? *der : Bytes();
}

Bytes PublicKeyOf(const Bytes& certDer) {
  // Re-encodes the certificate's SubjectPublicKeyInfo as DER so it can be compared byte for byte
  // with what a container's GetPublicKey returns; any parse failure gives empty bytes.
  const unsigned char* p = certDer.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(certDer.size()));
  Bytes out;
  unsigned char* spki = nullptr;
  int n = x ? i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x), &spki) : 0;
  if (n > 0) out.assign(spki, spki + n);
  OPENSSL_free(spki);
  X509_free(x);
  return out;
}

// The public key of a PKCS#8 key pair as a SubjectPublicKeyInfo.
Bytes PublicKeyOfPair(const Bytes& pkcs8) {
  const unsigned char* p = pkcs8.data();
  // d2i_AutoPrivateKey detects the key type, so decrypted bytes that are not a private key yield
  // empty output, which callers take as a failed opening.
  EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(pkcs8.size()));
  Bytes out;
  unsigned char* spki = nullptr;
  int n = key ? i2d_PUBKEY(key, &spki) : 0;
  if (n > 0) out.assign(spki, spki + n);
  OPENSSL_free(spki);
  EVP_PKEY_free(key);
  return out;
}

// Runs `call`; when the provider wants the PIN and one was given, logs in
// with it and runs it again (a PIN is only spent when it is needed).
uint32_t WithPin(csp::Context& c, const std::string& pin, const std::function<uint32_t()>& call) {
  uint32_t rc = call();
  // Only the not-authenticated code leads to a login; any other failure, or a failed login, is
  // returned as is and the call is not repeated.
  if (rc == csp::kScardNotAuthenticated && !pin.empty()) {
    rc = c.SetPin(pin);
    if (!rc) rc = call();
  }
  return rc;
}

bool Decipher(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv, const Bytes& in,
              Bytes& out) {
  // Key and IV must have exactly the cipher's lengths, so a content key of the wrong size is
  // rejected before OpenSSL sees it.
  if (!cipher || key.size() != static_cast<size_t>(EVP_CIPHER_get_key_length(cipher)) ||
      iv.size() != static_cast<size_t>(EVP_CIPHER_get_iv_length(cipher)))
    return false;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // The extra 32 bytes give update and final room to write past the input length for block sizes
  // up to 16; padding is checked in the final step.
  out.assign(in.size() + 32, 0);
  int n = 0, m = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx, cipher, nullptr, key.data(), iv.data()) == 1 &&
            EVP_DecryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
            EVP_DecryptFinal_ex(ctx, out.data() + n, &m) == 1;
  EVP_CIPHER_CTX_free(ctx);
  // Emptied on failure so no partial plaintext remains; on success trimmed to what was written,
  // e.g. 48 bytes of SM4-CBC ciphertext holding 40 plaintext bytes give n = 32 and m = 8.
  out.resize(ok ? static_cast<size_t>(n + m) : 0);
  return ok;
}

// The cipher a symmetric algorithm name or identifier stands for. SM1 and
// SSF33 are not public algorithms: the keys of this world serve them with
// SM4 in the same mode, and so does the control.
const EVP_CIPHER* FieldCipher(const std::string& name) {
  // Every listed name or identifier maps to SM4 in CBC mode; matching is exact, so any other
  // spelling or case gives null and InstallEnvelopeFields fails with kBadAlgorithm.
  static const char* kServedWithSm4[] = {"SCB2",
                                         "SSF33",
                                         "SM4",
                                         "1.2.156.10197.1.102",
                                         "1.2.156.10197.1.1000.102",
                                         "1.2.156.197.1.102",
                                         "1.2.156.197.1.1000.102",
                                         "1.2.156.10197.1.1000.103",
                                         "1.2.156.197.1.1000.103",
                                         "2.16.156.1.11000.3.33",
                                         "1.2.156.10197.1.104"};
  for (const char* n : kServedWithSm4)
    if (name == n) return EVP_sm4_cbc();
  return nullptr;
}

std::string LowerHex(const unsigned char* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // Two lowercase digits per byte, high nibble first, e.g. byte 0x3A gives "3a".
  for (size_t i = 0; i < size; ++i) out += {kDigits[data[i] >> 4], kDigits[data[i] & 15]};
  return out;
}

}  // namespace

bool DErazOrud::Fail(uint32_t code, const std::string& text) {
  // Records the code and text for the error getters and returns false, so callers can return
  // Fail(...) directly.
  lastError_ = code;
  lastText_ = text;
  return false;
}

bool DErazOrud::Succeed() {
  // Clears both so the error code reads 0 after a successful call.
  lastError_ = 0;
  lastText_.clear();
  return true;
}

bool DErazOrud::WriteCertificate(const std::string& provider, const std::string& certificate) {
  Bytes der = CertificateDer(certificate);
  Bytes key = der.empty() ? Bytes() : PublicKeyOf(der);
  if (key.empty()) return Fail(kBadEnvelope, "证书格式错误");
  // Scans every container, signature key before exchange key, and writes under the first key spec
  // whose public key equals the certificate's. Containers that fail to open are skipped; a failed
  // write ends the search with the provider's code.
  for (const std::string& name : Containers(provider)) {
    uint32_t rc = 0;
    auto c = Open(provider, name, rc);
    if (!c) continue;
    for (uint32_t spec : {csp::kAtSignature, csp::kAtKeyExchange}) {
      Bytes held;
      if (c->GetPublicKey(spec, held) != 0 || held != key) continue;
      if (uint32_t w = c->SetCertificate(spec, der)) return Fail(w, "写入证书失败");
      return Succeed();
    }
  }
  return Fail(kNoContainer, "找不到与证书匹配的密钥容器");
}

bool DErazOrud::InstallEnvelope(const std::string& provider, const std::string& container,
                                const std::string& envelope, const std::string& pin) {
  auto der = platform::crypt::Base64Decode(envelope);
  CmsEnvelope env;
  if (!der || !ReadCmsEnvelope(*der, env)) return Fail(kBadEnvelope, "数字信封格式错误");
  // The envelope's cipher OID is tried first as a cipher name, then through its ASN.1 object; only
  // ciphers OpenSSL knows are accepted, unlike the fixed table of InstallEnvelopeFields.
  const EVP_CIPHER* cipher = EVP_get_cipherbyname(env.cipherOid.c_str());
  if (!cipher) {
    ASN1_OBJECT* o = OBJ_txt2obj(env.cipherOid.c_str(), 1);
    cipher = o ? EVP_get_cipherbyobj(o) : nullptr;
    ASN1_OBJECT_free(o);
  }
  if (!cipher) return Fail(kBadAlgorithm, "不支持的对称算法");
  // The named container, or without a name the first whose signature key
  // opens the envelope.
  std::vector<std::string> candidates =
      container.empty() ? Containers(provider) : std::vector<std::string>{container};
  // Keeps the latest open or unwrap failure so the caller sees the provider's code when no
  // candidate works; it stays kNoContainer when there are no candidates.
  uint32_t last = kNoContainer;
  for (const std::string& name : candidates) {
    uint32_t rc = 0;
    auto c = Open(provider, name, rc);
    if (!c) {
      last = rc;
      continue;
    }
    Bytes contentKey, pkcs8;
    rc =
        WithPin(*c, pin, [&] { return c->Decrypt(csp::kAtSignature, env.wrappedKey, contentKey); });
    // A failed unwrap moves on to the next candidate. Once a content key comes out, a failed
    // decryption or a result that is not a private key ends the whole search with
    // kEnvelopeNotForKey.
    if (rc) {
      last = rc;
      continue;
    }
    if (!Decipher(cipher, contentKey, env.iv, env.encryptedContent, pkcs8) ||
        PublicKeyOfPair(pkcs8).empty())
      return Fail(kEnvelopeNotForKey, "数字信封解密失败");
    rc = WithPin(*c, pin, [&] { return c->ImportKeyPair(csp::kAtKeyExchange, pkcs8); });
    // The decrypted pair is zeroed as soon as the import has been attempted, whatever its result.
    std::fill(pkcs8.begin(), pkcs8.end(), 0);
    if (rc) return Fail(rc, "导入加密密钥对失败");
    return Succeed();
  }
  return Fail(last, "数字信封解密失败");
}

bool DErazOrud::InstallEnvelopeFields(const std::string& provider, const std::string& signCert,
                                      const std::string& encCert, const std::string& container,
                                      const std::string& algorithm, const std::string& wrappedKey,
                                      const std::string& iv, const std::string& sealedPair,
                                      const std::string& digestHex) {
  // The algorithm is checked against the fixed table first, before anything is decoded.
  const EVP_CIPHER* cipher = FieldCipher(algorithm);
  if (!cipher) return Fail(kBadAlgorithm, "不支持的对称算法");
  Bytes encDer = CertificateDer(encCert), signDer = CertificateDer(signCert);
  auto wrapped = platform::crypt::Base64Decode(wrappedKey);
  auto ivBytes = platform::crypt::Base64Decode(iv);
  auto sealed = platform::crypt::Base64Decode(sealedPair);
  Bytes encKey = encDer.empty() ? Bytes() : PublicKeyOf(encDer);
  Bytes signKey = signDer.empty() ? Bytes() : PublicKeyOf(signDer);
  // Both certificates and all three Base64 fields must decode; any failure gives kBadEnvelope.
  if (encKey.empty() || signKey.empty() || !wrapped || !ivBytes || !sealed)
    return Fail(kBadEnvelope, "数字信封格式错误");
  // The container named, else the one whose signature key is the signing
  // certificate's.
  std::string name = container;
  if (name.empty())
    for (const std::string& n : Containers(provider)) {
      uint32_t rc = 0;
      auto c = Open(provider, n, rc);
      Bytes held;
      if (c && c->GetPublicKey(csp::kAtSignature, held) == 0 && held == signKey) {
        name = n;
        break;
      }
    }
  if (name.empty()) return Fail(kNoContainer, "找不到与证书匹配的密钥容器");
  uint32_t rc = 0;
  auto c = Open(provider, name, rc);
  if (!c) return Fail(rc, "打开密钥容器失败");
  Bytes key, pkcs8;
  // No PIN is involved here; a provider failure in Decrypt is returned with its own code.
  if ((rc = c->Decrypt(csp::kAtSignature, *wrapped, key))) return Fail(rc, "数字信封解密失败");
  if (!Decipher(cipher, key, *ivBytes, *sealed, pkcs8))
    return Fail(kEnvelopeNotForKey, "数字信封解密失败");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  std::string wanted = digestHex;
  // Lowercasing lets the comparison with LowerHex ignore case; SM3 digests are 32 bytes, so a
  // matching digestHex has 64 hex digits.
  std::transform(wanted.begin(), wanted.end(), wanted.begin(),
                 [](unsigned char ch) { return std::tolower(ch); });
  if (EVP_Digest(pkcs8.data(), pkcs8.size(), digest, &size, EVP_sm3(), nullptr) != 1 ||
      LowerHex(digest, size) != wanted)
    return Fail(kEnvelopeNotForKey, "密钥对摘要校验失败");
  // The pair must be the one the encryption certificate certifies.
  if (PublicKeyOfPair(pkcs8) != encKey) return Fail(kEnvelopeNotForKey, "密钥对与加密证书不匹配");
  // Import happens only after the digest and public-key checks pass, and the encryption
  // certificate is written only after a successful import.
  rc = c->ImportKeyPair(csp::kAtKeyExchange, pkcs8);
  std::fill(pkcs8.begin(), pkcs8.end(), 0);
  if (rc) return Fail(rc, "导入加密密钥对失败");
  if ((rc = c->SetCertificate(csp::kAtKeyExchange, encDer))) return Fail(rc, "写入加密证书失败");
  return Succeed();
}

int DErazOrud::Invoke(int dispid, const std::vector<Variant>& args, Variant& result) {
  std::vector<std::string> text;
  // Arguments that do not convert become empty strings, so the methods see only text; the counts
  // checked below follow contract.h.
  for (const Variant& v : args) text.push_back(v.ToString().value_or(""));
  auto count = [&](size_t n) { return args.size() == n; };
  switch (dispid) {
    case certcontrol::kLastErrorCode:
      if (!count(0)) return disp::kBadParamCount;
      result = Variant(static_cast<int32_t>(lastError_));
      return disp::kOk;
    case certcontrol::kLastErrorText:
      if (!count(0)) return disp::kBadParamCount;
      result = Variant(lastText_);
      return disp::kOk;
    case certcontrol::kInstallEnvelope:
      if (!count(5)) return disp::kBadParamCount;
      // The third argument, 1 in the contract, is only checked and not passed on; the envelope and
      // PIN are the fourth and fifth.
      if (!args[2].ToInt32()) return disp::kTypeMismatch;
      result = Variant(InstallEnvelope(text[0], text[1], text[3], text[4]));
      return disp::kOk;
    case certcontrol::kWriteCertificate:
      if (!count(2)) return disp::kBadParamCount;
      result = Variant(WriteCertificate(text[0], text[1]));
      return disp::kOk;
    case certcontrol::kInstallEnvelopeFields:
      if (!count(10)) return disp::kBadParamCount;
      // The fourth argument, 0 in the contract, is checked and not passed on; the other nine texts
      // go to the method in order, the container being the fifth.
      if (!args[3].ToInt32()) return disp::kTypeMismatch;
      result = Variant(InstallEnvelopeFields(text[0], text[1], text[2], text[4], text[5], text[6],
                                             text[7], text[8], text[9]));
      return disp::kOk;
    default:
      // Unknown ids, like wrong argument counts, leave the recorded error state untouched.
      return disp::kMemberNotFound;
  }
}

}  // namespace derazorud
