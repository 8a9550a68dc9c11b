// The texts the key component hands out and takes in. Everything binary
// leaves as one line of Base64 over DER (signatures, certificates, enveloped
// data), so that a page can put it in a form or a JSON value as it is; what
// comes in may also be PEM, with any line breaks (CR LF included).
#pragma once

#include <string>
#include <vector>

namespace pkicom {

// One line of Base64 over the bytes.
std::string OneLine(const std::vector<unsigned char>& der);
// The DER inside a PEM text or a Base64 text with or without line breaks;
// false when it is neither.
bool DerOf(const std::string& text, std::vector<unsigned char>& der);
// The text as PKCS#7 PEM ("-----BEGIN PKCS7-----"), as the CMS engine reads
// it; empty when the text holds no Base64.
std::string Pkcs7PemOf(const std::string& text);

// A PKCS#1 signature as the component writes it: the bare signature, and
// as a server hands one over to be checked: "<signature>,<certificate>",
// both Base64 (the certificate may be PEM).
struct ServerSignature {
  std::vector<unsigned char> signature;
  std::string certificate;
};
bool ParseServerSignature(const std::string& text, ServerSignature& out);

}  // namespace pkicom
