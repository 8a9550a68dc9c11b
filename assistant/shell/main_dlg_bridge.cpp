// CMainDlg: the local web bridge, started by the initialisation, and the
// hand-over of a web page's job (message 1226) on the window's own thread.
#include <cstdio>

#include "assistant/bridge/web_bridge.h"
#include "assistant/core/diag_log.h"
#include "assistant/core/messages.h"
#include "assistant/flows/issue/issue_page.h"
#include "assistant/service/my_fun.h"
#include "assistant/shell/main_dlg.h"
#include "assistant/shell/main_dlg_ids.h"

using namespace mainids;

namespace {

// The listener's side: each job is sent to the window, which handles it on
// its own thread while the listener waits.
class WindowBridgeHost : public BridgeHost {
 public:
  explicit WindowBridgeHost(CMainDlg& window) : window_(window) {}
  void HandOver(const std::string& ansiBody) override {
    // The text lives until the message returns.
    window_.SendMessage(kMsgHandOver, reinterpret_cast<intptr_t>(ansiBody.c_str()));
  }

 private:
  CMainDlg& window_;
};

}  // namespace

void CMainDlg::StartWebBridge() {
  LogCall("-------------监听开启--------------");
  bridgeHost_ = std::make_unique<WindowBridgeHost>(*this);
  webBridge_ = std::make_unique<CWebBridge>(*bridgeHost_);
  if (!webBridge_->Start(WebBridgePort())) {
    // The assistant goes on without the bridge; nothing is shown to the user.
    std::fputs("Failed to create listener\n", stdout);
    std::fflush(stdout);
    webBridge_.reset();
  }
}

intptr_t CMainDlg::HandOver(const char* body) {
  BridgeRequest& request = bridgeRequest_;
  request.text = body ? body : "";
  // The hand-over fields of the answer record are read afresh: a body that
  // is not JSON must not leave an earlier job's function in place.
  CMyFun& record = CMyFun::Instance();
  for (const char* name : {"adminid", "applyid", "certid", "function", "uniqueId", "issueType"})
    record.Field(name)->clear();
  record.ReadJsonAnswer("applycertnew", request.text);
  request.applyid = record.applyid;
  request.certid = record.certid;
  request.adminid = record.adminid;
  request.function = record.function;
  request.uniqueId = record.uniqueId;
  request.issueType.clear();
  LogValue("web page job: " + request.function);

  if (request.function == "SOF_ApplyCertNew") {
    OpenIssuePageForHandOver(false);
  } else if (request.function == "SOF_IssueCertNew") {
    request.issueType = record.issueType;
    OpenIssuePageForHandOver(true);
  } else if (request.function == "SOF_UpdateCert") {
    OnCommand(kPinCheck);
  } else if (request.function == "SOF_UpdateSeal") {
    OnCommand(kPinChange);
  }
  return 0;
}

void CMainDlg::OpenIssuePageForHandOver(bool systemIssue) {
  auto* page = dynamic_cast<CIssuePage*>(Page("CIssuePage"));
  if (!page) return;
  SetTabImages(kPageDownload);
  SetCertificateArea(true, false);
  ShowChildPage("CIssuePage");
  currentTab_ = kPageDownload;
  IssueHandOver handOver;
  handOver.adminId = bridgeRequest_.adminid;
  handOver.uniqueId = bridgeRequest_.uniqueId;
  handOver.issueType = bridgeRequest_.issueType;
  page->FillForHandOver(systemIssue, bridgeRequest_.applyid, bridgeRequest_.certid,
                        bridgeRequest_.function, handOver);
  // To the front without moving or resizing; shown again when it was hidden
  // to the tray, so that the holder sees the download.
  SetTopmost(true);
  SetTopmost(false);
  BringToFront();
  page->IssueDownload();
  bridgeRequest_.function.clear();
}
