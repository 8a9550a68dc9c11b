// CMSEngine: the browser control's cryptographic work for one call. PKCS#7
// signing and verification, enveloping and opening of data and files,
// digests, the raw sign envelope, certificate reading and extension text,
// on a key reached through "CSP", "P11" or "SKF" and one of the key modules
// pkcs11_rsa_key, capi and gmEngine. RSA keys go through OpenSSL's PKCS#7
// code; SM2 keys through the GM/T 0010 structures of sm2_signed_data.h and
// sm2_enveloped_data.h. Every operation answers 0 or -1 and leaves its
// failure text in ErrorText().
#pragma once

#include <openssl/engine.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control/cms/key_modules.h"
#include "control/cms/skf_login.h"

namespace cms {

// The certificate chosen for "CSP": its DER, its key container and provider.
struct CspChoice {
  std::vector<uint8_t> certificate;
  std::string container;
  std::string provider;
};
// Asks the holder for a certificate of `kind` (1 encryption, 2 signing);
// true with the choice, false when the holder cancels.
using CertificateChooser = std::function<bool(int kind, CspChoice& choice)>;

class CMSEngine {
 public:
  CMSEngine();
  ~CMSEngine();
  CMSEngine(const CMSEngine&) = delete;
  CMSEngine& operator=(const CMSEngine&) = delete;

  void Configure(const std::string& interfaceName, const std::string& pin,
                 const std::string& application);
  void SetCertificateChooser(CertificateChooser chooser) { chooser_ = std::move(chooser); }

  int Sign(const std::string& data, bool attached, std::string& pem);
  int Verify(const std::string& pem, std::string& content);
  int Encrypt(const std::string& data, const std::string& certificate, std::string& pem);
  int Decrypt(const std::string& pem, std::string& content);
  // Paths in the suite's Windows form or host paths.
  int EncryptFile(const std::string& source, const std::string& target,
                  const std::string& certificate);
  int DecryptFile(const std::string& source, const std::string& target);
  int Digest(const std::string& data, int type, std::string& base64);
  int RawSignEnvelope(const std::string& text, std::string& base64);
  int ReadCertificate(int kind, std::string& pem);
  int ExtensionText(const std::string& certificate, const std::string& oid, std::string& value);
  int SelectCspCertificate(std::string& pem);
  int Login(const std::string& pin);

  const std::string& ErrorText() const { return error_; }
  // PEM text of the certificate the last operation used.
  const std::string& CertificateText() const { return certificateText_; }
  const std::string& InterfaceName() const { return interface_; }

 private:
  ENGINE* Module(KeyModule module);
  KeyModule ChooseModuleFor(X509* cert);
  int LoadKeyAndCertificate();
  // The SKF login for a certificate of `kind`, or the one kept from an
  // earlier call with the same device and PIN.
  int DeviceLogin(int kind, SkfLoginResult& device, std::string& skfError);
  // Ends an operation on a key that failed: -1, the kept logins dropped.
  int KeyOperationFailed();
  int LoadSkfKey(const std::vector<uint8_t>& der);
  void ReleaseKey();
  // Sends a numbered command with a text to the module that holds the key.
  void Command(ENGINE* e, int command, const char* value);

  int SignRsa(const std::string& data, bool attached, std::string& pem);
  int SignSm2(const std::string& data, bool attached, std::string& pem);
  int VerifyRsa(const std::vector<uint8_t>& der, std::string& content);
  int Encrypt(X509* recipient, BIO* in, uint64_t length, BIO* out);
  // Opens the enveloped data of a PEM text as it reads it; 0, -1, or -2
  // when the sink refused.
  int Open(BIO* pem, const std::function<bool(const char*, size_t)>& sink, size_t block);

  std::string interface_;
  std::string pin_;
  std::string application_;
  int kind_ = 1;
  X509* cert_ = nullptr;
  EVP_PKEY* key_ = nullptr;
  ENGINE* keyModule_ = nullptr;
  std::string certificateText_;
  std::string error_;
  CertificateChooser chooser_;
};

}  // namespace cms
