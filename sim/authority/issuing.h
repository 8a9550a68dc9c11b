// The authority's side of issuing: reading the key request a client sends
// and having the simulated CA issue the holder's certificates with the
// encryption key pair protected for the key.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "sim/authority/world.h"
#include "sim/ca/sim_ca.h"
#include "sim/crypto/gm_crypto.h"

namespace authority {

struct KeyRequest {
  enum class Form { kSm2Record, kSm2Renewal, kPkcs10 };
  Form form = Form::kSm2Record;
  simcrypto::PKey key;
  bool Sm2() const { return form != Form::kPkcs10; }
};

// keyReq as clients send it: Base64 of the 132-byte SM2 public key record of
// a new key, of the 64 bytes X || Y of a renewal, or of a DER PKCS#10
// request (line breaks and PEM markers tolerated). The point must be on the
// curve and the request's self-signature must hold. False with a reason.
bool ReadKeyRequest(const std::string& text, KeyRequest& out, std::string& why);

// The public key of a DER certificate, or null.
simcrypto::PKey PublicKeyOfCertificate(const std::string& der);

struct IssueSettings {
  int lraKind = 4;         // SM2: 4 enveloped key pair, 5 plain key pair blob
  bool rsaSha256 = false;  // RSA signatures with SHA-256 instead of SHA-1
  bool rsaFields = false;  // RSA envelope as six fields instead of CMS
  int days = 365;
};

class CertIssuer {
 public:
  explicit CertIssuer(std::string folder) : folder_(std::move(folder)) {}

  // The holder's signing certificate for `signKey` (SM2 or RSA) and an
  // encryption certificate for a key pair made here, with the installation
  // information the client needs (README.md). False with a reason.
  bool Issue(const Holder& holder, EVP_PKEY* signKey, const IssueSettings& settings, Issued& out,
             std::string& why);

  // The roots and issuing CAs in PEM, for those who check what was issued.
  std::string ChainPem(std::string& why);

 private:
  ca::SimCa* Ca(std::string& why);

  std::mutex mutex_;
  std::string folder_;
  std::unique_ptr<ca::SimCa> ca_;
};

}  // namespace authority
