// CAuthCodePage (dialog 325): the download of a certificate with the
// authorization code the customer service gave the holder, and the
// "一键制章" button that writes the seals delivered last into the key.
#pragma once

#include <string>

#include "assistant/flows/child_page.h"
#include "assistant/flows/flow_host.h"
#include "assistant/flows/issue/issue_flow.h"
#include "assistant/flows/issue/issue_key.h"

class CAuthCodePage : public CChildPage {
 public:
  CAuthCodePage(FlowHost& host, CIssueFlow& flow, IssueKey& key);
  ~CAuthCodePage() override { Destroy(); }

  // Empties the code and the error line.
  void Reset() override;
  // The hint line the main window sets when it opens the page.
  void SetHint(const std::string& text);

  // The "签发证书" handler: the download with the typed code, its outcome
  // in the error line.
  void DownloadWithCode();
  // The "一键制章" handler: the pending seals written into the key.
  void OneClickSeal();

 protected:
  platform::ui::DialogTemplate PageTemplate() const override;
  bool OnInitDialog() override;
  void OnCommand(int id) override;

 private:
  void ShowMessage(const std::string& text, bool success);

  FlowHost& host_;
  CIssueFlow& flow_;
  IssueKey& key_;
};
