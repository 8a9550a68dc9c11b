#include "assistant/flows/issue/auth_code_template.h"

#include "assistant/flows/issue/auth_code_ids.h"
#include "assistant/flows/page_units.h"

using namespace authcodeids;
using platform::ui::ControlKind;
using platform::ui::DialogTemplate;
using platform::ui::Rect;

DialogTemplate AuthCodePageTemplate() {
  DialogTemplate t;
  t.id = kTemplateAuthCode;
  t.size = {498, 229};
  t.style = platform::ui::kWindowChild;
  t.Add(kHint, ControlKind::ColouredLabel, " ", Du(60, 24, 640, 22));
  t.Add(kIntro, ControlKind::Label, "有介质无证书的延期用户或新用户，可获取唯一授权码下载证书",
        Du(170, 66, 520, 22));
  t.Add(kCodeCaption, ControlKind::Label, "授权码：", Du(170, 114, 110, 22));
  t.Add(kCodeEdit, ControlKind::Edit, "", Du(290, 108, 200, 30));
  t.Add(kCodeHint, ControlKind::Label, "（6位数字的授权码）", Du(500, 114, 200, 22));
  t.Add(kMessage, ControlKind::ColouredLabel, " ", Du(170, 156, 560, 22));
  t.Add(kIssue, ControlKind::Button, "签发证书", Du(290, 196, 110, 32),
        platform::ui::kStyleDefault);
  t.Add(kCancel, ControlKind::Button, "取消", Du(420, 196, 90, 32));
  t.Add(kOneClickSeal, ControlKind::Button, "一键制章", Du(530, 196, 110, 32));
  return t;
}
