// CIssueFlow: a certificate the authority approved, downloaded into the key.
// Three entries: the authorization code of the download page
// (DownloadWithCode), and the two modes of the issue page, the issue an
// operator prepared (SystemIssue) and the online new application
// (OnlineNewApply). Each makes a key pair and a request on the key, has the
// service issue the certificate, installs it with its encryption key pair,
// writes the delivered seals and reports the outcome to the service.
#pragma once

#include <string>

#include "assistant/flows/flow_host.h"
#include "assistant/flows/issue/issue_key.h"
#include "assistant/flows/issue/issued_keys.h"

// What a web page handed over for the issue page's flows.
struct IssueHandOver {
  std::string adminId;    // the operator of a system issue
  std::string uniqueId;   // the online application's unique identifier
  std::string issueType;  // "postpone", "update" or another value (a new issue)
};

// What the issue page shows of a successful download.
struct IssueOutcome {
  std::string name;       // field 3007 of the issued signing certificate
  std::string validFrom;  // 3041
  std::string validTo;    // 3042
  int sealsMade = 0;
};

class CIssueFlow {
 public:
  CIssueFlow(FlowHost& host, IssueKey& key, IssuedKeys& issuedKeys);

  // The authorization code page's download: 0 or a code, the current
  // message in the host's error text, the page's text in DownloadText.
  int DownloadWithCode(const std::string& license);
  // What the authorization code page shows of the last DownloadWithCode.
  const std::string& DownloadText() const { return downloadText_; }

  // The issue page's two modes: 0 or a code, the current message in the
  // host's error text. `algorithm` is "RSA" or "SM2" as the operator's page
  // names it; the online application's comes from the service. A key in the
  // record of keys that got a certificate is refused by the online
  // application (-8867).
  int SystemIssue(const std::string& algorithm, const std::string& certId,
                  const IssueHandOver& handOver);
  int OnlineNewApply(const std::string& uuid, const std::string& onlyNum,
                     const IssueHandOver& handOver);

  // The last successful issue's result lines.
  const IssueOutcome& Outcome() const { return outcome_; }
  // Adds the plugged key to the record of keys that got a certificate, with
  // the current time.
  void RecordIssuedKey();

  static constexpr int kBadLicense = -8101;
  static constexpr int kCspCheckFailed = -8999;

 private:
  int Fail(const std::string& message, int code);
  // The issued signing certificate made current and its result lines read.
  void ReadOutcome(const std::string& signCert, bool rsa);
  // The steps of DownloadWithCode from the service's certificate type on;
  // `checked` turns true once getCertType was answered with 200.
  int DownloadSteps(const std::string& license, bool& checked);

  FlowHost& host_;
  IssueKey& key_;
  IssuedKeys& issuedKeys_;
  IssueOutcome outcome_;
  std::string downloadText_;
};
