/*
 * Decodes DER certificates with OpenSSL and turns them into the text items the assistant asks for
 * by field code. CertFieldOf is the single dispatcher. It checks the code against the known list,
 * then answers version, key usage and signature algorithm from the certificate itself. Whole names
 * go through RenderName, the serial through SerialHex and dates through the platform clock. Single
 * name attributes come from rendering the issuer or subject and searching that text with
 * Attribute. Certificate holds its X509 in a shared pointer, so copies share one decoded
 * certificate.
 */
#include "assistant/keys/certificate.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "assistant/keys/text_limit.h"
#include "platform/clock.h"

namespace {

constexpr size_t kMaxNameBytes = 1023;

// Short names of the attributes as the X.500 string form writes them. The
// e-mail attribute is written "E", so a search for "EMAIL=" never finds it.
const char* ShortName(int nid) {
  switch (nid) {
    case NID_commonName:
      return "CN";
    case NID_countryName:
      return "C";
    case NID_stateOrProvinceName:
      return "S";
    case NID_localityName:
      return "L";
    case NID_organizationName:
      return "O";
    case NID_organizationalUnitName:
      return "OU";
    case NID_pkcs9_emailAddress:
      return "E";
    case NID_streetAddress:
      return "STREET";
    case NID_domainComponent:
      return "DC";
    case NID_givenName:
      return "G";
    case NID_initials:
      return "I";
    case NID_surname:
      return "SN";
    case NID_title:
      return "T";
    case NID_serialNumber:
      return "SERIALNUMBER";
    case NID_postalCode:
      return "PostalCode";
    case NID_description:
      return "Description";
    default:
      return nullptr;
  }
}

// Known attributes get their short name; any other is written as "OID." plus its dotted number.
// OBJ_obj2txt can report a length longer than the buffer, so the copy is clamped to the 127
// characters it holds. A failure gives "OID." alone.
std::string AttributeName(const ASN1_OBJECT* object) {
  if (const char* s = ShortName(OBJ_obj2nid(object))) return s;
  char dotted[128];
  int n = OBJ_obj2txt(dotted, sizeof(dotted), object, 1);
  return "OID." + std::string(dotted, n > 0 ? std::min<size_t>(n, sizeof(dotted) - 1) : 0);
}

// Converts any ASN.1 string type to UTF-8. A failed conversion gives empty text, so the attribute
// still appears, with an empty value.
std::string StringValue(const ASN1_STRING* value) {
  unsigned char* utf8 = nullptr;
  int n = ASN1_STRING_to_UTF8(&utf8, value);
  if (n < 0) return {};
  std::string s(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
  OPENSSL_free(utf8);
  return s;
}

std::string RenderName(const X509_NAME* name) {
  std::string out;
  int count = X509_NAME_entry_count(name);
  // Entries are walked from the last to the first, so a name stored as C, O, CN renders as
  // "CN=..., O=..., C=...".
  for (int i = count - 1; i >= 0; --i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    // Attributes of one multi-valued component are separated like the
    // others, so an item read from the name never carries its neighbour.
    if (i != count - 1) out += ", ";
    out += AttributeName(X509_NAME_ENTRY_get_object(entry));
    out += "=";
    out += StringValue(X509_NAME_ENTRY_get_data(entry));
  }
  // The rendering buffer holds 1023 bytes of GBK text.
  return LimitGbkBytes(out, kMaxNameBytes);
}

// The value after "<SHORT NAME>=" up to the next ",", where an attribute of
// the rendered name starts (at the beginning or after ", "); empty when the
// key is not there. The key is never taken from the middle of another
// attribute: "C=" is not the end of "DC=", nor of a value holding "C=".
std::string Attribute(const std::string& rendered, std::string shortName) {
  // The key is upper-cased first, so a short name given in any case is looked for in upper case.
  for (char& c : shortName) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  std::string key = shortName + "=";
  size_t at = rendered.find(key);
  // A match counts only at position 0 or right after ", ". For "DC=com, C=CN" and key "C=", the
  // hit at 1 is inside "DC=" with no ", " before it, so the search moves on to 8 and returns "CN".
  while (at != std::string::npos && at != 0 &&
         (at < 2 || rendered.compare(at - 2, 2, ", ") != 0))
    at = rendered.find(key, at + 1);
  if (at == std::string::npos) return {};
  size_t start = at + key.size();
  // The value ends at the next comma, so a value that itself holds a comma is cut there; with no
  // later comma it runs to the end.
  size_t end = rendered.find(',', start);
  return rendered.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The serial's encoded integer bytes, most significant first, with the
// leading zero byte a positive number with the top bit set carries.
std::string SerialHex(const X509* x509) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(x509);
  unsigned char* der = nullptr;
  int n = i2d_ASN1_INTEGER(serial, &der);
  // An n of 2 or less (a failure, or tag and length only) gives empty text.
  if (n <= 2) {
    OPENSSL_free(der);
    return {};
  }
  // Skip tag and length (short or long form).
  size_t at = 1;
  size_t contentLength = der[at];
  ++at;
  // Long form: the low 7 bits count the length bytes that follow, read big-endian; the loop stops
  // at the end of the buffer.
  if (contentLength & 0x80) {
    size_t lengthBytes = contentLength & 0x7f;
    contentLength = 0;
    for (size_t k = 0; k < lengthBytes && at < static_cast<size_t>(n); ++k, ++at)
      contentLength = (contentLength << 8) | der[at];
  }
  std::string hex;
  static const char kDigits[] = "0123456789abcdef";
  // Each content byte becomes two lower-case hex digits. For serial 128 the encoding 02 02 00 80
  // gives "0080", keeping the sign byte.
  for (size_t k = at; k < static_cast<size_t>(n) && k < at + contentLength; ++k) {
    hex.push_back(kDigits[der[k] >> 4]);
    hex.push_back(kDigits[der[k] & 15]);
  }
  OPENSSL_free(der);
  return hex;
}

bool UtcSeconds(const ASN1_TIME* time, std::time_t& out) {
  std::tm tm{};
  // ASN1_TIME_to_tm accepts both UTCTime and GeneralizedTime. A null or unparsable time makes the
  // date items empty.
  if (!time || ASN1_TIME_to_tm(time, &tm) != 1) return false;
  out = static_cast<std::time_t>(platform::clock::UtcSecondsOf(tm));
  return true;
}

std::string LocalDate(const ASN1_TIME* time) {
  std::time_t secs;
  if (!UtcSeconds(time, secs)) return {};
  std::tm local = platform::clock::LocalTimeOfSeconds(secs);
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets; the result has the form
  // YYYY-MM-DD hh:mm:ss in local time.
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

// Not-after read as a local calendar date-time minus now read as a UTC
// calendar date-time: on a machine east of Greenwich the key seems to live a
// few hours longer, which is what the holder has always been shown.
std::string DaysLeft(const ASN1_TIME* notAfter) {
  std::time_t secs;
  if (!UtcSeconds(notAfter, secs)) return {};
  std::tm local = platform::clock::LocalTimeOfSeconds(secs);
  double localAsCalendar = static_cast<double>(platform::clock::UtcSecondsOf(local));
  auto now = platform::clock::Now();
  double nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
  char text[64];
  // %.0f rounds to the nearest whole day and turns negative once the key has expired. For example,
  // 150000 seconds left is 1.74 days and prints "2".
  std::snprintf(text, sizeof(text), "%.0f", (localAsCalendar - nowSeconds) / 86400.0);
  return text;
}

std::string KeyUsage(const X509* x509) {
  int critical = 0;
  auto* bits =
      static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(x509, NID_key_usage, &critical, nullptr));
  // With no key usage extension the answer is "0", the same as an extension with no bits set.
  if (!bits) return "0";
  const unsigned char* data = ASN1_STRING_get0_data(bits);
  int length = ASN1_STRING_length(bits);
  unsigned value = 0;
  // The first data byte fills bits 0 to 7 and the second fills bits 8 to 15, so the leading bit
  // (digital signature) alone gives 128. Bytes past the second are ignored.
  if (length > 0) value |= data[0];
  if (length > 1) value |= unsigned(data[1]) << 8;
  ASN1_BIT_STRING_free(bits);
  return std::to_string(value);
}

std::string SignatureAlgorithm(const X509* x509) {
  const X509_ALGOR* algorithm = nullptr;
  // The outer signature algorithm is written as a numeric dotted OID, never as a name. A failed
  // lookup gives empty text.
  X509_get0_signature(nullptr, &algorithm, x509);
  if (!algorithm) return {};
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  char dotted[128];
  int n = OBJ_obj2txt(dotted, sizeof(dotted), object, 1);
  if (n <= 0) return {};
  return std::string(dotted, std::min<size_t>(n, sizeof(dotted) - 1));
}

const char* AttributeFor(int code) {
  // Only the last three digits choose the attribute, so issuer code 2007 and subject code 3007
  // both map to "CN".
  switch (code % 1000) {
    case 2:
      return "C";
    case 3:
      return "S";
    case 4:
      return "L";
    case 5:
      return "O";
    case 6:
      return "OU";
    case 7:
      return "CN";
    case 11:
      return "Email";
    default:
      return nullptr;
  }
}

bool IsKnownCode(int code) {
  // These are all 25 codes CertFieldOf answers. Any other code, such as 4002, which AttributeFor
  // would map, counts as unknown.
  static constexpr int kCodes[] = {1001, 1002, 1003, 2001, 2002, 2003, 2004, 2005, 2006,
                                   2007, 2011, 3001, 3002, 3003, 3004, 3005, 3006, 3007,
                                   3011, 3021, 3031, 3041, 3042, 3043, 3051};
  for (int known : kCodes)
    if (known == code) return true;
  return false;
}

}  // namespace

// The shared pointer frees the X509 with X509_free when the last Certificate copy is gone.
Certificate::Certificate(X509* x509) : x509_(x509, X509_free) {}

std::optional<Certificate> Certificate::FromDer(const unsigned char* der, size_t size) {
  // The size must fit the long that d2i_X509 takes. d2i reads one certificate, and what follows it
  // is never looked at.
  if (!der || size == 0 || size > static_cast<size_t>(INT32_MAX)) return std::nullopt;
  const unsigned char* p = der;
  X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(size));
  if (!x509) return std::nullopt;
  return Certificate(x509);
}

