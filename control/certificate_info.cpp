/*
 * Renders an X509 certificate's fields as the text the control's pages read, and maps GetCertInfo
 * item codes onto those renderings. Names print last entry first with short labels, and times go
 * through UTC seconds into local time. NameComponent picks one labelled value back out of a
 * rendered name, so every issuer and subject item rests on NameText's format. Extension items are
 * read by CMSEngine from the certificate's text.
 */
#include "control/certificate_info.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "control/cms/certificate_text.h"
#include "control/cms/cms_engine.h"
#include "platform/clock.h"

namespace qelmor {

namespace {

// The short names the pages match on.
std::string AttributeName(ASN1_OBJECT* object) {
  switch (OBJ_obj2nid(object)) {
    case NID_commonName:
      return "CN";
    case NID_organizationName:
      return "O";
    case NID_organizationalUnitName:
      return "OU";
    case NID_countryName:
      return "C";
    case NID_stateOrProvinceName:
      return "S";
    case NID_localityName:
      return "L";
    case NID_pkcs9_emailAddress:
      return "E";
    case NID_streetAddress:
      return "STREET";
    case NID_title:
      return "T";
    case NID_givenName:
      return "G";
    case NID_initials:
      return "I";
    case NID_surname:
      return "SN";
    case NID_domainComponent:
      return "DC";
    // Labels missing from this table become "OID." plus the dotted identifier, so NameComponent
    // can still find them by that text.
    default: {
      char oid[128];
      OBJ_obj2txt(oid, sizeof oid, object, 1);
      return std::string("OID.") + oid;
    }
  }
}

std::string NameText(const X509_NAME* name) {
  std::string out;
  // Walks entries from last to first, so a subject encoded C, O, CN prints as "CN=…, O=…, C=…".
  for (int i = X509_NAME_entry_count(name) - 1; i >= 0; --i) {
    X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
    unsigned char* utf8 = nullptr;
    int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(e));
    std::string value =
        n >= 0 ? std::string(reinterpret_cast<char*>(utf8), static_cast<size_t>(n)) : "";
    OPENSSL_free(utf8);
    if (!out.empty()) out += ", ";
    out += AttributeName(X509_NAME_ENTRY_get_object(e)) + "=" + value;
  }
  return out;
}

bool Seconds(const ASN1_TIME* t, int64_t& seconds) {
  std::tm tm{};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return false;
  // Both LocalText and CertDaysLeft go through these seconds; a null or unreadable time gives
  // false and an empty text.
  seconds = platform::clock::UtcSecondsOf(tm);
  return true;
}

std::string LocalText(const ASN1_TIME* t) {
  int64_t s = 0;
  if (!Seconds(t, s)) return {};
  std::tm local = platform::clock::LocalTimeOfSeconds(s);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string CertVersion(X509* cert) {
  // The raw version field, so a v3 certificate gives "2".
  return std::to_string(X509_get_version(cert));
}

std::string CertSerial(X509* cert) {
  std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(
      ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr), BN_free);
  if (!bn) return {};
  std::vector<unsigned char> bytes(static_cast<size_t>(BN_num_bytes(bn.get())));
  BN_bn2bin(bn.get(), bytes.data());
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  // A zero serial has no bytes and prints "00"; e.g. serial 0x0A1B prints "0a1b".
  return out.empty() ? "00" : out;
}

std::string CertSignatureAlgorithm(X509* cert) {
  return cms::SignatureAlgorithmOid(cert);
}
std::string CertIssuer(X509* cert) {
  return NameText(X509_get_issuer_name(cert));
}
std::string CertSubject(X509* cert) {
  return NameText(X509_get_subject_name(cert));
}
std::string CertNotBefore(X509* cert) {
  return LocalText(X509_get0_notBefore(cert));
}
std::string CertNotAfter(X509* cert) {
  return LocalText(X509_get0_notAfter(cert));
}

std::string CertKeyUsage(X509* cert) {
  auto* usage =
      static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(cert, NID_key_usage, nullptr, nullptr));
  unsigned value = 0;
  if (usage) {
    const unsigned char* data = ASN1_STRING_get0_data(usage);
    int length = ASN1_STRING_length(usage);
    if (length > 0) value |= data[0];
    // Byte 0 holds the first eight usage bits with digitalSignature as 0x80; e.g. digitalSignature
    // plus nonRepudiation gives 0xC0, printed "192".
    if (length > 1) value |= static_cast<unsigned>(data[1]) << 8;
    ASN1_BIT_STRING_free(usage);
  }
  return std::to_string(value);
}

