/*
 * Converts between the component's one-line Base64 output and incoming text that may be PEM or
 * Base64 with whitespace. DerOf removes any armour, then all whitespace, then decodes the rest.
 * Pkcs7PemOf and ParseServerSignature are built on DerOf.
 */
#include "components/pkicom/formats.h"

#include "control/cms/pkcs7_pem.h"
#include "platform/crypt/base64.h"

namespace pkicom {

namespace {

std::string WithoutSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t') out += c;
  return out;
}

// The body of any PEM armour ("-----BEGIN ...-----" to "-----END"), or the
// whole text when it has none.
std::string_view ArmourBody(std::string_view text) {
  size_t begin = text.find("-----BEGIN ");
  if (begin == std::string_view::npos) return text;
  // Finds the dashes that close the BEGIN label. The label line's newline stays at the start of
  // the body, and WithoutSpace removes it later.
  size_t close = text.find("-----", begin + 11);
  if (close == std::string_view::npos) return {};
  size_t start = close + 5;
  size_t end = text.find("-----END", start);
  // A BEGIN with no END gives an empty body, which DerOf rejects.
  if (end == std::string_view::npos) return {};
  return text.substr(start, end - start);
}

}  // namespace

std::string OneLine(const std::vector<unsigned char>& der) {
  return platform::crypt::Base64Encode(der.data(), der.size());
}

bool DerOf(const std::string& text, std::vector<unsigned char>& der) {
  std::string body = WithoutSpace(ArmourBody(text));
  if (body.empty()) return false;
  auto decoded = platform::crypt::Base64Decode(body);
  if (!decoded || decoded->empty()) return false;
  der = std::move(*decoded);
  return true;
}

std::string Pkcs7PemOf(const std::string& text) {
  std::vector<unsigned char> der;
  if (!DerOf(text, der)) return {};
  // The decoded bytes are re-armoured as PKCS#7 PEM by the CMS code.
  return cms::Pkcs7Pem(std::vector<uint8_t>(der.begin(), der.end()));
}

bool ParseServerSignature(const std::string& text, ServerSignature& out) {
  // Base64 has no comma, so the first comma separates the signature from the certificate, which is
  // kept as text and not decoded here.
  size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  std::vector<unsigned char> signature;
  if (!DerOf(text.substr(0, comma), signature)) return false;
  out.signature = std::move(signature);
  out.certificate = text.substr(comma + 1);
  // An empty certificate fails even though out.signature has already been set.
  return !out.certificate.empty();
}

}  // namespace pkicom
