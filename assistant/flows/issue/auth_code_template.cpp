/*
 * Builds the authorization code page's template. It takes an empty child page of that template
 * number and adds its labels, the code edit, the error line and three buttons at fixed pixel
 * positions.
 */
#include "assistant/flows/issue/auth_code_template.h"

#include "assistant/flows/issue/auth_code_ids.h"
#include "assistant/flows/page_layout.h"

using namespace authcodeids;
using platform::ui::ControlKind;
using platform::ui::DialogTemplate;
using platform::ui::PixelRect;

DialogTemplate AuthCodePageTemplate() {
  DialogTemplate t = pagelayout::ChildPage(kTemplateAuthCode);
  // The hint and error lines are coloured labels that hold one space until the page sets them.
  t.Add(kHint, ControlKind::ColouredLabel, " ", PixelRect(60, 24, 640, 22));
  t.Add(kIntro, ControlKind::Label, "有介质无证书的延期用户或新用户，可获取唯一授权码下载证书",
        PixelRect(170, 66, 520, 22));
  t.Add(kCodeCaption, ControlKind::Label, "授权码：", PixelRect(170, 114, 110, 22));
  t.Add(kCodeEdit, ControlKind::Edit, "", PixelRect(290, 108, 200, 30));
  t.Add(kCodeHint, ControlKind::Label, "（6位数字的授权码）", PixelRect(500, 114, 200, 22));
  t.Add(kMessage, ControlKind::ColouredLabel, " ", PixelRect(170, 156, 560, 22));
  // Only this button gets the default style.
  t.Add(kIssue, ControlKind::Button, "签发证书", PixelRect(290, 196, 110, 32),
        platform::ui::kStyleDefault);
  t.Add(kCancel, ControlKind::Button, "取消", PixelRect(420, 196, 90, 32));
  t.Add(kOneClickSeal, ControlKind::Button, "一键制章", PixelRect(530, 196, 110, 32));
  return t;
}
