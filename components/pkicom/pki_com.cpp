/*
 * Dispatches the key component's slots to handlers that read their Variant arguments, build a
 * short-lived CMS engine on the key or call key_facts' SKF reads, and put a text or a code into
 * the result. Login only stores the kind and PIN in kind_ and pin_; later handlers pass them to
 * each new engine, using "P11" when no kind was given. Failures other than bad arguments still
 * return kOk: Fail keeps the message in error_, which the kLastError slot returns, and puts an
 * empty text or a numeric code in the result. signer_ caches the certificate of the last
 * signature, and quick_ keeps one engine alive from QuickStart until kQuickEnd.
 */
#include "components/pkicom/pki_com.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "components/pkicom/contract.h"
#include "components/pkicom/formats.h"
#include "components/pkicom/key_facts.h"
#include "control/cms/certificate_text.h"
#include "control/cms/cms_engine.h"
#include "control/cms/pkcs7_pem.h"
#include "control/cms/session_cache.h"
#include "control/cms/sm2_primitives.h"

namespace pkicom {

namespace disp = platform::dispatch;

namespace {

constexpr const char* kBadServerSignature = "服务端签名数据格式错误";
constexpr const char* kContentMismatch = "签名原文与服务端签名不符";
constexpr const char* kVerifyFailed = "验证签名失败";
constexpr const char* kNoQuickRun = "快速签名未开始";
constexpr const char* kBadCertificateKind = "不支持的证书类型";
constexpr const char* kBadKeyKind = "不支持的UKey类型";
constexpr const char* kNoDevice = "未找到指定的设备";
constexpr const char* kNoDevices = "未找到指定类型的设备";
constexpr const char* kBadEncrypted = "加密数据格式错误";
constexpr const char* kNotSm2 = "UKey中没有SM2加密密钥";

// The argument at `index` as text; false when it is missing or no text.
bool TextArg(const std::vector<disp::Variant>& args, size_t index, std::string& out, int& status) {
  // status is written only on failure, so a caller that chains several reads with || returns the
  // dispatch status of the first read that failed.
  if (index >= args.size()) {
    status = disp::kBadParamCount;
    return false;
  }
  std::optional<std::string> text = args[index].ToString();
  if (!text) {
    status = disp::kTypeMismatch;
    return false;
  }
  out = *text;
  return true;
}

// Same contract as TextArg, for a 32-bit integer: a missing argument is a count error and one that
// will not convert is a type mismatch.
bool IntArg(const std::vector<disp::Variant>& args, size_t index, int& out, int& status) {
  if (index >= args.size()) {
    status = disp::kBadParamCount;
    return false;
  }
  std::optional<int32_t> number = args[index].ToInt32();
  if (!number) {
    status = disp::kTypeMismatch;
    return false;
  }
  out = *number;
  return true;
}

std::string Upper(std::string text) {
  // Each byte is cast to unsigned char before toupper, because a negative char, as UTF-8 bytes are
  // when char is signed, is undefined for toupper; only ASCII letters change.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// "SM2", "RSA" (or the interfaces they are reached through), or empty for
// any kind; false for other kinds.
bool KeyKindOf(const std::string& text, std::string& kind) {
  // Matching ignores case: "skf" and "Sm2" both give "SM2", "p11" gives "RSA", and "" or "all"
  // clear kind so that callers filter nothing.
  std::string upper = Upper(text);
  if (upper.empty() || upper == "ALL") kind.clear();
  else if (upper == "SM2" || upper == "SKF") kind = "SM2";
  else if (upper == "RSA" || upper == "P11") kind = "RSA";
  else return false;
  return true;
}

std::string CertificateLine(const std::string& pem) {
  std::vector<unsigned char> der;
  // Empty whenever DerOf cannot turn the PEM into DER, so callers pass on an empty text rather
  // than a partial one.
  return DerOf(pem, der) ? OneLine(der) : std::string();
}

}  // namespace

CPkiCom::CPkiCom() = default;
CPkiCom::~CPkiCom() = default;

int CPkiCom::Invoke(int slot, const Args& args, Variant& result) {
  // The result is reset first, so a handler that returns early on a bad argument leaves an empty
  // Variant and never the caller's old value.
  result = Variant();
  switch (slot) {
    case kLogin: return Login(args, result);
    case kSignP7: return SignP7(args, result);
    case kVerifyP7: return VerifyP7(args, result);
    case kCertificate: return Certificate(args, result);
    case kSignP1: return SignP1(args, result);
    case kVerifyP1: return VerifyP1(args, result);
    // The message of the last Fail or failed SignWith or CertificateWith; a success never clears
    // error_, so it may describe an earlier call.
    case kLastError: result = Variant(error_); return disp::kOk;
    case kEncrypt: return Encrypt(args, result);
    case kDecrypt: return Decrypt(args, result);
    case kHardwareSerial: return HardwareSerial(result);
    case kCertificateOfKind: return CertificateOfKind(args, result);
    case kLibraryName: return LibraryName(result);
    case kEccDecrypt: return EccDecrypt(args, result);
    case kQuickStart: return QuickStart(result);
    case kQuickSign: return QuickSign(args, result);
    // Dropping quick_ destroys the kept engine; a later QuickSign fails with kNoQuickRun until
    // QuickStart runs again.
    case kQuickEnd: quick_.reset(); result = Variant(int32_t{0}); return disp::kOk;
    case kDeviceList: return DeviceList(args, result);
    case kSignOnDevice: return SignOnDevice(args, result);
    case kDeviceCertificate: return DeviceCertificate(args, result);
    case kChangePin: return ChangePin(args, result);
    default: return disp::kMemberNotFound;
  }
}

// Failure at the component level, not the dispatch level: the host sees kOk, reads `empty` (an
// empty text unless a code such as 1 or 2 is given), and fetches the message through kLastError.
int CPkiCom::Fail(const std::string& error, Variant& result, Variant empty) {
  error_ = error;
  result = std::move(empty);
  return disp::kOk;
}

std::unique_ptr<cms::CMSEngine> CPkiCom::Engine(const std::string& interfaceName,
                                                const std::string& pin, const std::string& device) {
  // Each call builds a fresh engine, so nothing but these arguments carries from one handler to
  // the next; quick_ is the one engine kept.
  auto engine = std::make_unique<cms::CMSEngine>();
  engine->Configure(interfaceName, pin, device);
  return engine;
}

std::string CPkiCom::SignWith(cms::CMSEngine& engine, const std::string& data) {
  std::string pem;
  std::vector<uint8_t> der;
  // Sign gives PEM and Pkcs7Der turns it into DER, so the caller gets the one-line text of the
  // DER; if either step fails, the result is empty and error_ holds the engine's text, or a fixed
  // message when it had none.
  if (engine.Sign(data, true, pem) != 0 || !cms::Pkcs7Der(pem, der)) {
    error_ = engine.ErrorText().empty() ? std::string("签名失败") : engine.ErrorText();
    return {};
  }
  // signer_ is set only after a good signature, so Certificate can return the certificate actually
  // used without asking the key again.
  signer_ = CertificateLine(engine.CertificateText());
  return OneLine(std::vector<unsigned char>(der.begin(), der.end()));
}

std::string CPkiCom::CertificateWith(cms::CMSEngine& engine, int kind) {
  std::string pem;
  if (engine.ReadCertificate(kind, pem) != 0) {
    error_ = engine.ErrorText().empty() ? std::string("读取证书失败") : engine.ErrorText();
    return {};
  }
  return CertificateLine(pem);
}

int CPkiCom::Login(const Args& args, Variant& result) {
  int status = disp::kOk, flag = 0;
  std::string kind, pin;
  if (!TextArg(args, 0, kind, status) || !TextArg(args, 1, pin, status) ||
      !IntArg(args, 2, flag, status))
    return status;
  // The key checks the PIN at the next call that uses it: a login of its
  // own would spend a retry of a wrong PIN twice.
  kind_ = kind;
  pin_ = pin;
  // A new login may be another key, so the cached signing certificate is dropped.
  signer_.clear();
  result = Variant(int32_t{0});
  return disp::kOk;
}

int CPkiCom::SignP7(const Args& args, Variant& result) {
  int status = disp::kOk;
  std::string data;
  if (!TextArg(args, 0, data, status)) return status;
  // kind_ goes to the engine exactly as Login received it; an empty kind falls back to "P11".
  auto engine = Engine(kind_.empty() ? "P11" : kind_, pin_);
  result = Variant(SignWith(*engine, data));
  return disp::kOk;
}

int CPkiCom::VerifyP7(const Args& args, Variant& result) {
  int status = disp::kOk;
  std::string data, signature;
  if (!TextArg(args, 0, data, status) || !TextArg(args, 1, signature, status)) return status;
  // Pkcs7PemOf gives empty for text it cannot take as PKCS#7, which the host sees as result 1, the
  // same code as a failed verification.
  std::string pem = Pkcs7PemOf(signature);
  if (pem.empty()) return Fail(kBadServerSignature, result, Variant(int32_t{1}));
  // Verifying needs no private key, so this engine is on P11 with an empty PIN, whatever the login
  // was.
  auto engine = Engine("P11", "");
  std::string content;
  if (engine->Verify(pem, content) != 0)
    return Fail(engine->ErrorText().empty() ? kVerifyFailed : engine->ErrorText(), result,
                Variant(int32_t{1}));
  // A valid signature over other content still fails: 2 tells the host the signature is sound but
  // does not cover `data`.
  if (content != data) return Fail(kContentMismatch, result, Variant(int32_t{2}));
  result = Variant(int32_t{0});
  return disp::kOk;
}

int CPkiCom::Certificate(const Args&, Variant& result) {
  // After a signature, this returns the certificate that signed it without touching the key;
  // otherwise it reads the signing certificate through a new engine with the login's PIN.
  if (!signer_.empty()) {
    result = Variant(signer_);
    return disp::kOk;
  }
  auto engine = Engine(kind_.empty() ? "P11" : kind_, pin_);
  result = Variant(CertificateWith(*engine, 2));
  return disp::kOk;
}

int CPkiCom::SignP1(const Args& args, Variant& result) {
  int status = disp::kOk;
  std::string data;
  if (!TextArg(args, 0, data, status)) return status;
  // The engine's raw signing: SHA-1 with PKCS#1 v1.5 padding for an RSA
  // key, SM2 over SM3(Z || data) with the default identity for an SM2 key;
  // the signature at the head of a 256-byte field, the certificate behind.
  auto engine = Engine(kind_.empty() ? "P11" : kind_, pin_);
  std::string pem, envelope;
  // The certificate is read on the same engine first, because its key type decides how much of the
  // envelope's signature field is the signature.
  if (engine->ReadCertificate(2, pem) != 0 || engine->RawSignEnvelope(data, envelope) != 0)
    return Fail(engine->ErrorText().empty() ? "签名失败" : engine->ErrorText(), result);
  std::vector<unsigned char> bytes;
  cms::Certificate cert = cms::ParseCertificateText(pem);
  // At least 256 bytes are required so that the fixed signature field is whole before its length
  // is taken from it.
  if (!DerOf(envelope, bytes) || bytes.size() < 256 || !cert)
    return Fail("签名失败", result);
  EVP_PKEY* key = X509_get0_pubkey(cert.get());
  size_t length = 0;
  // An RSA signature fills exactly the key size, e.g. 256 bytes for a 2048-bit key; otherwise the
  // length comes from the DER header, so bytes 30 46 give 2 + 0x46 = 72. A long-form length
  // (second byte 0x80 or above) leaves 0 and fails.
  if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
    length = static_cast<size_t>(EVP_PKEY_get_size(key));
  } else if (bytes[0] == 0x30 && bytes[1] < 0x80) {
    length = 2 + bytes[1];  // the DER SEQUENCE of r and s
  }
  // A length over 256 would run past the signature field into the certificate stored behind it.
  if (length == 0 || length > 256) return Fail("签名失败", result);
  signer_ = CertificateLine(pem);
  result = Variant(OneLine(std::vector<unsigned char>(bytes.begin(), bytes.begin() + length)));
  return disp::kOk;
}

int CPkiCom::VerifyP1(const Args& args, Variant& result) {
  int status = disp::kOk;
  std::string data, text;
  if (!TextArg(args, 0, data, status) || !TextArg(args, 1, text, status)) return status;
  ServerSignature signature;
  cms::Certificate cert;
  // ParseServerSignature splits the text into signature and certificate; the assignment inside the
  // condition keeps the parsed certificate for the key read below.
  if (!ParseServerSignature(text, signature) ||
      !(cert = cms::ParseCertificateText(signature.certificate)))
    return Fail(kBadServerSignature, result, Variant(int32_t{1}));
  EVP_PKEY* key = X509_get0_pubkey(cert.get());
  bool good = false;
  // An RSA key is checked as SHA-1 with PKCS#1 over the raw data; any other key is treated as SM2,
  // with MessageDigest deriving the digest from the key and data before VerifyDigest checks the
  // signature.
  if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    good = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key) == 1 &&
           EVP_DigestVerify(ctx.get(), signature.signature.data(), signature.signature.size(),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  } else {
    cms::sm2::Bytes e;
    good = cms::sm2::MessageDigest(key, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                   e) &&
           cms::sm2::VerifyDigest(key, e,
                                  cms::sm2::Bytes(signature.signature.begin(), signature.signature.end()));
  }
  if (!good) return Fail(kVerifyFailed, result, Variant(int32_t{1}));
  result = Variant(int32_t{0});
  return disp::kOk;
}

