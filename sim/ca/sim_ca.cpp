/*
 * Implements the simulated CA on OpenSSL. Open locks the folder, then loads or creates four CAs in
 * a fixed order: the SM2 root, the RSA root, then an issuing CA below each. Each CA is kept as a
 * hex key file and a PEM certificate. Issue picks one of the four by the request key's algorithm
 * and its Issuer value, and hands it to Build, which sets the name, a random serial, the validity
 * and the extensions, then signs. The free functions read holders' request keys, verify and
 * summarize certificates, and pack encryption key pairs into the little-endian blobs or the CMS
 * forms the clients install.
 */
#include "sim/ca/sim_ca.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/files.h"
#include "platform/paths.h"
#include "sim/crypto/gm_crypto.h"

namespace ca {
namespace {

namespace crypto = simcrypto;

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using Cert = std::unique_ptr<X509, X509Free>;

// Trailing bytes after the certificate make the result null, so a DER blob with anything appended
// is refused rather than read for its leading certificate.
Cert CertFromDer(const Bytes& der) {
  const unsigned char* p = der.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (x && p != der.data() + der.size()) {
    X509_free(x);
    return nullptr;
  }
  return Cert(x);
}

// Empty when encoding fails; i2d_X509 allocates the buffer, which is freed once copied.
Bytes DerOf(X509* x) {
  unsigned char* der = nullptr;
  int n = i2d_X509(x, &der);
  if (n <= 0) return {};
  Bytes out(der, der + n);
  OPENSSL_free(der);
  return out;
}

bool IsSm2(EVP_PKEY* k) {
  return EVP_PKEY_is_a(k, "SM2");
}

// "CN=a,O=b" into a name; false for an unknown attribute or an empty value.
bool ParseName(const std::string& text, X509_NAME* name, std::string& error) {
  // Each comma ends a part, so a value cannot contain a comma. After the last part, start becomes
  // size()+1, which ends the loop. For "CN=a, ,O=b" the parts are "CN=a", an empty one (skipped)
  // and "O=b".
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string part =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? text.size() + 1 : comma + 1;
    auto trim = [](std::string s) {
      while (!s.empty() && s.front() == ' ') s.erase(s.begin());
      while (!s.empty() && s.back() == ' ') s.pop_back();
      return s;
    };
    part = trim(part);
    if (part.empty()) continue;
    size_t eq = part.find('=');
    if (eq == std::string::npos) {
      error = "bad name part \"" + part + "\"";
      return false;
    }
    // Aliases are normalized before the check against the known list: "S" becomes "ST", and "E",
    // "Email" or "EMAIL" become "emailAddress".
    std::string attr = trim(part.substr(0, eq)), value = trim(part.substr(eq + 1));
    if (attr == "S") attr = "ST";
    if (attr == "E" || attr == "Email" || attr == "EMAIL") attr = "emailAddress";
    static const char* known[] = {"C", "ST", "L", "O", "OU", "CN", "emailAddress"};
    bool ok = false;
    for (const char* k : known) ok = ok || attr == k;
    if (!ok || value.empty()) {
      error = "bad name part \"" + part + "\"";
      return false;
    }
    // Values are added as UTF-8, each appended in its own RDN (loc -1, set 0), so the entries keep
    // the order of the text.
    if (X509_NAME_add_entry_by_txt(name, attr.c_str(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1,
                                   0) != 1) {
      error = "bad value for " + attr;
      return false;
    }
  }
  // A text holding only commas and spaces adds no entries and is refused here.
  if (X509_NAME_entry_count(name) == 0) {
    error = "empty name";
    return false;
  }
  return true;
}

// The context carries the issuer so that "keyid:always" can take the issuer's subject key
// identifier; a self-signed certificate passes itself as the issuer.
bool AddExt(X509* x, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, x, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(x, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// RSA keys sign with SHA-1 or SHA-256. SM2 always signs with SM3 and the distinguishing ID kSm2Id,
// set on the key context that mctx owns. VerifyIssuedBy must set the same ID on the certificate it
// checks.
bool SignCert(X509* x, EVP_PKEY* caKey, CertDigest digest) {
  if (!IsSm2(caKey))
    return X509_sign(x, caKey, digest == CertDigest::kSha1 ? EVP_sha1() : EVP_sha256()) > 0;
  EVP_MD_CTX* mctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  bool ok = mctx && EVP_DigestSignInit(mctx, &pctx, EVP_sm3(), nullptr, caKey) == 1 &&
            EVP_PKEY_CTX_set1_id(pctx, kSm2Id, std::strlen(kSm2Id)) == 1 &&
            X509_sign_ctx(x, mctx) > 0;
  EVP_MD_CTX_free(mctx);
  return ok;
}

// Clearing the top bit keeps the ASN.1 integer positive, and setting 0x10 makes the first byte
// nonzero, so every serial is 16 bytes (32 hex digits). A first byte of 0xFF becomes 0x7F; 0x00
// becomes 0x10.
bool RandomSerial(X509* x) {
  uint8_t bytes[16];
  if (!crypto::RandomBytes(bytes, sizeof bytes)) return false;
  bytes[0] &= 0x7f;
  bytes[0] |= 0x10;  // positive, full length
  BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
  ASN1_INTEGER* serial = bn ? BN_to_ASN1_INTEGER(bn, nullptr) : nullptr;
  bool ok = serial && X509_set_serialNumber(x, serial) == 1;
  ASN1_INTEGER_free(serial);
  BN_free(bn);
  return ok;
}

// Builds and signs a certificate; `issuer` null makes it self-signed.
Cert Build(EVP_PKEY* subjectKey, const std::string& subject, X509* issuer, EVP_PKEY* caKey,
           int days, int64_t offset, const char* keyUsage, bool isCa, CertDigest digest,
           std::string& error, bool authorityKeyId = true) {
  // On any failure the result is null with error set. Errors from ParseName are kept; other
  // failures get a generic message.
  Cert x(X509_new());
  X509_NAME* name = X509_NAME_new();
  bool ok = x && name && ParseName(subject, name, error);
  if (ok) {
    // Version value 2 means an X.509 v3 certificate. notBefore is now plus offset, and notAfter is
    // now plus offset plus days. With offset -86400 and 7300 days, the certificate is valid from a
    // day ago for 7300 days.
    ok = X509_set_version(x.get(), 2) == 1 && RandomSerial(x.get()) &&
         X509_set_subject_name(x.get(), name) == 1 &&
         X509_set_issuer_name(x.get(), issuer ? X509_get_subject_name(issuer) : name) == 1 &&
         X509_gmtime_adj(X509_getm_notBefore(x.get()), static_cast<long>(offset)) &&
         X509_time_adj_ex(X509_getm_notAfter(x.get()), days, static_cast<long>(offset), nullptr) &&
         X509_set_pubkey(x.get(), subjectKey) == 1;
    X509* iss = issuer ? issuer : x.get();
    // The extensions must all be in place before SignCert, because the signature covers them. The
    // authority key identifier is left out when authorityKeyId is false.
    ok = ok &&
         AddExt(x.get(), iss, NID_basic_constraints, isCa ? "critical,CA:TRUE" : "CA:FALSE") &&
         AddExt(x.get(), iss, NID_key_usage, keyUsage) &&
         AddExt(x.get(), iss, NID_subject_key_identifier, "hash") &&
         (!authorityKeyId ||
          AddExt(x.get(), iss, NID_authority_key_identifier, "keyid:always")) &&
         SignCert(x.get(), caKey, digest);
    if (!ok && error.empty()) error = "cannot build the certificate";
  }
  X509_NAME_free(name);
  return ok ? std::move(x) : nullptr;
}

// The CA's files are small; anything larger is not one of them.
bool ReadSmallFile(const std::string& path, std::string& out) {
  // Files over 65536 bytes count as unreadable, and LoadOrMake treats an unreadable file as
  // absent.
  return platform::files::ReadFile(path, out) && out.size() <= (1u << 16);
}

// The roots' private keys are readable by their owner only, and so are the
// certificates beside them.
bool WriteOwnerOnly(const std::string& path, const std::string& data) {
  // The file is created with mode 0600, and only a successful Commit counts as written.
  platform::files::FileReplacement file(path, 0600);
  return file.IsOpen() && file.Write(data) && file.Commit();
}

// Takes an exclusive flock on folder/.lock and holds it until the descriptor is closed in the
// destructor. This keeps Open calls on one folder, in this process or another, from making roots
// at the same time. Interrupted waits are retried.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder) {
    fd_ = open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0)
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);
  }
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The memory BIO owns the text, so it is copied into the string before the BIO is freed.
std::string CertPem(X509* x) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, x);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

