// The service calls answered from the authority's state, one file per
// family: calls_cert.cpp (check, renewal, payment, install results),
// calls_issue.cpp (authorization codes, seal download, system issue, online
// applications), calls_unlock.cpp (PIN recovery), calls_update.cpp (update
// check and downloads, driver files).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/authority/form.h"
#include "sim/authority/http_server.h"
#include "sim/authority/issuing.h"
#include "sim/authority/world.h"

namespace authority {

// Failure codes of the state machine's answers (README.md).
namespace codes {
inline constexpr char kOk[] = "200";
inline constexpr char kUnknownCert[] = "4001";
inline constexpr char kUnknownOrder[] = "4002";
inline constexpr char kBadField[] = "4003";
inline constexpr char kMissingField[] = "4004";
inline constexpr char kBadLicense[] = "4005";
inline constexpr char kWrongState[] = "4006";
inline constexpr char kWrongPhone[] = "4007";
inline constexpr char kWrongSms[] = "4008";
inline constexpr char kRepeated[] = "4009";
inline constexpr char kWrongAlgorithm[] = "4010";
inline constexpr char kWrongOperator[] = "4011";
inline constexpr char kNoUnlock[] = "4012";
inline constexpr char kRevoked[] = "4013";
inline constexpr char kIssueFailed[] = "5001";
}  // namespace codes

using Fields = std::vector<std::pair<std::string, std::string>>;

// One request to a call of the catalogue.
struct Call {
  const HttpRequest& request;
  const std::vector<FormEntry>& form;
  std::string path;     // the catalogue path ("/certApi/checkCert.xml")
  std::string rest;     // for downloads: what follows the path
  std::string baseUrl;  // "http://127.0.0.1:<port>" and the prefix the client put before the path

  // The decoded value of the first field of that name; empty when absent.
  std::string Field(const char* name) const;
  bool Has(const char* name) const { return FindField(form, name) != nullptr; }
  // The first of `names` that is absent or empty, or null.
  const char* Missing(std::initializer_list<const char*> names) const;
};

struct Services {
  World& world;
  CertIssuer& issuer;
};

using CallHandler = std::function<HttpAnswer(const Call&, Services&)>;
struct CallEntry {
  std::string path;
  CallHandler handler;
  bool prefixMatch = false;  // the path is followed by more ("/updateApi/getUpdate/Brevik/")
  bool unsigned_ = false;    // plain downloads: no form, no signature
};

void AddCertCalls(std::vector<CallEntry>& table);
void AddIssueCalls(std::vector<CallEntry>& table);
void AddUnlockCalls(std::vector<CallEntry>& table);
void AddUpdateCalls(std::vector<CallEntry>& table);

// Answers in the two families: XML with `code` and `msg` in a head group and
// the other fields in a body group under the root; JSON with string members.
HttpAnswer XmlReply(const std::string& code, const std::string& msg, const Fields& body = {});
HttpAnswer JsonReply(const std::string& code, const std::string& msg, const Fields& members = {});
// The family of the path, with just `code` and `msg` (the update check's own
// names for the update path).
HttpAnswer FamilyAnswer(const std::string& path, const std::string& code, const std::string& msg);

// driver.xml for the environment repair: every driver file of the world,
// fetched from this simulator at `baseUrl`/drivers.
std::string DriverCatalogue(const World& world, const std::string& baseUrl);

// What a call needs from the settings of the world to issue for a holder.
IssueSettings SettingsFor(const World& world, const Holder& holder);
// Seal images: the holder's own, else drawn for their kind.
// A seal's PNG in Base64: its own image, else one drawn for it (a company
// stamp with the seal's name, a representative's seal with the holder's
// name, a signature).
std::string SealImage(const Seal& seal, const Holder& holder);

}  // namespace authority
