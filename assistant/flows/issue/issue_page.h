// CIssuePage (dialog 369): the download of a certificate that the authority
// prepared, in two modes, "系统发证" (issued by an operator) and "在线新办"
// (an online new application), with the application record code and the
// certificate download code. A web page's hand-over fills it and starts its
// download at once.
#pragma once

#include <string>

#include "assistant/flows/child_page.h"
#include "assistant/flows/flow_host.h"
#include "assistant/flows/issue/issue_flow.h"

class CIssuePage : public CChildPage {
 public:
  CIssuePage(FlowHost& host, CIssueFlow& flow);
  ~CIssuePage() override { Destroy(); }

  // Clears the fields, the edits, the error line and the result lines.
  void Reset() override;

  // A job handed over by a web page: the mode's radio button set and the
  // other cleared, the codes copied into the page and its edits, the edits
  // and the download button enabled (online new application) or disabled
  // (system issue). The caller then runs IssueDownload.
  void FillForHandOver(bool systemIssue, const std::string& applyid, const std::string& certid,
                       const std::string& function, const IssueHandOver& handOver);

  // The "证书下载" handler: checks the codes and the mode, runs the download
  // and shows its outcome in the error line.
  void IssueDownload();

  // The hand-over fields as the page keeps them.
  const std::string& ApplyId() const { return applyid_; }
  const std::string& CertId() const { return certid_; }
  const std::string& Function() const { return function_; }
  const std::string& AdminId() const { return handOver_.adminId; }

  static constexpr int kNoCodes = -8060;
  static constexpr int kNoMode = -8067;

 protected:
  platform::ui::DialogTemplate PageTemplate() const override;
  bool OnInitDialog() override;
  void OnCommand(int id) override;

 private:
  void ShowMessage(const std::string& text, bool success);
  void ShowOutcome(const IssueOutcome& outcome);

  FlowHost& host_;
  CIssueFlow& flow_;
  std::string applyid_, certid_, function_;
  IssueHandOver handOver_;
};