// Reads the first PEM certificate in the text; null when there is none.
Cert CertFromPem(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return Cert(x);
}

// Broken-down UTC time of the ASN.1 time; empty for a null or unreadable time.
std::string TimeText(const ASN1_TIME* t) {
  struct tm tm {};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return {};
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Uses RFC 2253 order without escaping bytes above 0x7F, so UTF-8 names print as text. The entries
// come out in reverse: "C=CN,O=x,CN=y" prints as "CN=y,O=x,C=CN".
std::string NameText(const X509_NAME* name) {
  BIO* bio = BIO_new(BIO_s_mem());
  X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

}  // namespace

// Defined here, where Root is a complete type, because the unique_ptr<Root> members need it
// complete to be destroyed.
SimCa::~SimCa() = default;

// An unset or empty variable falls back to the "ca" folder under the platform root.
std::string SimCa::DefaultFolder() {
  const char* env = std::getenv("ORVA_CA_DIR");
  if (env && *env) return env;
  return platform::paths::Join(platform::paths::OrvaRoot(), "ca");
}

struct SimCa::Root {
  crypto::PKey key;
  Cert cert;
};

namespace {

// One CA's key and certificate in `base`.key (hex: the SM2 scalar or the
// RSA key's PKCS#8 DER) and `base`.crt (PEM), made on first use: self-signed
// when `issuer` is null, else issued by it. Files that do not hold a key and
// its certificate, or an issued certificate its issuer did not sign, are
// damage.
std::unique_ptr<SimCa::Root> LoadOrMake(const std::string& folder, const std::string& base,
                                        bool sm2, const std::string& subject,
                                        const SimCa::Root* issuer, std::string& error) {
  // Both files must read for the load path; if either is missing, both are made again.
  auto root = std::make_unique<SimCa::Root>();
  std::string keyHex, certPem;
  if (ReadSmallFile(base + ".key", keyHex) && ReadSmallFile(base + ".crt", certPem)) {
    while (!keyHex.empty() && (keyHex.back() == '\n' || keyHex.back() == '\r')) keyHex.pop_back();
    crypto::Bytes raw;
    if (crypto::FromHex(keyHex, raw))
      root->key = sm2 ? crypto::Sm2FromPrivate(raw) : crypto::PrivateKeyFromDer(raw);
    root->cert = CertFromPem(certPem);
    // The key must match the certificate. An issuing CA must also verify against its issuer, so
    // issuing files left from a replaced root count as damage.
    bool ok =
        root->key && root->cert && X509_check_private_key(root->cert.get(), root->key.get()) == 1;
    if (ok && issuer) ok = VerifyIssuedBy(DerOf(root->cert.get()), DerOf(issuer->cert.get()));
    if (!ok) {
      error = "damaged CA files in " + folder;
      return nullptr;
    }
    return root;
  }
  // Roots are self-signed for 7300 days and issuing CAs are issued for 3650. Both are backdated
  // one day. SHA-256 matters only for the RSA pair.
  root->key = sm2 ? crypto::Sm2Generate() : crypto::RsaGenerate(2048);
  if (root->key)
    root->cert = Build(root->key.get(), subject, issuer ? issuer->cert.get() : nullptr,
                       issuer ? issuer->key.get() : root->key.get(), issuer ? 3650 : 7300, -86400,
                       "critical,keyCertSign,cRLSign", true, CertDigest::kSha256, error);
  crypto::Bytes raw;
  // SM2 keys are stored as the raw scalar and RSA keys as PKCS#8 DER, matching how the load path
  // decodes them by the same `sm2` flag.
  if (root->key) {
    if (sm2)
      crypto::Sm2Private(root->key.get(), raw);
    else
      raw = crypto::PrivateKeyDer(root->key.get());
  }
  if (!root->cert || raw.empty() || !WriteOwnerOnly(base + ".key", crypto::ToHex(raw) + "\n") ||
      !WriteOwnerOnly(base + ".crt", CertPem(root->cert.get()))) {
    if (error.empty()) error = "cannot write the CA files in " + folder;
    return nullptr;
  }
  return root;
}

}  // namespace

// Each step runs only if the one before succeeded, so error holds the first failure. The issuing
// CAs come after their roots because the roots sign or verify them.
std::unique_ptr<SimCa> SimCa::Open(const std::string& folder, std::string& error) {
  if (!platform::paths::MakeDirs(folder)) {
    error = "cannot create " + folder;
    return nullptr;
  }
  // The lock is held through all four loads and released when Open returns.
  FolderLock lock(folder);
  if (!lock.Held()) {
    error = "cannot lock " + folder;
    return nullptr;
  }
  std::unique_ptr<SimCa> ca(new SimCa());
  const std::string org = "C=CN,O=Orva Certificate Authority,CN=";
  ca->sm2_ =
      LoadOrMake(folder, folder + "/root_sm2", true, org + "Orva SM2 Root CA", nullptr, error);
  ca->rsa_ = ca->sm2_ ? LoadOrMake(folder, folder + "/root_rsa", false, org + "Orva RSA Root CA",
                                   nullptr, error)
                      : nullptr;
  // The authority issues holders' certificates from CAs below the roots,
  // named as the clients expect their issuer to be named.
  ca->sm2Issuing_ = ca->rsa_ ? LoadOrMake(folder, folder + "/issuing_sm2", true,
                                          org + kSm2IssuerName, ca->sm2_.get(), error)
                             : nullptr;
  ca->rsaIssuing_ = ca->sm2Issuing_ ? LoadOrMake(folder, folder + "/issuing_rsa", false,
                                                 org + kRsaIssuerName, ca->rsa_.get(), error)
                                    : nullptr;
  // rsaIssuing_ is last in the chain, so it is set only when all four CAs loaded. Since the
  // constructor is private, every SimCa has all four.
  if (!ca->rsaIssuing_) return nullptr;
  return ca;
}

Bytes SimCa::Issue(const IssueRequest& request, std::string& error) const {
  if (!request.publicKey) {
    error = "no public key";
    return {};
  }
  // Validity must be 1 to 36500 days.
  if (request.days <= 0 || request.days > 36500) {
    error = "bad validity";
    return {};
  }
  bool sm2 = IsSm2(request.publicKey);
  if (!sm2 && !EVP_PKEY_is_a(request.publicKey, "RSA")) {
    error = "the key is neither SM2 nor RSA";
    return {};
  }
  bool authority = request.issuer == Issuer::kAuthority;
  // For example, an SM2 key with Issuer::kAuthority is signed by sm2Issuing_, and an RSA key with
  // Issuer::kRoot is signed by rsa_.
  const Root& ca = sm2 ? (authority ? *sm2Issuing_ : *sm2_) : (authority ? *rsaIssuing_ : *rsa_);
  // These give key usage bits 192 for signing and 48 for encryption.
  const char* usage = request.use == CertUse::kSign ? "critical,digitalSignature,nonRepudiation"
                                                    : "critical,keyEncipherment,dataEncipherment";
  Cert x = Build(request.publicKey, request.subject, ca.cert.get(), ca.key.get(), request.days,
                 request.notBeforeOffsetSeconds, usage, false, request.digest, error,
                 request.authorityKeyId);
  return x ? DerOf(x.get()) : Bytes();
}

// Dereferences without a check, relying on Open having set every CA.
Bytes SimCa::IssuingCertificate(KeyAlg alg) const {
  return DerOf((alg == KeyAlg::kSm2 ? sm2Issuing_ : rsaIssuing_)->cert.get());
}

Bytes SimCa::RootCertificate(KeyAlg alg) const {
  return DerOf((alg == KeyAlg::kSm2 ? sm2_ : rsa_)->cert.get());
}

// Both the signature and the issuer name must match. A correct signature under a differently named
// issuer returns false.
bool VerifyIssuedBy(const Bytes& der, const Bytes& issuerDer) {
  Cert x = CertFromDer(der), issuer = CertFromDer(issuerDer);
  if (!x || !issuer) return false;
  EVP_PKEY* pub = X509_get0_pubkey(issuer.get());
  if (!pub) return false;
  // An SM2 signature checks only with the same distinguishing ID that SignCert used, so it is set
  // on the certificate before X509_verify.
  if (IsSm2(pub)) {
    ASN1_OCTET_STRING* id = ASN1_OCTET_STRING_new();
    if (!id || ASN1_OCTET_STRING_set(id, reinterpret_cast<const unsigned char*>(kSm2Id),
                                     static_cast<int>(std::strlen(kSm2Id))) != 1) {
      ASN1_OCTET_STRING_free(id);
      return false;
    }
    // The certificate takes ownership of id, so it is not freed here.
    X509_set0_distinguishing_id(x.get(), id);
  }
  return X509_verify(x.get(), pub) == 1 &&
         X509_NAME_cmp(X509_get_issuer_name(x.get()), X509_get_subject_name(issuer.get())) == 0;
}

bool Summarize(const Bytes& der, CertSummary& out) {
  Cert x = CertFromDer(der);
  if (!x) return false;
  out.subject = NameText(X509_get_subject_name(x.get()));
  out.issuer = NameText(X509_get_issuer_name(x.get()));
  out.notBefore = TimeText(X509_get0_notBefore(x.get()));
  out.notAfter = TimeText(X509_get0_notAfter(x.get()));
  const ASN1_INTEGER* serial = X509_get0_serialNumber(x.get());
  // Hex of the serial's raw content bytes, for example 32 digits for this CA's 16-byte serials.
  out.serial = crypto::ToHex(serial->data, static_cast<size_t>(serial->length));
  uint32_t ku = X509_get_key_usage(x.get());
  // UINT32_MAX means no key usage extension. The low byte holds the first usage byte, 192 for
  // signing and 48 for encryption certificates.
  out.keyUsage = ku == UINT32_MAX ? 0 : static_cast<int>(ku & 0xff);
  EVP_PKEY* pub = X509_get0_pubkey(x.get());
  // RSA keys are named by size, for example "RSA-2048".
  out.keyAlg = !pub ? "?" : IsSm2(pub) ? "SM2" : "RSA-" + std::to_string(EVP_PKEY_get_bits(pub));
  return true;
}

crypto_pkey_ptr Sm2PublicKeyFromRequest(const Bytes& record) {
  crypto::Bytes x, y;
  // In the 132-byte form, bytes 0-3 are the bit length. X's field is bytes 4-67 and Y's is 68-131.
  // Bytes 4-35 and 68-99 must be zero, which leaves X at 36-67 and Y at 100-131.
  if (record.size() == 132) {
    uint32_t bits =
        record[0] | record[1] << 8 | record[2] << 16 | static_cast<uint32_t>(record[3]) << 24;
    if (bits != 256) return nullptr;
    // A 256-bit coordinate fills only the low half of its 64-byte field.
    for (size_t at : {size_t{4}, size_t{68}})
      for (size_t i = 0; i < 32; ++i)
        if (record[at + i] != 0) return nullptr;
    x.assign(record.begin() + 36, record.begin() + 68);
    y.assign(record.begin() + 100, record.begin() + 132);
  } else if (record.size() == 64) {
    x.assign(record.begin(), record.begin() + 32);
    y.assign(record.begin() + 32, record.end());
  } else {
    return nullptr;
  }
  return crypto::Sm2FromPublic(x, y);
}

crypto_pkey_ptr PublicKeyFromPkcs10(const Bytes& der) {
  const unsigned char* p = der.data();
  X509_REQ* req = d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size()));
  if (!req) return nullptr;
  EVP_PKEY* pub = X509_REQ_get_pubkey(req);
  // Trailing bytes after the request, or a self-signature that does not check, make the result
  // null. The key reference from X509_REQ_get_pubkey is then released.
  bool ok = pub && p == der.data() + der.size() && X509_REQ_verify(req, pub) == 1;
  X509_REQ_free(req);
  if (!ok) {
    EVP_PKEY_free(pub);
    return nullptr;
  }
  return crypto_pkey_ptr(pub);
}

