// SM2 SignedData of GM/T 0010, assembled on OpenSSL's PKCS#7 types with the
// GM object identifiers (OpenSSL's own PKCS#7 and CMS code refuse SM2
// keys): SM3 digest, the content type and message digest as signed
// attributes, the SM2 signature (default identity) over their DER, the
// signer's certificate.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <functional>
#include <string>

#include "control/cms/sm2_primitives.h"

namespace cms::sm2 {

// Signs a 32-byte digest e; the DER signature (SEQUENCE of r and s) in `sig`.
using DigestSigner = std::function<bool(const Bytes& e, Bytes& sig)>;
// The public key to check a signer with, given its certificate (caller frees).
using PublicKeyLoader = std::function<EVP_PKEY*(X509* signer)>;

// The messages of the RSA path, for the same failures.
int WriteSignedData(const std::string& content, bool attached, X509* cert,
                    const DigestSigner& signer, Bytes& der, std::string& error);

// Whether DER is a ContentInfo of GM/T 0010 SignedData.
bool IsSignedData(const Bytes& der);

// Checks every signer in order; the content on success. -1 with
// "签名验证失败!" for the first signer that fails, "签名原文为空!" for
// empty or absent content; an unreadable structure gives -1 and no text.
// `firstSigner` receives the first signer's certificate (the caller frees it).
int VerifySignedData(const Bytes& der, const PublicKeyLoader& loader, std::string& content,
                     std::string& error, X509** firstSigner = nullptr);

}  // namespace cms::sm2
