// What the control tells of a certificate: version, serial, algorithm,
// names as X.500 text (most specific component first), validity in local
// time, key usage, and the item table of GetCertInfo.
#pragma once

#include <openssl/x509.h>

#include <string>

namespace qelmor {

std::string CertVersion(X509* cert);
// Lower-case hexadecimal, most significant byte first.
std::string CertSerial(X509* cert);
std::string CertSignatureAlgorithm(X509* cert);
// "CN=…, O=…, C=CN".
std::string CertIssuer(X509* cert);
std::string CertSubject(X509* cert);
// "%04d-%02d-%02d %02d:%02d:%02d" in local time.
std::string CertNotBefore(X509* cert);
std::string CertNotAfter(X509* cert);
// The first two key usage bytes, the first in the low 8 bits; "0" without
// the extension.
std::string CertKeyUsage(X509* cert);
// Days from now until the end of validity, rounded.
std::string CertDaysLeft(X509* cert);

// The value after "<ITEM>=" (Item in upper case) in a name text, up to
// the next "," or the end; the pattern matches at the start of a
// component only. Empty when absent.
std::string NameComponent(const std::string& nameText, const std::string& item);

// The results of GetCertInfo's item codes; false for a code it does not
// know. Extension items need the certificate's text.
enum class ItemResult { kOk, kUnknownItem, kExtensionFailed };
ItemResult CertInfoItem(X509* cert, const std::string& certificateText, long item,
                        const std::string& exOid, std::string& out);

}  // namespace qelmor