int CPkiCom::Encrypt(const Args& args, Variant& result) {
  int status = disp::kOk;
  std::string data, certificate;
  if (!TextArg(args, 0, data, status) || !TextArg(args, 1, certificate, status)) return status;
  // Only the recipient certificate passed in is used, so encryption needs no login or PIN.
  auto engine = Engine("P11", "");
  std::string pem;
  std::vector<uint8_t> der;
  if (engine->Encrypt(data, certificate, pem) != 0 || !cms::Pkcs7Der(pem, der))
    return Fail(engine->ErrorText().empty() ? "加密失败!" : engine->ErrorText(), result);
  result = Variant(OneLine(std::vector<unsigned char>(der.begin(), der.end())));
  return disp::kOk;
}

int CPkiCom::Decrypt(const Args& args, Variant& result) {
  int status = disp::kOk;
  std::string encrypted;
  if (!TextArg(args, 0, encrypted, status)) return status;
  std::string pem = Pkcs7PemOf(encrypted);
  if (pem.empty()) return Fail(kBadEncrypted, result);
  // Decrypting needs the private key, so unlike Encrypt this engine uses the logged-in kind and
  // PIN.
  auto engine = Engine(kind_.empty() ? "P11" : kind_, pin_);
  std::string content;
  if (engine->Decrypt(pem, content) != 0)
    return Fail(engine->ErrorText().empty() ? "解密失败!" : engine->ErrorText(), result);
  result = Variant(content);
  return disp::kOk;
}

