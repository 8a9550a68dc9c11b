/*
 * Loads the private key and certificate an operation needs along one of three paths chosen by
 * interface_: SKF through gmEngine, PKCS#11 through its engine, or CSP through the CAPI module
 * with a chooser callback. Configure sets interface, PIN and application; LoadKeyAndCertificate
 * then fills key_, cert_, keyModule_ and certificateText_, and ReleaseKey or KeyOperationFailed
 * clears them. Logins are kept in the process-wide SessionCache so repeated calls do not present
 * the PIN again.
 */
#include "control/cms/cms_engine.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include "components/engines/contract.h"
#include "control/cms/certificate_text.h"
#include "control/cms/messages.h"
#include "control/cms/p11_login.h"
#include "control/cms/session_cache.h"
#include "control/cms/skf_login.h"

namespace cms {

CMSEngine::CMSEngine() {
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS |
                          OPENSSL_INIT_ADD_ALL_DIGESTS,
                      nullptr);
}

CMSEngine::~CMSEngine() {
  ReleaseKey();
}

void CMSEngine::Configure(const std::string& interfaceName, const std::string& pin,
                          const std::string& application) {
  interface_ = interfaceName;
  pin_ = pin;
  application_ = application;
}

void CMSEngine::ReleaseKey() {
  EVP_PKEY_free(key_);
  key_ = nullptr;
  X509_free(cert_);
  cert_ = nullptr;
  keyModule_ = nullptr;
}

ENGINE* CMSEngine::Module(KeyModule module) {
  return LoadKeyModule(module, application_, error_);
}

void CMSEngine::Command(ENGINE* e, int command, const char* value) {
  if (e) ENGINE_ctrl(e, command, 0, const_cast<char*>(value), nullptr);
}

// Also rewrites interface_ so LoadKeyAndCertificate takes the matching branch: SM2 or ECDSA-signed
// certificates force SKF, anything else becomes P11 unless CSP was configured.
KeyModule CMSEngine::ChooseModuleFor(X509* cert) {
  if (SignedWithSm2OrEcdsa(cert)) {
    interface_ = "SKF";
    return KeyModule::kGmEngine;
  }
  if (interface_ != "CSP") {
    interface_ = "P11";
    return KeyModule::kPkcs11RsaKey;
  }
  return KeyModule::kCapi;
}

int CMSEngine::LoadSkfKey(const std::vector<uint8_t>& der) {
  ENGINE* gm = Module(KeyModule::kGmEngine);
  if (!gm) return -1;
  Command(gm, keymodules::kCmdPin, pin_.c_str());
  Certificate cert = ParseKeyCertificateDer(der);
  if (!cert) {
    error_ = msg::kCertConvert3;
    return -1;
  }
  // gmEngine finds the key by the certificate's simple display name.
  EVP_PKEY* key = ENGINE_load_private_key(gm, SimpleDisplayName(cert.get()).c_str(), nullptr, nullptr);
  if (!key) {
    error_ = msg::kPrivateKeyReady;
    return -1;
  }
  // Members change only after both parts loaded, so a failure leaves the previous key_ and cert_
  // in place.
  cert_ = cert.release();
  key_ = key;
  keyModule_ = gm;
  return 0;
}

int CMSEngine::DeviceLogin(int kind, SkfLoginResult& device, std::string& skfError) {
  SessionCache& sessions = SessionCache::Process();
  // A cached login for the same application, PIN and kind skips SkfLogin; only a successful login
  // is cached.
  if (sessions.FindSkf(application_, pin_, kind, device)) return 0;
  int rc = SkfLogin(application_, pin_, kind, false, msg::kPinRejectedEngine, device, skfError);
  if (rc == 0) sessions.KeepSkf(application_, pin_, kind, device);
  return rc;
}

int CMSEngine::KeyOperationFailed() {
  // A failing key may be a pulled one, or a session the key no longer
  // knows: the next call logs in afresh.
  ReleaseKey();
  SessionCache::Process().Drop();
  return -1;
}