// Layout: 4-byte length 256, X and Y in 64-byte fields (132 bytes), then 4-byte length 256 and the
// scalar in 64 bytes (68), 200 in all. The scalar is in clear in the blob; only the local copy is
// cleansed.
Bytes MakePlainKeyPair(EVP_PKEY* encKey, std::string& error) {
  crypto::Bytes d, x, y;
  if (!encKey || !crypto::Sm2Private(encKey, d) || !crypto::Sm2Public(encKey, x, y)) {
    error = "the encryption key is not an SM2 key pair";
    return {};
  }
  Bytes out;
  // Little-endian: 256 is written as 00 01 00 00.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // Zero-pads to 64 bytes before the value, so a value shorter than 32 bytes still ends
  // right-aligned.
  auto right = [&](const crypto::Bytes& v) {
    out.insert(out.end(), 64 - v.size(), 0);
    out.insert(out.end(), v.begin(), v.end());
  };
  u32(256);
  right(x);
  right(y);
  u32(256);
  right(d);
  OPENSSL_cleanse(d.data(), d.size());
  return out;
}

Bytes MakeEnvelopedKeyPair(EVP_PKEY* signPublic, EVP_PKEY* encKey, std::string& error) {
  crypto::Bytes sx, sy, d, ex, ey, sym(16), encrypted;
  if (!signPublic || !crypto::Sm2Public(signPublic, sx, sy)) {
    error = "the signing key is not SM2";
    return {};
  }
  if (!encKey || !crypto::Sm2Private(encKey, d) || !crypto::Sm2Public(encKey, ex, ey)) {
    error = "the encryption key is not an SM2 key pair";
    return {};
  }
  crypto::Sm2Cipher wrapped;
  // The private scalar is SM4-ECB encrypted under a fresh 16-byte key, and that key is
  // SM2-encrypted to the holder's signing public key.
  if (!crypto::RandomBytes(sym.data(), sym.size()) || !crypto::Sm4EcbEncrypt(sym, d, encrypted) ||
      !crypto::Sm2Encrypt(signPublic, sym.data(), sym.size(), wrapped)) {
    error = "cannot protect the key pair";
    return {};
  }
  Bytes out;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto right = [&](const crypto::Bytes& v, size_t width) {
    out.insert(out.end(), width - v.size(), 0);
    out.insert(out.end(), v.begin(), v.end());
  };
  // Fields: version, algorithm, bit length, encrypted scalar (64), bit length, encryption public X
  // and Y (64 each), SM2 ciphertext X and Y (64 each), its hash, cipher length and cipher. With a
  // 32-byte hash and 16-byte cipher this comes to 388 bytes.
  u32(1);      // version
  u32(0x401);  // SM4 ECB
  u32(256);    // bits
  right(encrypted, 64);
  u32(256);
  right(ex, 64);
  right(ey, 64);
  right(wrapped.x, 64);
  right(wrapped.y, 64);
  out.insert(out.end(), wrapped.hash.begin(), wrapped.hash.end());
  // The cipher length is 16 because the wrapped value is the 16-byte SM4 key.
  u32(16);
  out.insert(out.end(), wrapped.cipher.begin(), wrapped.cipher.end());
  // The scalar and the symmetric key are wiped from memory; the output holds them only in
  // protected form.
  OPENSSL_cleanse(d.data(), d.size());
  OPENSSL_cleanse(sym.data(), sym.size());
  return out;
}