int CPkiCom::HardwareSerial(Variant& result) {
  KeyFacts facts;
  std::string error;
  // With no device name, ReadKeyFacts takes the first device of the first library that sees one,
  // so with two keys plugged this is that key's serial.
  if (ReadKeyFacts({}, facts, error) != 0) return Fail(error, result);
  result = Variant(facts.serial);
  return disp::kOk;
}

int CPkiCom::CertificateOfKind(const Args& args, Variant& result) {
  int status = disp::kOk, kind = 0;
  if (!IntArg(args, 0, kind, status)) return status;
  // 1 the encryption certificate; 0 and 2 the signing certificate.
  if (kind != 0 && kind != 1 && kind != 2) return Fail(kBadCertificateKind, result);
  std::vector<unsigned char> der;
  std::string error;
  // kind != 1 selects the signing certificate for 0 and 2; the read needs no PIN.
  if (ReadCertificate({}, kind != 1, der, error) != 0) return Fail(error, result);
  result = Variant(OneLine(der));
  return disp::kOk;
}

int CPkiCom::LibraryName(Variant& result) {
  KeyFacts facts;
  std::string error;
  if (ReadKeyFacts({}, facts, error) != 0) return Fail(error, result);
  result = Variant(facts.library);
  return disp::kOk;
}

