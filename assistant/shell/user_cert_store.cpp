/*
 * Opens the user's "MY" system certificate store to add a key's signing certificate or to delete
 * certificates by subject. Each call opens its own store, and every failure only writes a log line
 * and returns.
 */
#include "assistant/shell/user_cert_store.h"

#include "assistant/core/diag_log.h"
#include "platform/certstore/cert_store.h"
#include "platform/crypt/base64.h"
#include "platform/crypt/pem.h"

void RegisterUserCertificate(const std::string& certificateText) {
  if (certificateText.empty()) return;
  auto store = platform::certstore::CertStore::OpenSystemStore("MY");
  if (!store) {
    LogSuccess("注册证书CertOpenSystemStore失败", 0);
    return;
  }
  // The PEM armour is stripped first, then the Base64 body is decoded to DER bytes.
  auto der = platform::crypt::Base64Decode(platform::crypt::PemBody(certificateText));
  if (!der) {
    LogSuccess("注册证书base64解码失败", 0);
    return;
  }
  // An empty subject text is taken as a certificate that could not be read, so nothing is added.
  if (platform::certstore::SubjectText(*der).empty()) {
    LogSuccess("注册证书创建证书上下文失败", 0);
    return;
  }
  LogSuccess(store->Add(*der) ? "=======注册证书success======" : "注册证书Add失败", 0);
}

void RemoveUserCertificates(const std::string& owner) {
  if (owner.empty()) return;
  auto store = platform::certstore::CertStore::OpenSystemStore("MY");
  if (!store) return;
  // There are at most two passes. Each pass finds the first remaining match and deletes it, and
  // the loop stops early when none is left.
  for (int i = 0; i < 2; ++i) {
    auto found = store->FindBySubject(owner);
    if (!found) break;
    store->Delete(*found);
  }
}