Bytes PlainKeyTransportKey() {
  // Formed when needed rather than kept as sixteen literal bytes.
  static constexpr char kSeed[] = "Orva plain key pair transport key";
  // The first 16 bytes of the SM3 digest of the seed text, the same on every call.
  Bytes digest = crypto::Sm3(reinterpret_cast<const uint8_t*>(kSeed), sizeof kSeed - 1);
  digest.resize(16);
  return digest;
}

// A SignedData with empty data content and no signers. A certificate that does not parse makes the
// whole response fail, and later certificates are not parsed. An empty list yields a response with
// no certificates.
Bytes Pkcs7CertResponse(const std::vector<Bytes>& certs, std::string& error) {
  PKCS7* p7 = PKCS7_new();
  bool ok =
      p7 && PKCS7_set_type(p7, NID_pkcs7_signed) == 1 && PKCS7_content_new(p7, NID_pkcs7_data) == 1;
  for (const Bytes& der : certs) {
    Cert x = ok ? CertFromDer(der) : nullptr;
    ok = x && PKCS7_add_certificate(p7, x.get()) == 1;
  }
  Bytes out;
  unsigned char* der = nullptr;
  int n = ok ? i2d_PKCS7(p7, &der) : 0;
  if (n > 0) out.assign(der, der + n);
  OPENSSL_free(der);
  PKCS7_free(p7);
  if (out.empty()) error = "cannot build the certificate response";
  return out;
}

