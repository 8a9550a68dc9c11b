/*
 * Builds the issue page's template on an empty child page, in pixels of the page font. It adds the
 * grey hint, two mode boxes, a captioned edit for each code, the message line, the download button
 * and three result lines.
 */
#include "assistant/flows/issue/issue_template.h"

#include "assistant/flows/issue/issue_page_ids.h"
#include "assistant/flows/page_layout.h"

using namespace issueids;
using platform::ui::ControlKind;
using platform::ui::DialogTemplate;
using platform::ui::PixelRect;

DialogTemplate IssuePageTemplate() {
  DialogTemplate t = pagelayout::ChildPage(kTemplateIssue);
  t.Add(kHint, ControlKind::ColouredLabel,
        "【温馨提示】请确认您的在线申请新办是否审核通过，请填写申请码和证书码在此下载证书！",
        PixelRect(60, 24, 640, 22));
  // Both are check boxes; the page's OnCommand makes them behave as one radio pair.
  t.Add(kSystemIssue, ControlKind::CheckBox, "系统发证", PixelRect(290, 62, 100, 24));
  t.Add(kOnlineApply, ControlKind::CheckBox, "在线新办", PixelRect(400, 62, 100, 24));
  // Each caption sits 6 pixels below its edit's top, so its 22-pixel line sits near the middle of
  // the 30-pixel edit.
  t.Add(kApplyCaption, ControlKind::Label, "申请记录码：", PixelRect(170, 108, 110, 22));
  t.Add(kApplyEdit, ControlKind::Edit, "", PixelRect(290, 102, 260, 30));
  t.Add(kCertCaption, ControlKind::Label, "证书下载码：", PixelRect(170, 154, 110, 22));
  t.Add(kCertEdit, ControlKind::Edit, "", PixelRect(290, 148, 260, 30));
  // The message line starts as a single space, as Reset leaves it.
  t.Add(kMessage, ControlKind::ColouredLabel, " ", PixelRect(170, 196, 520, 22));
  t.Add(kDownload, ControlKind::Button, "证书下载", PixelRect(290, 232, 110, 32),
        platform::ui::kStyleDefault);
  // The three result lines fit under the button within the page's 344 pixels.
  t.Add(kResultName, ControlKind::ColouredLabel, "", PixelRect(170, 272, 520, 22));
  t.Add(kResultValidity, ControlKind::ColouredLabel, "", PixelRect(170, 294, 520, 22));
  // The last line ends at 316 + 22 = 338, inside the 344-pixel page.
  t.Add(kResultSeals, ControlKind::ColouredLabel, "", PixelRect(170, 316, 520, 22));
  return t;
}
