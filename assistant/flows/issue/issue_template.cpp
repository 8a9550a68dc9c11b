#include "assistant/flows/issue/issue_template.h"

#include "assistant/flows/issue/issue_page_ids.h"
#include "assistant/flows/page_units.h"

using namespace issueids;
using platform::ui::ControlKind;
using platform::ui::DialogTemplate;
using platform::ui::Rect;

DialogTemplate IssuePageTemplate() {
  DialogTemplate t;
  t.id = kTemplateIssue;
  t.size = {498, 229};
  t.style = platform::ui::kWindowChild;
  t.Add(kHint, ControlKind::ColouredLabel,
        "【温馨提示】请确认您的在线申请新办是否审核通过，请填写申请码和证书码在此下载证书！",
        Du(60, 24, 640, 22));
  t.Add(kSystemIssue, ControlKind::CheckBox, "系统发证", Du(290, 62, 100, 24));
  t.Add(kOnlineApply, ControlKind::CheckBox, "在线新办", Du(400, 62, 100, 24));
  t.Add(kApplyCaption, ControlKind::Label, "申请记录码：", Du(170, 108, 110, 22));
  t.Add(kApplyEdit, ControlKind::Edit, "", Du(290, 102, 260, 30));
  t.Add(kCertCaption, ControlKind::Label, "证书下载码：", Du(170, 154, 110, 22));
  t.Add(kCertEdit, ControlKind::Edit, "", Du(290, 148, 260, 30));
  t.Add(kMessage, ControlKind::ColouredLabel, " ", Du(170, 196, 520, 22));
  t.Add(kDownload, ControlKind::Button, "证书下载", Du(290, 232, 110, 32),
        platform::ui::kStyleDefault);
  // The three result lines fit under the button within the page's 344 pixels.
  t.Add(kResultName, ControlKind::ColouredLabel, "", Du(170, 272, 520, 22));
  t.Add(kResultValidity, ControlKind::ColouredLabel, "", Du(170, 294, 520, 22));
  t.Add(kResultSeals, ControlKind::ColouredLabel, "", Du(170, 316, 520, 22));
  return t;
}
