/*
 * Runs the authorization code page. Reset empties the code and the error line, both when the
 * dialog first opens and before the page is shown again. The 签发证书 button runs the issue flow's
 * download with the typed code and shows the flow's text. 一键制章 checks the code's length before it
 * writes the pending seals into the key. 取消 returns to the certificate tab 101.
 */
#include "assistant/flows/issue/auth_code_page.h"

#include "assistant/flows/issue/auth_code_ids.h"
#include "assistant/flows/issue/auth_code_template.h"
#include "assistant/flows/issue/issue_texts.h"

using namespace authcodeids;
using platform::ui::Rgb;

CAuthCodePage::CAuthCodePage(FlowHost& host, CIssueFlow& flow, IssueKey& key)
    : CChildPage("CAuthCodePage", kTemplateAuthCode), host_(host), flow_(flow), key_(key) {}

platform::ui::DialogTemplate CAuthCodePage::PageTemplate() const {
  return AuthCodePageTemplate();
}

bool CAuthCodePage::OnInitDialog() {
  // The hint line is grey; the error line's colour is set by each ShowMessage.
  SetItemColour(kHint, Rgb(0x66, 0x66, 0x66));
  Reset();
  return true;
}

void CAuthCodePage::Reset() {
  SetItemText(kCodeEdit, "");
  ShowMessage(" ", false);
}

void CAuthCodePage::SetHint(const std::string& text) {
  SetItemText(kHint, text);
}

void CAuthCodePage::OnCommand(int id) {
  switch (id) {
    case kIssue:
      DownloadWithCode();
      break;
    case kOneClickSeal:
      OneClickSeal();
      break;
    case kCancel:
      host_.ShowPage(101);
      break;
    default:
      break;
  }
}

void CAuthCodePage::DownloadWithCode() {
  // The button stays disabled for the length of the call and is enabled again whatever its result.
  EnableItem(kIssue, false);
  int result = flow_.DownloadWithCode(ItemText(kCodeEdit));
  EnableItem(kIssue, true);
  if (result == 0) {
    // The certificate panel learns the new certificate; the page stays.
    host_.RereadKey();
    host_.ShowFlowPage("CAuthCodePage");
  }
  ShowMessage(flow_.DownloadText(), result == 0);
}

void CAuthCodePage::OneClickSeal() {
  // This counts UTF-8 characters, not bytes: "12345" gives 5 and is refused before any progress
  // notice shows.
  if (CharacterCount(ItemText(kCodeEdit)) != 6) {
    ShowMessage("请确认输入的授权码是否为6位!", false);
    return;
  }
  host_.ShowProgress("您的签章正在制作，请稍候...");
  int result = key_.MakeDeliveredSeals();
  host_.CloseProgress();
  // The line keeps the colour it had.
  SetItemText(kMessage, result == 0 ? FormatIssueText("签章制作成功，返回码:%d", "", result)
                                    : FormatIssueText("签章制作失败，错误码:%d", "", result));
  ShowItem(kMessage, true);
}

void CAuthCodePage::ShowMessage(const std::string& text, bool success) {
  SetItemText(kMessage, text);
  SetItemColour(kMessage, success ? Rgb(0, 0, 255) : Rgb(255, 0, 0));
}
