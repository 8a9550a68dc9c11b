// The simulated certificate authority: two roots (SM2 and RSA) kept in a
// folder, and certificates issued from them for keys' public keys. The soft
// UKey's tool and the authority simulator both issue through it.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/crypto/gm_crypto.h"

namespace ca {

using Bytes = simcrypto::Bytes;
using crypto_pkey_ptr = simcrypto::PKey;

enum class KeyAlg { kSm2, kRsa };
// Signing certificates carry digital signature and non-repudiation (key
// usage 192), encryption certificates key and data encipherment (48).
enum class CertUse { kSign, kEnc };
// Who signs: the root of the key's algorithm (the soft key's own
// certificates) or the authority's issuing CA below it (holders'
// certificates issued through the authority's service).
enum class Issuer { kRoot, kAuthority };
// RSA certificates' signature hash; SM2 certificates are always SM3 with SM2.
enum class CertDigest { kSha256, kSha1 };

// The common names of the issuing CAs, which the clients look for.
inline constexpr char kSm2IssuerName[] = "TELUSM2";
inline constexpr char kRsaIssuerName[] = "TELURSA";

struct IssueRequest {
  EVP_PKEY* publicKey = nullptr;  // SM2 or RSA
  // "CN=张三,O=机构,OU=...,C=CN" (UTF-8); the attributes C, ST, L, O, OU, CN,
  // emailAddress are known.
  std::string subject;
  CertUse use = CertUse::kSign;
  int days = 365;
  int64_t notBeforeOffsetSeconds = 0;  // negative: valid from the past
  Issuer issuer = Issuer::kRoot;
  CertDigest digest = CertDigest::kSha256;
  // The authority key identifier extension (2.5.29.35); certificates made
  // without it stand for those of older authorities.
  bool authorityKeyId = true;
};

class SimCa {
 public:
  ~SimCa();
  SimCa(const SimCa&) = delete;
  SimCa& operator=(const SimCa&) = delete;

  // $ORVA_CA_DIR, else $ORVA_ROOT/ca.
  static std::string DefaultFolder();
  // Opens the CA kept in `folder`, making its roots on first use. Null with
  // `error` set when the folder cannot be used or holds damaged files.
  static std::unique_ptr<SimCa> Open(const std::string& folder, std::string& error);

  // A DER certificate for the request, signed by the root or the issuing CA
  // of the key's algorithm (SM2 with SM3, or RSA with the request's digest).
  // Empty with `error` set on bad input.
  Bytes Issue(const IssueRequest& request, std::string& error) const;

  Bytes RootCertificate(KeyAlg alg) const;
  // The issuing CA ("TELUSM2", "TELURSA"), issued by the root.
  Bytes IssuingCertificate(KeyAlg alg) const;

  struct Root;  // a CA's key and certificate

 private:
  SimCa() = default;
  std::unique_ptr<Root> sm2_, rsa_, sm2Issuing_, rsaIssuing_;
};

// The identifier used in every SM2 signature of the CA.
inline constexpr char kSm2Id[] = "1234567812345678";

// Checks `der` against the CA certificate `issuerDer` (SM2 or RSA).
bool VerifyIssuedBy(const Bytes& der, const Bytes& issuerDer);

// What `ukey show` prints of a certificate.
struct CertSummary {
  std::string subject;  // one line, RFC 2253 order
  std::string issuer;
  std::string notBefore;  // "YYYY-MM-DD HH:MM:SS" UTC
  std::string notAfter;
  std::string serial;  // lower-case hex
  int keyUsage = 0;    // first key usage byte, 0 when absent
  std::string keyAlg;  // "SM2" or "RSA-2048" ...
};
bool Summarize(const Bytes& der, CertSummary& out);

// The public key of a holder's SM2 request: the 132-byte public key record
// (32-bit little-endian bit length 256, then X and Y right-aligned in 64-byte
// fields) or the 64 bytes X || Y. Null for anything else or a point off the
// curve.
crypto_pkey_ptr Sm2PublicKeyFromRequest(const Bytes& record);
// The public key of a DER PKCS#10 request whose signature checks; null
// otherwise.
crypto_pkey_ptr PublicKeyFromPkcs10(const Bytes& der);

// A 200-byte plain key pair blob: the 132-byte ECCPUBLICKEYBLOB followed by
// the 68-byte ECCPRIVATEKEYBLOB (bit length, then the scalar right-aligned in
// 64 bytes).
Bytes MakePlainKeyPair(EVP_PKEY* encKey, std::string& error);

// A 388-byte GM/T 0016 enveloped key pair: the SM2 encryption key pair
// `encKey`, its private key encrypted with a fresh SM4 key (ECB), that key
// SM2-encrypted for `signPublic` (the holder's signing key). Integers are
// little-endian, numbers right-aligned in 64-byte fields.
Bytes MakeEnvelopedKeyPair(EVP_PKEY* signPublic, EVP_PKEY* encKey, std::string& error);
inline constexpr size_t kEnvelopedKeyPairSize = 388;

// The 16-byte key with which a client protects a plain key pair blob's
// private key for its key (README.md: how it is formed).
Bytes PlainKeyTransportKey();

// A degenerate PKCS#7 SignedData holding `certs` (DER) and no signer: the
// certificate response an enrollment component installs.
Bytes Pkcs7CertResponse(const std::vector<Bytes>& certs, std::string& error);

// The RSA encryption key pair `encKey` for the certificate control, as one
// field: a CMS EnvelopedData (AES-256-CBC, the key transported with RSA to
// the holder's signing certificate `recipientDer`) whose content is the key
// pair's PKCS#8 DER.
Bytes MakeRsaKeyEnvelope(const Bytes& recipientDer, EVP_PKEY* encKey, std::string& error);
// The same as six "|"-separated fields (README.md): the encryption
// certificate, the symmetric algorithm identifier, the symmetric key
// encrypted to `signPublic`, the IV, the encrypted PKCS#8 key pair, and the
// SM3 of that PKCS#8, Base64 but the identifier and the hash (hex).
std::string MakeRsaKeyEnvelopeFields(EVP_PKEY* signPublic, const Bytes& encCertDer,
                                     EVP_PKEY* encKey, std::string& error);
inline constexpr char kEnvelopeCipherOid[] = "1.2.156.10197.1.102";  // SM1, served with SM4

}  // namespace ca