std::string Certificate::Field(int code) const {
  return CertFieldOf(this, code);
}

std::string Certificate::SimpleDisplayName() const {
  const X509_NAME* subject = X509_get_subject_name(x509_.get());
  for (int nid :
       {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
    // A search from -1 finds the subject's first entry of that attribute. The first attribute
    // present in CN, OU, O, e-mail order wins, and none of them gives empty text.
    int at = X509_NAME_get_index_by_NID(subject, nid, -1);
    if (at >= 0) return StringValue(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
  }
  return {};
}

std::string Certificate::Pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return {};
  std::string out;
  if (PEM_write_bio_X509(bio, x509_.get()) == 1) {
    char* data = nullptr;
    // The memory BIO owns the PEM text, so it is copied out before BIO_free.
    long n = BIO_get_mem_data(bio, &data);
    if (n > 0) out.assign(data, static_cast<size_t>(n));
  }
  BIO_free(bio);
  return out;
}

std::vector<unsigned char> Certificate::Der() const {
  unsigned char* der = nullptr;
  // With der null, i2d_X509 allocates the buffer; it is copied into the vector and then freed.
  int n = i2d_X509(x509_.get(), &der);
  if (n <= 0) return {};
  std::vector<unsigned char> out(der, der + n);
  OPENSSL_free(der);
  return out;
}

std::string RenderX500Name(const Certificate& cert, bool issuer) {
  return RenderName(issuer ? X509_get_issuer_name(cert.get()) : X509_get_subject_name(cert.get()));
}

std::optional<std::string> RenderX500NameDer(const unsigned char* der, size_t size) {
  const unsigned char* p = der;
  X509_NAME* name = size ? d2i_X509_NAME(nullptr, &p, static_cast<long>(size)) : nullptr;
  // p must end exactly at der + size, so any bytes after the name reject it; a size of 0 is
  // rejected too.
  if (!name || p != der + size) {
    X509_NAME_free(name);
    return std::nullopt;
  }
  std::string out = RenderName(name);
  X509_NAME_free(name);
  return out;
}

std::string CertFieldOf(const Certificate* cert, int code) {
  // The code is checked before the certificate, so an unknown code gives kUnknownFieldText even
  // when no certificate is loaded.
  if (!IsKnownCode(code)) return kUnknownFieldText;
  if (!cert) return {};
  X509* x509 = cert->get();
  switch (code) {
    case certfield::kVersion:
      // X509_get_version gives the stored version number, which is 2 for a version 3 certificate.
      return std::to_string(X509_get_version(x509));
    case certfield::kKeyUsage:
      return KeyUsage(x509);
    case certfield::kSignatureAlgorithm:
      return SignatureAlgorithm(x509);
    case certfield::kIssuer:
      return RenderX500Name(*cert, true);
    case certfield::kSubject:
      return RenderX500Name(*cert, false);
    case certfield::kSerialNumber:
      return SerialHex(x509);
    case certfield::kNotBefore:
      return LocalDate(X509_get0_notBefore(x509));
    case certfield::kNotAfter:
      return LocalDate(X509_get0_notAfter(x509));
    case certfield::kDaysLeft:
      return DaysLeft(X509_get0_notAfter(x509));
    case certfield::kReserved3021:
    case certfield::kReserved3051:
      return {};
    default:
      break;
  }
  const char* attribute = AttributeFor(code);
  if (!attribute) return {};
  // Codes below 3000 search the rendered issuer and the rest the rendered subject, both already
  // limited to 1023 bytes by RenderName.
  return Attribute(RenderX500Name(*cert, code < 3000), attribute);
}