// CMS_BINARY keeps the PKCS#8 bytes exactly as they are. sk_X509_free frees only the stack; the
// recipient certificate stays owned by `recipient`.
Bytes MakeRsaKeyEnvelope(const Bytes& recipientDer, EVP_PKEY* encKey, std::string& error) {
  Cert recipient = CertFromDer(recipientDer);
  Bytes pkcs8 = encKey ? crypto::PrivateKeyDer(encKey) : Bytes();
  if (!recipient || pkcs8.empty()) {
    error = "no recipient certificate or key pair";
    return {};
  }
  STACK_OF(X509)* to = sk_X509_new_null();
  BIO* in = BIO_new_mem_buf(pkcs8.data(), static_cast<int>(pkcs8.size()));
  CMS_ContentInfo* cms = nullptr;
  if (to && in && sk_X509_push(to, recipient.get()) > 0)
    cms = CMS_encrypt(to, in, EVP_aes_256_cbc(), CMS_BINARY);
  Bytes out;
  unsigned char* der = nullptr;
  int n = cms ? i2d_CMS_ContentInfo(cms, &der) : 0;
  if (n > 0) out.assign(der, der + n);
  OPENSSL_free(der);
  CMS_ContentInfo_free(cms);
  BIO_free(in);
  sk_X509_free(to);
  OPENSSL_cleanse(pkcs8.data(), pkcs8.size());
  if (out.empty()) error = "cannot envelope the key pair";
  return out;
}

