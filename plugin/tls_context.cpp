/*
 * Builds the HTTPS listener's server TLS context in a fixed order: the protocol floor and options,
 * then the P-256 key-exchange group, then the chain, certificate and private-key files, and last a
 * check that the key matches the certificate. Every failing step ends in Fail, which frees the
 * half-made context, empties the error queue and fills the optional `reason`. The file steps first
 * take the library's message with TlsErrorText, so the same text reaches both the log and
 * `reason`.
 */
#include "plugin/tls_context.h"

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/ssl.h>

#include <string>
#include <utility>

#include "platform/paths.h"
#include "plugin/plugin_log.h"

namespace {

// The first error the TLS library queued, in its own words; the queue is
// emptied so that a retry starts clean.
std::string TlsErrorText() {
  // ERR_get_error pops the oldest queued error. A result of 0 means the queue was empty, and the
  // returned text then stays empty.
  unsigned long code = ERR_get_error();
  char text[256] = "";
  if (code != 0) ERR_error_string_n(code, text, sizeof(text));
  ERR_clear_error();
  return text;
}

// Returns null so that every failure path can end in a single `return Fail(...)`. `ctx` may
// already be null, as when the context itself could not be made.
SSL_CTX* Fail(SSL_CTX* ctx, std::string* reason, std::string why) {
  if (reason) *reason = std::move(why);
  SSL_CTX_free(ctx);
  ERR_clear_error();
  return nullptr;
}

// Names a file of the installation data and where it was looked for.
std::string FileReason(const char* what, const char* name, const std::string& hostPath,
                       const std::string& tlsError) {
  return std::string(what) + " " + name + " (" + hostPath + "): " + tlsError +
         " (solvane-tls-files makes the TLS files)";
}

}  // namespace

SSL_CTX* CreateServerTlsContext(std::string* reason) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) return Fail(nullptr, reason, "no TLS context could be made");  // not logged
  // Older protocol versions have known weaknesses; every browser in use
  // speaks TLS 1.2 or 1.3.
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // Each handshake gets a fresh ephemeral key instead of one key reused across connections.
  SSL_CTX_set_options(ctx, SSL_OP_SINGLE_DH_USE | SSL_OP_SINGLE_ECDH_USE);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);

  // Key exchange on P-256 only.
  EC_GROUP* curve = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
  // Probing the curve first lets a library without P-256 be reported separately from a failure to
  // set the group list.
  if (!curve) {
    CPluginLog(kPluginLogError, "InitHttpServer EC_KEY_new_by_curve_name Faild!");
    return Fail(ctx, reason, "the TLS library lacks the P-256 curve");
  }
  EC_GROUP_free(curve);
  const int groups[] = {NID_X9_62_prime256v1};
  if (SSL_CTX_set1_groups(ctx, groups, 1) != 1) {
    CPluginLog(kPluginLogError, "InitHttpServer SSL_CTX_set_tmp_ecdh Faild!");
    return Fail(ctx, reason, "the TLS key exchange on P-256 cannot be set");
  }

  std::string chain = platform::paths::HostPath(kTlsChainFile);
  // The chain file is loaded before the certificate file, and the key check below runs only after
  // both are in place.
  if (SSL_CTX_use_certificate_chain_file(ctx, chain.c_str()) != 1) {
    std::string error = TlsErrorText();
    CPluginLog(kPluginLogError, "HttpS Server SSL_CTX_use_certificate_chain_file Faild===>%s",
               error.c_str());
    return Fail(ctx, reason, FileReason("certificate chain", kTlsChainFile, chain, error));
  }
  std::string certificate = platform::paths::HostPath(kTlsCertificateFile);
  if (SSL_CTX_use_certificate_file(ctx, certificate.c_str(), SSL_FILETYPE_PEM) != 1) {
    std::string error = TlsErrorText();
    CPluginLog(kPluginLogError, "HttpS Server SSL_CTX_use_certificate_file Faild--->%s",
               error.c_str());
    return Fail(ctx, reason, FileReason("certificate", kTlsCertificateFile, certificate, error));
  }
  std::string key = platform::paths::HostPath(kTlsKeyFile);
  if (SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    std::string error = TlsErrorText();
    CPluginLog(kPluginLogError, "HttpS Server SSL_CTX_use_PrivateKey_file Faild!");
    return Fail(ctx, reason, FileReason("private key", kTlsKeyFile, key, error));
  }
  // Catches a key file that loads without error but belongs to a different certificate; the reason
  // then names both files.
  if (SSL_CTX_check_private_key(ctx) != 1) {
    CPluginLog(kPluginLogError, "HttpS Server SSL_CTX_check_private_key Faild!");
    return Fail(ctx, reason,
                FileReason("private key", kTlsKeyFile, key,
                           "it does not belong to the certificate " + certificate));
  }
  // The caller owns the returned context and frees it with SSL_CTX_free.
  return ctx;
}
