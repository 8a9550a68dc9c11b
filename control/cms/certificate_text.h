// Certificates as the engine meets them: PEM text or bare Base64 in, PEM
// text out, and the few facts the engine decides on.
#pragma once

#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace cms {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using Certificate = std::unique_ptr<X509, X509Free>;

// PEM armour optional; null when the text is no certificate.
Certificate ParseCertificateText(const std::string& text);
Certificate ParseCertificateDer(const std::vector<uint8_t>& der);
// The same for a certificate read again and again (a key's own, at every
// call): parsed once per process and shared, so the caller must not change
// it. Decoding a certificate costs as much as a third of a signature.
Certificate ParseKeyCertificateDer(const std::vector<uint8_t>& der);
std::string CertificatePem(X509* cert);

// The holder's simple display name: the common name, else the first
// organisational unit, organisation or e-mail address.
std::string SimpleDisplayName(X509* cert);
// The same of any name (an issuer's).
std::string SimpleDisplayNameOf(const X509_NAME* name);

// The serial number in upper-case hexadecimal, most significant byte
// first ("%02X" per byte).
std::string SerialHex(X509* cert);

// True for a certificate signed with SM2 ("1.2.156.10197.1.501") or ECDSA
// with SHA-1 or SHA-256: its key is served by gmEngine.
bool SignedWithSm2OrEcdsa(X509* cert);
// The signature algorithm's object identifier, dotted.
std::string SignatureAlgorithmOid(X509* cert);

}  // namespace cms
