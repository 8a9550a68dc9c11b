/*
 * Each certificate store is a folder. Every certificate is saved as its DER bytes in a file named
 * by the uppercase hex SHA-1 of those bytes, and an optional "<thumbprint>.key" file beside it
 * holds the key link. Parse only accepts bytes that are exactly one DER certificate; Add uses it
 * before writing and List uses it when reading back. SubjectText renders a subject to one line for
 * FindBySubject's case-insensitive match. SetKeyProvider refuses a certificate whose file is not
 * present, so Add must come first.
 */
#include "platform/certstore/cert_store.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "platform/files.h"
#include "platform/paths.h"

namespace platform::certstore {
namespace {

// A store holds few certificates; anything larger is not one of them.
constexpr size_t kMaxCertificateBytes = 64 * 1024;

// d2i_X509 moves p past what it decoded. Trailing bytes after the certificate are rejected, so
// only an exact DER encoding is accepted. The caller owns the result and must X509_free it.
X509* Parse(const Der& der) {
  const unsigned char* p = der.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (x && p != der.data() + der.size()) {
    X509_free(x);
    return nullptr;
  }
  return x;
}

// A 20-byte SHA-1 gives 40 hex characters, and a byte of 0x3F becomes "3F". The name has no
// extension, which is how List tells certificate files apart from ".key" links.
std::string Thumbprint(const Der& der) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(der.data(), der.size(), md, &n, EVP_sha1(), nullptr);
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned i = 0; i < n; ++i) {
    hex.push_back(kHex[md[i] >> 4]);
    hex.push_back(kHex[md[i] & 15]);
  }
  return hex;
}

constexpr char kKeyLinkSuffix[] = ".key";

// A key link is four short lines; anything larger is not one.
constexpr size_t kMaxKeyLinkBytes = 4096;

// Each char goes through unsigned char because passing a negative value to tolower is undefined
// behaviour.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string StoreFolder(const std::string& name) {
  const char* user = std::getenv("USER");
  // An unset or empty USER falls back to "user".
  std::string u = user && *user ? user : "user";
  return paths::HostPath("C:\\Users\\" + u + "\\AppData\\Roaming\\Microsoft\\SystemCertificates\\" +
                         name + "\\Certificates");
}

std::optional<CertStore> CertStore::OpenSystemStore(const std::string& name) {
  std::string folder = StoreFolder(name);
  if (!paths::MakeDirs(folder)) return std::nullopt;
  return CertStore(folder);
}

bool CertStore::Add(const Der& der) const {
  X509* x = Parse(der);
  if (!x) return false;
  X509_free(x);
  std::string path = paths::Join(folder_, Thumbprint(der));
  // A file with the same thumbprint holds the same bytes, so it is left untouched along with any
  // key link beside it.
  if (paths::FileExists(path)) return true;
  return files::ReplaceFile(path, std::string_view(reinterpret_cast<const char*>(der.data()),
                                                   der.size()));
}

std::vector<Der> CertStore::List() const {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overloads turn an unreadable folder into an empty list instead of an exception.
  // The extension test skips ".key" links, and the size test skips large files before they are
  // read.
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec))
    if (entry.is_regular_file(ec) && !entry.path().has_extension() &&
        entry.file_size(ec) <= kMaxCertificateBytes)
      names.push_back(entry.path().string());
  // Sorting by path fixes the order; FindBySubject returns the first match in this order.
  std::sort(names.begin(), names.end());
  std::vector<Der> out;
  for (const std::string& n : names) {
    std::string bytes;
    if (!files::ReadFile(n, bytes)) continue;
    Der der(bytes.begin(), bytes.end());
    // Files that do not parse as a certificate are skipped without notice.
    if (X509* x = Parse(der)) {
      X509_free(x);
      out.push_back(std::move(der));
    }
  }
  return out;
}

std::optional<Der> CertStore::FindBySubject(const std::string& text) const {
  std::string wanted = Lower(text);
  for (Der& der : List())
    if (Lower(SubjectText(der)).find(wanted) != std::string::npos) return der;
  return std::nullopt;
}

bool CertStore::Delete(const Der& der) const {
  std::error_code ec;
  std::string path = paths::Join(folder_, Thumbprint(der));
  // The link's removal result is ignored. The return value is whether the certificate file itself
  // was removed, so it is false when the file was not there.
  std::filesystem::remove(path + kKeyLinkSuffix, ec);
  return std::filesystem::remove(path, ec);
}

bool CertStore::SetKeyProvider(const Der& der, const KeyProvider& key) const {
  std::string path = paths::Join(folder_, Thumbprint(der));
  if (!paths::FileExists(path)) return false;
  // Each field takes one line of the link file, so a line break in a name would shift the four
  // lines that KeyProviderOf expects.
  for (const std::string* name : {&key.container, &key.provider})
    if (name->find_first_of("\r\n") != std::string::npos) return false;
  // For example, container c1, provider P, type 1 and spec 2 give "c1\nP\n1\n2\n".
  std::string text = key.container + "\n" + key.provider + "\n" + std::to_string(key.providerType) +
                     "\n" + std::to_string(key.keySpec) + "\n";
  return files::ReplaceFile(path + kKeyLinkSuffix, text);
}

std::optional<KeyProvider> CertStore::KeyProviderOf(const Der& der) const {
  std::string path = paths::Join(folder_, Thumbprint(der));
  std::string text;
  std::error_code ec;
  // A missing link file makes file_size fail and set ec, so the result is nullopt. A file over
  // 4096 bytes also gives nullopt.
  if (!paths::FileExists(path) || std::filesystem::file_size(path + kKeyLinkSuffix, ec) > kMaxKeyLinkBytes ||
      ec || !files::ReadFile(path + kKeyLinkSuffix, text))
    return std::nullopt;
  std::vector<std::string> lines;
  size_t start = 0;
  // Only lines ending in '\n' are kept. For example, "a\nb\n1\n2" yields three lines and is then
  // rejected.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  KeyProvider key;
  char* rest = nullptr;
  if (lines.size() != 4 || lines[0].empty() || lines[1].empty()) return std::nullopt;
  key.container = lines[0];
  key.provider = lines[1];
  // strtoul must use up the whole line: "12x" leaves rest at 'x' and fails. An empty line is
  // checked separately, because strtoul reads nothing from it and returns 0.
  key.providerType = static_cast<uint32_t>(std::strtoul(lines[2].c_str(), &rest, 10));
  if (lines[2].empty() || *rest) return std::nullopt;
  key.keySpec = static_cast<uint32_t>(std::strtoul(lines[3].c_str(), &rest, 10));
  if (lines[3].empty() || *rest) return std::nullopt;
  return key;
}

std::string SubjectText(const Der& der) {
  X509* x = Parse(der);
  if (!x) return {};
  std::string out;
  if (BIO* bio = BIO_new(BIO_s_mem())) {
    // The one-line form with bytes above 0x7F left unescaped, converted to UTF-8, and without
    // spaces around '=' yields "C=CN, O=..., CN=...".
    unsigned long flags = (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB & ~XN_FLAG_SPC_EQ) |
                          ASN1_STRFLGS_UTF8_CONVERT;
    if (X509_NAME_print_ex(bio, X509_get_subject_name(x), 0, flags) >= 0) {
      char* data = nullptr;
      long n = BIO_get_mem_data(bio, &data);
      // A failed or empty print leaves out empty, just as an unparsable certificate gives {}
      // above.
      if (n > 0) out.assign(data, static_cast<size_t>(n));
    }
    BIO_free(bio);
  }
  X509_free(x);
  return out;
}

}  // namespace platform::certstore