int CPkiCom::EccDecrypt(const Args& args, Variant& result) {
  int status = disp::kOk;
  std::string encrypted, pin;
  if (!TextArg(args, 0, encrypted, status) || !TextArg(args, 1, pin, status)) return status;
  std::string pem = Pkcs7PemOf(encrypted);
  if (pem.empty()) return Fail(kBadEncrypted, result);
  // Only the key's SM2 encryption key (which the engine reaches through
  // SKF).
  std::vector<unsigned char> der;
  std::string error;
  // The encryption certificate is read without a PIN, so an RSA key is refused before the PIN
  // given here is tried on the key; this PIN, not the login's, goes to the engine.
  if (ReadCertificate({}, false, der, error) != 0) return Fail(error, result);
  cms::Certificate cert = cms::ParseCertificateDer(std::vector<uint8_t>(der.begin(), der.end()));
  if (!cert || EVP_PKEY_get_base_id(X509_get0_pubkey(cert.get())) == EVP_PKEY_RSA)
    return Fail(kNotSm2, result);
  auto engine = Engine("P11", pin);
  std::string content;
  if (engine->Decrypt(pem, content) != 0)
    return Fail(engine->ErrorText().empty() ? "解密失败!" : engine->ErrorText(), result);
  result = Variant(content);
  return disp::kOk;
}

