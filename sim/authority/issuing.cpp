/*
 * Turns a client's Base64 key request into a public key, and has the simulated CA issue a signing
 * certificate for that key plus an encryption certificate for a key pair made here. CertIssuer
 * opens the CA on first use and keeps it; Issue and ChainPem both take mutex_ before calling Ca,
 * so the CA is opened and used by one thread at a time. Issue packs the encryption key pair into a
 * '|'-separated lraInfo whose layout depends on the signing key's algorithm and the IssueSettings.
 */
#include "sim/authority/issuing.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cctype>

#include "sim/authority/text_util.h"

namespace authority {
namespace {

using ca::Bytes;

std::string Text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

Bytes BytesOf(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Parses DER into a new X509 that the caller must free; it is null on malformed bytes.
X509* CertFrom(const Bytes& der) {
  const unsigned char* p = der.data();
  return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

}  // namespace

bool ReadKeyRequest(const std::string& text, KeyRequest& out, std::string& why) {
  // PEM armour is optional: with a BEGIN marker, only the text between the end of that line and
  // the END marker is kept. A BEGIN without both an end of line and an END leaves nothing, which
  // then fails as not Base64.
  std::string body = text;
  size_t begin = body.find("-----BEGIN");
  if (begin != std::string::npos) {
    size_t eol = body.find('\n', begin);
    size_t end = body.find("-----END", begin);
    body = eol == std::string::npos || end == std::string::npos
               ? std::string()
               : body.substr(eol + 1, end - eol - 1);
  }
  std::string clean;
  for (char c : body)
    if (c != '\r' && c != '\n' && c != ' ') clean += c;
  std::string raw;
  if (clean.empty() || !FromBase64(clean, raw)) {
    why = "证书请求不是Base64数据";
    return false;
  }
  Bytes bytes = BytesOf(raw);
  // The length alone picks the form: 132 bytes is a new SM2 key record and 64 is a renewal's bare
  // coordinates, and both go through the same point check.
  if (bytes.size() == 132 || bytes.size() == 64) {
    out.form = bytes.size() == 132 ? KeyRequest::Form::kSm2Record : KeyRequest::Form::kSm2Renewal;
    out.key = ca::Sm2PublicKeyFromRequest(bytes);
    if (!out.key) why = "SM2公钥记录无效：不是曲线上的点";
    return out.key != nullptr;
  }
  // 0x30 is the DER SEQUENCE tag that starts a PKCS#10 request; this form accepts only RSA keys of
  // 1024 bits or more.
  if (!bytes.empty() && bytes[0] == 0x30) {
    out.form = KeyRequest::Form::kPkcs10;
    out.key = ca::PublicKeyFromPkcs10(bytes);
    if (!out.key) {
      why = "PKCS#10证书请求无效或自签名验证失败";
      return false;
    }
    if (!EVP_PKEY_is_a(out.key.get(), "RSA") || EVP_PKEY_get_bits(out.key.get()) < 1024) {
      why = "PKCS#10证书请求的公钥不是1024位以上的RSA公钥";
      out.key.reset();
      return false;
    }
    return true;
  }
  why = "证书请求长度无效（" + std::to_string(bytes.size()) + "字节）";
  return false;
}

simcrypto::PKey PublicKeyOfCertificate(const std::string& der) {
  X509* x = CertFrom(BytesOf(der));
  if (!x) return nullptr;
  EVP_PKEY* key = X509_get_pubkey(x);
  X509_free(x);
  return simcrypto::PKey(key);
}

// Callers hold mutex_. A failed open is not remembered, so the next call tries the folder again.
ca::SimCa* CertIssuer::Ca(std::string& why) {
  if (!ca_) {
    std::string error;
    ca_ = ca::SimCa::Open(folder_, error);
    if (!ca_) why = "证书签发系统不可用：" + error;
  }
  return ca_.get();
}

bool CertIssuer::Issue(const Holder& holder, EVP_PKEY* signKey, const IssueSettings& settings,
                       Issued& out, std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  ca::SimCa* authority = Ca(why);
  if (!authority) return false;
  bool sm2 = EVP_PKEY_is_a(signKey, "SM2");
  ca::IssueRequest request;
  request.publicKey = signKey;
  request.subject = holder.subject;
  request.days = settings.days;
  request.notBeforeOffsetSeconds = -600;
  request.issuer = ca::Issuer::kAuthority;
  request.digest = settings.rsaSha256 ? ca::CertDigest::kSha256 : ca::CertDigest::kSha1;
  std::string error;
  Bytes signCert = authority->Issue(request, error);
  // The encryption key pair follows the signing key: a new SM2 key, or else RSA of 2048 bits when
  // the signing key exceeds 1024 bits and 1024 otherwise, so a 1536-bit signing key gets 2048.
  simcrypto::PKey encKey =
      sm2 ? simcrypto::Sm2Generate()
          : simcrypto::RsaGenerate(EVP_PKEY_get_bits(signKey) > 1024 ? 2048 : 1024);
  Bytes encCert;
  if (!signCert.empty() && encKey) {
    request.publicKey = encKey.get();
    request.use = ca::CertUse::kEnc;
    encCert = authority->Issue(request, error);
  }
  // A failed key generation leaves error empty, and the fallback text reports that case.
  if (signCert.empty() || encCert.empty()) {
    why = "证书签发失败：" + (error.empty() ? std::string("无法生成密钥对") : error);
    return false;
  }
  std::string lra;
  if (sm2) {
    // lraKind 5 sends the encryption certificate with the plain key pair. Any other value takes
    // the enveloped blob built with signKey; a blob of the wrong size leaves lra empty and the
    // issue fails.
    if (settings.lraKind == 5) {
      Bytes plain = ca::MakePlainKeyPair(encKey.get(), error);
      if (!plain.empty()) lra = Base64(Text(encCert)) + "|" + Base64(Text(plain));
    } else {
      Bytes blob = ca::MakeEnvelopedKeyPair(signKey, encKey.get(), error);
      // The third part is the protected symmetric key alone (the blob's
      // cipher part from offset 208), for the controls that want it apart.
      if (blob.size() == ca::kEnvelopedKeyPairSize)
        lra = Base64(Text(encCert)) + "|" + Base64(Text(blob)) + "|" +
              Base64(std::string(blob.begin() + 208, blob.end()));
    }
  } else {
    // RSA gets a PKCS#7 of the signing certificate, the RSA issuing CA and the RSA root, followed
    // by the envelope either as fields or as Base64 of one blob.
    Bytes chain[] = {signCert, authority->IssuingCertificate(ca::KeyAlg::kRsa),
                     authority->RootCertificate(ca::KeyAlg::kRsa)};
    Bytes p7 = ca::Pkcs7CertResponse({chain[0], chain[1], chain[2]}, error);
    std::string envelope =
        settings.rsaFields ? ca::MakeRsaKeyEnvelopeFields(signKey, encCert, encKey.get(), error)
                           : Base64(Text(ca::MakeRsaKeyEnvelope(signCert, encKey.get(), error)));
    if (!p7.empty() && !envelope.empty()) lra = Base64(Text(p7)) + "|" + envelope;
  }
  if (lra.empty()) {
    why = "加密密钥对保护失败：" + error;
    return false;
  }
  // Serial and expiry are read back from the issued signing certificate.
  X509* x = CertFrom(signCert);
  if (!x) {
    why = "证书签发失败";
    return false;
  }
  // out is reset only after every step has succeeded, so a failure leaves the caller's Issued
  // untouched.
  out = Issued();
  out.serial = CertSerial(x);
  out.notAfter = CertNotAfter(x);
  X509_free(x);
  out.signCertDer = Text(signCert);
  out.signCert = Base64(out.signCertDer);
  out.encCert = Base64(Text(encCert));
  out.lraInfo = lra;
  return true;
}

std::string CertIssuer::ChainPem(std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  ca::SimCa* authority = Ca(why);
  if (!authority) return {};
  std::string pem;
  // Both algorithms' chains are written, each root before its issuing CA. A certificate that fails
  // to parse or print is left out without an error.
  for (const Bytes& der : {authority->RootCertificate(ca::KeyAlg::kSm2),
                           authority->IssuingCertificate(ca::KeyAlg::kSm2),
                           authority->RootCertificate(ca::KeyAlg::kRsa),
                           authority->IssuingCertificate(ca::KeyAlg::kRsa)}) {
    X509* x = CertFrom(der);
    BIO* bio = BIO_new(BIO_s_mem());
    if (x && bio && PEM_write_bio_X509(bio, x) == 1) {
      char* data = nullptr;
      long n = BIO_get_mem_data(bio, &data);
      pem.append(data, static_cast<size_t>(n));
    }
    BIO_free(bio);
    X509_free(x);
  }
  return pem;
}

}  // namespace authority