std::string MakeRsaKeyEnvelopeFields(EVP_PKEY* signPublic, const Bytes& encCertDer,
                                     EVP_PKEY* encKey, std::string& error) {
  Bytes pkcs8 = encKey ? crypto::PrivateKeyDer(encKey) : Bytes();
  Bytes key(16), iv(16), wrappedKey, sealed;
  // A random 16-byte key and IV. The key is RSA-encrypted to the holder's signing public key, and
  // the same key and IV seal the PKCS#8 with SM4-CBC.
  bool ok = signPublic && !pkcs8.empty() && !encCertDer.empty() &&
            crypto::RandomBytes(key.data(), key.size()) &&
            crypto::RandomBytes(iv.data(), iv.size()) &&
            crypto::RsaEncrypt(signPublic, key.data(), key.size(), wrappedKey);
  if (ok) {
    crypto::CipherCtx ctx = crypto::Sm4Start(crypto::BlockMode::kCbc, true, key, iv, true);
    Bytes last;  // each call gives its own output
    ok = ctx && crypto::CipherUpdate(ctx.get(), pkcs8.data(), pkcs8.size(), sealed) &&
         crypto::CipherFinal(ctx.get(), last);
    sealed.insert(sealed.end(), last.begin(), last.end());
  }
  std::string out;
  if (ok) {
    auto b64 = [](const Bytes& b) {
      // EVP_EncodeBlock writes 4 characters per 3 input bytes, with no line breaks, plus a
      // terminating NUL. For 5 bytes the buffer is 8+1 and the result is cut to the 8 characters
      // returned.
      std::string text(4 * ((b.size() + 2) / 3) + 1, '\0');
      int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), b.data(),
                              static_cast<int>(b.size()));
      text.resize(static_cast<size_t>(n));
      return text;
    };
    // The hash covers the plaintext PKCS#8, so a receiver can check the key pair after decrypting
    // it.
    Bytes hash = crypto::Sm3(pkcs8.data(), pkcs8.size());
    out = b64(encCertDer) + "|" + kEnvelopeCipherOid + "|" + b64(wrappedKey) + "|" + b64(iv) + "|" +
          b64(sealed) + "|" + crypto::ToHex(hash);
  } else {
    error = "cannot envelope the key pair";
  }
  // Wipes the plaintext key pair and the symmetric key whether or not the envelope was built.
  OPENSSL_cleanse(pkcs8.data(), pkcs8.size());
  OPENSSL_cleanse(key.data(), key.size());
  return out;
}

}  // namespace ca