int CMSEngine::LoadKeyAndCertificate() {
  if (interface_ == "SKF" || interface_ == "P11") {
    SkfLoginResult device;
    std::string skfError;
    int rc = DeviceLogin(kind_, device, skfError);
    if (interface_ == "SKF") {
      if (rc != 0) {
        error_ = skfError;
        return -1;
      }
      if (LoadSkfKey(device.certificate) != 0) return -1;
    } else {
      // "P11": an SM2 certificate on the key goes to gmEngine. A rejected
      // PIN ends here rather than spending a second retry through the
      // PKCS#11 face of the same key; a machine without any SKF device (a
      // PKCS#11-only token) goes on with PKCS#11.
      if (rc != 0 && device.pinRejected) {
        error_ = skfError;
        return -1;
      }
      // Parsed only when the SKF login succeeded; otherwise PKCS#11 is tried.
      Certificate onDevice = rc == 0 ? ParseKeyCertificateDer(device.certificate) : nullptr;
      // Only the SM2 signature identifier redirects to SKF here; other device certificates go
      // through PKCS#11.
      if (onDevice && SignatureAlgorithmOid(onDevice.get()) == "1.2.156.10197.1.501") {
        interface_ = "SKF";
        if (LoadSkfKey(device.certificate) != 0) return -1;
      } else {
        SessionCache& sessions = SessionCache::Process();
        // The PKCS#11 login happens once per PIN in the process; a failed login is not cached.
        if (!sessions.P11LoggedIn(pin_)) {
          if (P11Login(pin_, error_) != 0) return -1;
          sessions.KeepP11(pin_);
        }
        ENGINE* e = Module(KeyModule::kPkcs11RsaKey);
        if (!e) return -1;
        Command(e, keymodules::kCmdPin, pin_.c_str());
        X509* cert = nullptr;
        EVP_PKEY* key = nullptr;
        int kind = kind_;
        if (!ENGINE_load_ssl_client_cert(e, nullptr, nullptr, &cert, &key, nullptr, nullptr, &kind) ||
            !cert || !key) {
          // Either output may be set when the call fails, so both are freed.
          X509_free(cert);
          EVP_PKEY_free(key);
          error_ = msg::kPrivateKey;
          return -1;
        }
        cert_ = cert;
        key_ = key;
        keyModule_ = e;
      }
    }
  } else if (interface_ == "CSP") {
    CspChoice choice;
    // A missing chooser or a declined choice fails without setting error_.
    if (!chooser_ || !chooser_(kind_, choice)) return -1;
    Certificate cert = ParseCertificateDer(choice.certificate);
    if (!cert) {
      error_ = msg::kCertConvert1;
      return -1;
    }
    ENGINE* e = Module(KeyModule::kCapi);
    if (!e) return -1;
    // The key of the certificate's kind: the signature key for signing, the
    // exchange key otherwise.
    ENGINE_ctrl_cmd_string(e, keymodules::kCspNameCommand, choice.provider.c_str(), 0);
    ENGINE_ctrl_cmd_string(e, keymodules::kLookupMethodCommand, "3", 0);
    ENGINE_ctrl_cmd_string(e, keymodules::kKeyTypeCommand, kind_ == 2 ? "2" : "1", 0);
    if (!pin_.empty()) Command(e, keymodules::kCmdPin, pin_.c_str());
    EVP_PKEY* key = ENGINE_load_private_key(e, choice.container.c_str(), nullptr, nullptr);
    if (!key) {
      error_ = msg::kPrivateKey;
      return -1;
    }
    cert_ = cert.release();
    key_ = key;
    keyModule_ = e;
  } else {
    error_ = msg::kPrivateKey;
    return -1;
  }
  // Every successful branch reaches here, so certificateText_ matches cert_ after each load.
  certificateText_ = CertificatePem(cert_);
  return 0;
}

}  // namespace cms