std::string CertDaysLeft(X509* cert) {
  int64_t end = 0;
  if (!Seconds(X509_get0_notAfter(cert), end)) return {};
  double now = std::chrono::duration<double>(platform::clock::Now().time_since_epoch()).count();
  char text[64];
  // The day count is rounded once at print; e.g. 30 hours left (1.25 days) prints "1", and an
  // expired certificate gives a negative count.
  std::snprintf(text, sizeof text, "%.0f", (static_cast<double>(end) - now) / 86400.0);
  return text;
}

std::string NameComponent(const std::string& nameText, const std::string& item) {
  std::string pattern = Upper(item) + "=";
  size_t at = 0;
  while ((at = nameText.find(pattern, at)) != std::string::npos) {
    // A pattern found inside a longer label is skipped; e.g. for item "T", the "T=" ending
    // "STREET=" follows an "E" and is passed over.
    if (at == 0 || nameText[at - 1] == ' ' || nameText[at - 1] == ',') {
      size_t start = at + pattern.size();
      size_t end = nameText.find(',', start);
      return nameText.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    ++at;
  }
  return {};
}

ItemResult CertInfoItem(X509* cert, const std::string& certificateText, long item,
                        const std::string& exOid, std::string& out) {
  // Indexed by item % 1000 for codes 2002–2007 and 3002–3007: 2 is C, 3 S, 4 L, 5 O, 6 OU, 7 CN;
  // slots 0 and 1 are never read.
  static const char* const kParts[] = {nullptr, "", "C", "S", "L", "O", "OU", "CN"};
  out.clear();
  switch (item) {
    case 1001:
      out = CertVersion(cert);
      return ItemResult::kOk;
    case 1002:
      out = CertKeyUsage(cert);
      return ItemResult::kOk;
    case 1003:
      out = CertSignatureAlgorithm(cert);
      return ItemResult::kOk;
    case 2001:
      out = CertIssuer(cert);
      return ItemResult::kOk;
    case 3001:
      out = CertSubject(cert);
      return ItemResult::kOk;
    case 2011:
      out = NameComponent(CertIssuer(cert), "E");
      return ItemResult::kOk;
    case 3011:
      out = NameComponent(CertSubject(cert), "E");
      return ItemResult::kOk;
    case 3012: {
      // A name ("OU") or a dotted identifier ("2.5.4.11").
      std::string name = exOid;
      if (ASN1_OBJECT* object = OBJ_txt2obj(exOid.c_str(), 1)) {
        name = AttributeName(object);
        ASN1_OBJECT_free(object);
      }
      // An empty exOid yields an empty value with kOk, not an unknown item.
      out = exOid.empty() ? std::string() : NameComponent(CertSubject(cert), name);
      return ItemResult::kOk;
    }
    case 3021: {
      cms::CMSEngine engine;
      if (engine.ExtensionText(certificateText, exOid, out) != 0) {
        out.clear();
        return ItemResult::kExtensionFailed;
      }
      // For certificates from this one issuer the first four characters of the extension text are
      // dropped.
      if (NameComponent(CertIssuer(cert), "CN") == "江苏省电子政务证书认证中心") {
        // Four characters, not bytes.
        size_t dropped = 0, at = 0;
        while (at < out.size() && dropped < 4) {
          ++at;
          while (at < out.size() && (static_cast<unsigned char>(out[at]) & 0xC0) == 0x80) ++at;
          ++dropped;
        }
        out.erase(0, at);
      }
      return ItemResult::kOk;
    }
    case 3031:
      out = CertSerial(cert);
      return ItemResult::kOk;
    case 3041:
      out = CertNotBefore(cert);
      return ItemResult::kOk;
    case 3042:
      out = CertNotAfter(cert);
      return ItemResult::kOk;
    case 3043:
      out = CertDaysLeft(cert);
      return ItemResult::kOk;
    case 3051:
      out = certificateText;
      return ItemResult::kOk;
    default:
      break;
  }
  // Codes below 3000 read the issuer, the rest the subject; e.g. 3007 is the subject's CN and 2005
  // the issuer's O.
  if ((item >= 2002 && item <= 2007) || (item >= 3002 && item <= 3007)) {
    bool issuer = item < 3000;
    out = NameComponent(issuer ? CertIssuer(cert) : CertSubject(cert), kParts[item % 1000]);
    return ItemResult::kOk;
  }
  return ItemResult::kUnknownItem;
}

}  // namespace qelmor
