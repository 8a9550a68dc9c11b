/*
 * Collects the application record code and the certificate download code, lets the user pick
 * system issue or online new application, and hands the download to CIssueFlow. FillForHandOver
 * stores a web page's job in the page's fields and edits, and IssueDownload then runs it.
 * IssueDownload re-reads the edits, picks the mode from the handed-over function name or the
 * checked box, and calls the matching flow entry. On success it shows the flow's outcome, records
 * the key and asks the host to reread the key and show this page again. On failure it shows the
 * host's error text with the code.
 */
#include "assistant/flows/issue/issue_page.h"

#include "assistant/flows/issue/issue_page_ids.h"
#include "assistant/flows/issue/issue_template.h"

using namespace issueids;
using platform::ui::Rgb;

CIssuePage::CIssuePage(FlowHost& host, CIssueFlow& flow)
    : CChildPage("CIssuePage", kTemplateIssue), host_(host), flow_(flow) {}

platform::ui::DialogTemplate CIssuePage::PageTemplate() const {
  return IssuePageTemplate();
}

bool CIssuePage::OnInitDialog() {
  SetItemColour(kHint, Rgb(0x66, 0x66, 0x66));
  Reset();
  return true;
}

void CIssuePage::Reset() {
  applyid_.clear();
  certid_.clear();
  function_.clear();
  // Defaulting the hand-over keeps a later manual download from sending an earlier web page's
  // operator or unique id.
  handOver_ = {};
  SetItemText(kApplyEdit, "");
  SetItemText(kCertEdit, "");
  ShowMessage(" ", false);
  for (int id : {kResultName, kResultValidity, kResultSeals}) SetItemText(id, "");
}

void CIssuePage::OnCommand(int id) {
  switch (id) {
    case kSystemIssue:
    case kOnlineApply:
      // The two act as one group of radio buttons.
      SetItemChecked(id, true);
      // Clicking either box checks it and unchecks the other, so a click never leaves both
      // checked; clicking a checked box keeps it checked.
      SetItemChecked(id == kSystemIssue ? kOnlineApply : kSystemIssue, false);
      break;
    case kDownload:
      IssueDownload();
      break;
    default:
      break;
  }
}

void CIssuePage::FillForHandOver(bool systemIssue, const std::string& applyid,
                                 const std::string& certid, const std::string& function,
                                 const IssueHandOver& handOver) {
  // Reset runs first so that results and codes from an earlier download do not linger.
  Reset();
  SetItemChecked(kOnlineApply, !systemIssue);
  SetItemChecked(kSystemIssue, systemIssue);
  applyid_ = applyid;
  certid_ = certid;
  function_ = function;
  handOver_ = handOver;
  SetItemText(kApplyEdit, applyid);
  SetItemText(kCertEdit, certid);
  // For system issue the edits and the button are disabled, so the operator's codes stay as handed
  // over.
  for (int id : {kDownload, kApplyEdit, kCertEdit}) EnableItem(id, !systemIssue);
}

void CIssuePage::IssueDownload() {
  // Codes typed by the user count as well as handed-over ones.
  applyid_ = ItemText(kApplyEdit);
  certid_ = ItemText(kCertEdit);
  for (int id : {kResultName, kResultValidity, kResultSeals}) SetItemText(id, "");
  int result = 0;
  if (applyid_.empty() || certid_.empty()) {
    host_.ErrorText() = "错误提示：请您确保申请记录码和证书下载码均不为空，请重新输入";
    result = kNoCodes;
  } else if (function_ == "SOF_ApplyCertNew" || IsItemChecked(kOnlineApply)) {
    result = flow_.OnlineNewApply(applyid_, certid_, handOver_);
  } else if (function_ == "SOF_IssueCertNew" || IsItemChecked(kSystemIssue)) {
    result = flow_.SystemIssue(applyid_, certid_, handOver_);
  } else {
    host_.ErrorText() = "请您选择正确的操作类型！";
    // With no known function and neither box checked, the result is -8067.
    result = kNoMode;
  }
  if (result == 0) {
    ShowMessage("提示：您申请的证书已经制作成功！", true);
    ShowOutcome(flow_.Outcome());
    flow_.RecordIssuedKey();
    // The window reads the key again, so that its certificate panel (and a
    // key that had no certificate before) knows the new one; the page, with
    // its result lines, stays in front.
    host_.RereadKey();
    host_.ShowFlowPage("CIssuePage");
  } else {
    // For example, error text X and result -8060 give "X，错误码：-8060".
    ShowMessage(host_.ErrorText() + "，错误码：" + std::to_string(result), false);
  }
  // Runs after both success and failure.
  host_.BringToFront();
}

void CIssuePage::ShowOutcome(const IssueOutcome& outcome) {
  SetItemText(kResultName, outcome.name);
  SetItemText(kResultValidity, outcome.validFrom + "至" + outcome.validTo);
  // A seal count of zero shows the fixed text instead of a count.
  SetItemText(kResultSeals, outcome.sealsMade > 0
                                ? "签章个数：" + std::to_string(outcome.sealsMade)
                                : std::string("此次发证流程无需进行签章制作"));
  for (int id : {kResultName, kResultValidity, kResultSeals})
    SetItemColour(id, Rgb(0x15, 0x52, 0x66));
}

void CIssuePage::ShowMessage(const std::string& text, bool success) {
  SetItemText(kMessage, text);
  // Blue for success, red for failure.
  SetItemColour(kMessage, success ? Rgb(0, 0, 255) : Rgb(255, 0, 0));
}
