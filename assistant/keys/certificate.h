// A decoded X.509 certificate and the numbered items the assistant reads from
// it (field codes 1001 to 3051).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct x509_st X509;

// The field codes callers ask for.
namespace certfield {
inline constexpr int kVersion = 1001;
inline constexpr int kKeyUsage = 1002;
inline constexpr int kSignatureAlgorithm = 1003;
inline constexpr int kIssuer = 2001;
inline constexpr int kIssuerC = 2002;
inline constexpr int kIssuerS = 2003;
inline constexpr int kIssuerL = 2004;
inline constexpr int kIssuerO = 2005;
inline constexpr int kIssuerOU = 2006;
inline constexpr int kIssuerCN = 2007;
inline constexpr int kIssuerEmail = 2011;
inline constexpr int kSubject = 3001;
inline constexpr int kSubjectC = 3002;
inline constexpr int kSubjectS = 3003;
inline constexpr int kSubjectL = 3004;
inline constexpr int kSubjectO = 3005;
inline constexpr int kSubjectOU = 3006;
inline constexpr int kSubjectCN = 3007;
inline constexpr int kSubjectEmail = 3011;
inline constexpr int kReserved3021 = 3021;
inline constexpr int kSerialNumber = 3031;
inline constexpr int kNotBefore = 3041;
inline constexpr int kNotAfter = 3042;
inline constexpr int kDaysLeft = 3043;
inline constexpr int kReserved3051 = 3051;
}  // namespace certfield

// The answer for a code that names no item.
inline constexpr const char* kUnknownFieldText = "未知的参数";

class Certificate {
 public:
  // Decodes one DER certificate from the start of `der`; bytes after it (a
  // zero-filled export buffer) are ignored. nullopt when it does not decode.
  static std::optional<Certificate> FromDer(const unsigned char* der, size_t size);

  // The item of `code` as text (see CertFieldOf for the codes).
  std::string Field(int code) const;

  // The name a person knows the certificate by: the subject's first CN, else
  // OU, else O, else e-mail address.
  std::string SimpleDisplayName() const;

  // PEM with Base64 lines of 64 characters, every line ending in "\n".
  std::string Pem() const;
  std::vector<unsigned char> Der() const;

  X509* get() const { return x509_.get(); }

 private:
  explicit Certificate(X509* x509);
  std::shared_ptr<X509> x509_;
};

// The text of field `code` of `cert`. With no certificate every known code
// gives empty text; an unknown code gives "未知的参数" in any case.
std::string CertFieldOf(const Certificate* cert, int code);

// A name rendered as the assistant shows it: last component first, each as
// short name "=" value, separated by ", " (at most 1023 bytes in GBK).
std::string RenderX500Name(const Certificate& cert, bool issuer);
// The same for a DER-encoded name (a PKCS#11 object's CKA_SUBJECT); nullopt
// when the bytes are not one whole name.
std::optional<std::string> RenderX500NameDer(const unsigned char* der, size_t size);
