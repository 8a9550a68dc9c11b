// What the authority knows: holders with their certificates and keys,
// orders, payments, unlock requests, authorization codes, issue records,
// online applications, delivered seals, update versions and driver files,
// and what the client reported back. Plain data; the service locks it.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace authority {

// A seal the authority delivers with a certificate. Without an image of its
// own the simulator draws one of its kind.
struct Seal {
  std::string name;
  std::string kind;   // "company", "legal" (the representative's seal) or "signature"
  std::string image;  // PNG in Base64; drawn when empty
};

struct Holder {
  std::string id;
  std::string certType = "SM2";  // "SM2" or "RSA": the holder's key algorithm
  std::string subject;           // "C=CN,O=...,CN=..." of the holder's certificates
  std::string ukeySn, ukeyType;
  std::string signCertSn;    // upper-case hex, no leading zeros
  std::string certNotAfter;  // as the client sends it
  std::string signCertDer;   // the current signing certificate, when known
  std::string phone;         // reserved mobile number
  std::string checkTip;      // checkCert answers "tip" with this text when set
  bool revoked = false;
  int lraKind = 4;  // SM2 installation information: 4 enveloped, 5 plain key pair
  std::vector<Seal> seals;
};

// One business step's outcome as the client reported it.
struct InstallReport {
  std::string key;  // onlyNum, certId or uuid
  std::string path;
  std::string result, reason;  // as received (UTF-8)
  bool accepted = false;
  int64_t time = 0;
};

// What the authority issued for an order, an issue record or an application.
struct Issued {
  std::string signCert, encCert, lraInfo;  // as answered
  std::string serial, notAfter;            // of the signing certificate
  std::string signCertDer;
  bool reported = false;  // an install result came for this issue
};

struct Order {
  std::string onlyNum;
  std::string holder;
  std::string business = "certPostpone";  // certPostpone, certUpdate, sealUpdate, download
  std::string type = "postpone";          // postpone, sign, recover, install
  std::string status = "open";            // open, issued, done, failed, closed
  std::string tip;                        // answered as "tip" while isFirst is "true"
  bool askSeals = false;                  // ask once for the seals on the key
  bool sealsAsked = false;
  std::vector<Seal> receivedSeals;  // the seal pairs the client sent
  bool payRequired = false, paid = false;
  std::string amount = "0.00";
  bool format = false;        // tips "format": the key is re-formatted first
  bool deliverSeals = false;  // tips "seal": the client downloads the holder's seals
  std::string license;        // the authorization code that opened it, if any
  Issued issued;
};

struct Payment {
  std::string onlyNum, amount, via;  // via: "page" or "admin"
  int64_t time = 0;
};

struct License {
  std::string license;  // six digits
  std::string holder;
  std::string type = "sign";  // the downloadCert answer's type
  bool twoStep = false;       // downloadCert answers status "0"; operateCert issues
  bool format = false;        // getCertType answers tips "format"
  bool seals = false;         // downloadCert answers tips "seal"
  bool used = false;
  std::string onlyNum;  // the order made for it
};

struct SmsCode {
  std::string smsUniqued, onlyNum, phone, code;
  bool used = false;
  int64_t time = 0;
};

struct Unlock {
  std::string onlyNum;
  std::string holder;
  std::string mode = "unlock";  // unlock, phone, upload
  std::string unlockNum;        // the code the customer service gives
  std::string phone;            // reserved number; the holder's when empty
  bool activated = false;       // the unlock code was activated
  bool uploaded = false;
  bool autoActivate = true;            // documents uploaded: the code is activated
  std::string forgetPhone = "upload";  // forgetPhone answers "upload" or "unlock"
  std::string smsCode;                 // fixed SMS code; random when empty
  bool verified = false;
  bool succeeded = false;
  std::vector<std::string> uploads;  // file names received by the upload page
};

struct IssueRecord {
  std::string certId, adminId, holder;
  std::string certType = "SM2";
  std::string issueType = "new";  // new, update, postpone
  std::string status = "open";
  Issued issued;
};

struct Application {
  std::string uuid, onlyNum, uniqueId, holder;
  std::string certType = "SM2";
  std::string status = "open";
  Issued issued;
};

struct UpdateFile {
  std::string fileName;  // relative to the target folder, may hold backslashes
  std::string bytes;
};

struct UpdateVersion {
  std::string version;
  std::string xmlAddr = "update.xml";
  std::string localPath = "C:\\ORVA\\KestoClient";
  std::vector<UpdateFile> files;
};

struct DriverFile {
  std::string version, folder, fileName, bytes;
  std::string localPath = "{sys}";
};

struct World {
  std::map<std::string, Holder> holders;
  std::map<std::string, Order> orders;
  std::map<std::string, License> licenses;
  std::map<std::string, Unlock> unlocks;
  std::map<std::string, IssueRecord> issues;
  std::map<std::string, Application> applications;  // by uuid
  std::vector<UpdateVersion> updates;
  std::vector<DriverFile> drivers;

  std::vector<Payment> payments;
  std::vector<InstallReport> reports;
  std::vector<SmsCode> sms;
  bool rsaSha256 = false;           // RSA certificates signed with SHA-256 instead of SHA-1
  std::string rsaEnvelope = "cms";  // "cms" or "fields"
  int serialCounter = 0;

  Holder* HolderByCert(const std::string& signCertSn);
  Holder* HolderByKey(const std::string& ukeySn);
  Holder* FindHolder(const std::string& id);
  Order* FindOrder(const std::string& onlyNum);
  // The newest update version, or null.
  const UpdateVersion* Latest() const;
  // A fresh number with `prefix` for an order or an SMS.
  std::string NewNumber(const std::string& prefix);
};

// A serial number as the authority compares it: hex digits upper-cased,
// separators and leading zeros dropped.
std::string NormalSerial(const std::string& text);
// Compares "2.2.6" with "V2.2.10" part by part as numbers.
int CompareVersions(const std::string& a, const std::string& b);
int64_t NowSeconds();

// Adds the JSON description of a scenario (README.md) to `world`: every
// collection it names is merged by key. False with `error` and `world`
// unchanged on a bad description.
bool LoadScenario(const Json::Value& scenario, World& world, std::string& error);
// The world as JSON, in the scenario's shape plus what the client did.
Json::Value DumpWorld(const World& world);

}  // namespace authority