int CPkiCom::QuickStart(Variant& result) {
  // The engine and its PIN live in quick_ so that every QuickSign reuses one engine; reading the
  // signing certificate first checks that the engine reaches the key, and on failure the engine is
  // dropped and 1 returned.
  quick_ = Engine(kind_.empty() ? "P11" : kind_, pin_);
  if (CertificateWith(*quick_, 2).empty()) {
    quick_.reset();
    result = Variant(int32_t{1});
    return disp::kOk;
  }
  result = Variant(int32_t{0});
  return disp::kOk;
}

int CPkiCom::QuickSign(const Args& args, Variant& result) {
  int status = disp::kOk;
  std::string item;
  if (!TextArg(args, 0, item, status)) return status;
  // The argument is checked before the run, so a missing item reports a dispatch status even when
  // no run was started.
  if (!quick_) return Fail(kNoQuickRun, result);
  result = Variant(SignWith(*quick_, item));
  return disp::kOk;
}

int CPkiCom::DeviceList(const Args& args, Variant& result) {
  int status = disp::kOk;
  std::string text, kind;
  if (!TextArg(args, 0, text, status)) return status;
  // An unknown kind fails with an empty result; an empty or "ALL" kind lists devices of every
  // kind.
  if (!KeyKindOf(text, kind)) return Fail(kBadKeyKind, result);
  std::string list;
  for (const DeviceEntry& device : ListDevices()) {
    if (!kind.empty() && device.kind != kind) continue;
    if (!list.empty()) list += ';';
    // Devices are joined with ';' and fields with '|', e.g. "d1|123|SM2|libA;d2|456|RSA|libB".
    list += device.name + "|" + device.serial + "|" + device.kind + "|" + device.library;
  }
  if (list.empty()) return Fail(kNoDevices, result);
  result = Variant(list);
  return disp::kOk;
}

int CPkiCom::SignOnDevice(const Args& args, Variant& result) {
  int status = disp::kOk;
  std::string data, device, pin;
  if (!TextArg(args, 0, data, status) || !TextArg(args, 1, device, status) ||
      !TextArg(args, 2, pin, status))
    return status;
  KeyFacts facts;
  std::string error;
  // A name that no library sees fails with kNoDevice before an engine is built or the PIN is
  // tried.
  if (ReadKeyFacts(device, facts, error) != 0) return Fail(kNoDevice, result);
  auto engine = Engine("P11", pin, device);
  result = Variant(SignWith(*engine, data));
  return disp::kOk;
}

int CPkiCom::DeviceCertificate(const Args& args, Variant& result) {
  int status = disp::kOk;
  std::string device;
  if (!TextArg(args, 0, device, status)) return status;
  std::vector<unsigned char> der;
  std::string error;
  // Any failed read, whether the device is absent or holds no signing certificate, is reported as
  // kNoDevice.
  if (ReadCertificate(device, true, der, error) != 0) return Fail(kNoDevice, result);
  result = Variant(OneLine(der));
  return disp::kOk;
}

int CPkiCom::ChangePin(const Args& args, Variant& result) {
  int status = disp::kOk;
  std::string text, kind, oldPin, newPin;
  if (!TextArg(args, 0, text, status) || !TextArg(args, 1, oldPin, status) ||
      !TextArg(args, 2, newPin, status))
    return status;
  // An empty or "ALL" kind is refused here, although ChangeUserPin would take it as any device, so
  // a PIN change always names one kind.
  if (!KeyKindOf(text, kind) || kind.empty()) return Fail(kBadKeyKind, result, Variant(int32_t{1}));
  std::string error;
  int changed = ChangeUserPin(kind, oldPin, newPin, error);
  // The key modules keep the logins they proved, by PIN: one kept with the
  // old PIN would go on signing with it in this process.
  if (changed == 0) cms::SessionCache::Process().Drop();
  // On failure the result is 1 and error_ holds ChangeUserPin's text, which carries the retries
  // left when the key refused.
  if (changed != 0) return Fail(error, result, Variant(int32_t{1}));
  result = Variant(int32_t{0});
  return disp::kOk;
}

}  // namespace pkicom
