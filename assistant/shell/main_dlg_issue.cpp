// CMainDlg: the certificate download pages, the authorization code page of
// button 1111 and the issue page of tab 104, and their flow.
#include "assistant/flows/issue/auth_code_page.h"
#include "assistant/flows/issue/issue_flow.h"
#include "assistant/flows/issue/issue_page.h"
#include "assistant/shell/issue_key_ops.h"
#include "assistant/shell/main_dlg.h"
#include "assistant/shell/renewal_key_ops.h"

namespace {

constexpr const char* kAuthCodeHint =
    "温馨提示：请致电客服中心400-555-0100，获得唯一授权码即可下载证书。";

}  // namespace

CIssueFlow& CMainDlg::IssueFlow() {
  if (!issueFlow_) {
    if (!renewalKey_) renewalKey_ = std::make_unique<CRenewalKeyOps>(*this);
    issueKey_ = std::make_unique<CIssueKeyOps>(*this, *renewalKey_);
    issueFlow_ = std::make_unique<CIssueFlow>(*this, *issueKey_, issuedKeys_);
  }
  return *issueFlow_;
}

IssueKey& CMainDlg::IssueKeyOps() {
  IssueFlow();
  return *issueKey_;
}

void CMainDlg::PrepareAuthCodePage() {
  auto* page = dynamic_cast<CAuthCodePage*>(Page("CAuthCodePage"));
  if (!page) return;
  page->Reset();
  page->SetHint(kAuthCodeHint);
}

void CMainDlg::PrepareIssuePage() {
  // A web page's job that has not run yet runs now; otherwise the page keeps
  // the outcome of its last download.
  const std::string& function = bridgeRequest_.function;
  if (function == "SOF_ApplyCertNew" || function == "SOF_IssueCertNew")
    OpenIssuePageForHandOver(function == "SOF_IssueCertNew");
}
