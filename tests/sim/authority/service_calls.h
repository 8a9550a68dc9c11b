// The test's own client of the authority simulator: signed GBK forms as the
// suite's senders make them, answers read in both families, key requests
// and checks made with OpenSSL (library and command line), never with the
// simulator's code.
#pragma once

#include <openssl/evp.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/sim/authority/sim_process.h"

namespace simtest {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The form body: every field in GBK as "name=value&", then appKey, none,
// time and signature the same way (the MD5 of the secret and the sorted
// entries in UTF-8), then one zero byte.
std::string SignedForm(const Fields& fields, const std::string& appKey, const std::string& secret);

// The fields of an answer: the elements two levels under an XML root, or
// the members of a JSON object.
std::map<std::string, std::string> AnswerFields(const std::string& body);

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
Key NewSm2Key();
Key NewRsaKey(int bits);
// Base64 key requests: the 132-byte SM2 record, the 64-byte renewal
// record, a DER PKCS#10 request signed with SHA-256.
std::string Sm2Record(EVP_PKEY* key, bool renewal = false);
std::string Pkcs10(EVP_PKEY* rsa);
std::string PrivatePem(EVP_PKEY* key);

std::string Base64(const std::string& bytes);

// Runs `openssl <args>` in the shell; its standard output, and its exit
// status in `status`.
std::string Openssl(const std::string& args, int* status = nullptr);
// Writes a file and returns its path (under the test's temporary folder).
std::string TempFile(const std::string& name, const std::string& bytes);

// One signed call of a table, and what its answer must hold. Values in
// `fields` of the form "{name}" take the last answer's field of that name;
// expected values "*" mean "present and not empty", "~text" "contains text".
struct Step {
  const char* name;
  const char* path;
  Fields fields;
  const char* code;  // the answer's code ("rtnCode" for the update check)
  Fields expect = {};
};

class StepRunner {
 public:
  StepRunner(AuthoritySim& sim, std::string appKey, std::string secret)
      : sim_(sim), appKey_(std::move(appKey)), secret_(std::move(secret)) {}
  // Runs the steps in order, each a scoped trace of its name.
  void Run(const std::vector<Step>& steps);
  std::map<std::string, std::string>& Vars() { return vars_; }

 private:
  AuthoritySim& sim_;
  std::string appKey_, secret_;
  std::map<std::string, std::string> vars_;
};

}  // namespace simtest
