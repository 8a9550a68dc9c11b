#include "assistant/flows/unlock/unlock_templates.h"

#include "assistant/flows/page_layout.h"
#include "assistant/flows/unlock/unlock_ids.h"
#include "assistant/flows/unlock/unlock_texts.h"

using namespace pagelayout;
using namespace unlockids;
using platform::ui::ControlKind;
using platform::ui::DialogTemplate;
using platform::ui::kStyleDisabled;
using platform::ui::kStyleHidden;
using platform::ui::kStylePassword;

DialogTemplate UnlockPageTemplate() {
  DialogTemplate t = ChildPage(kTemplateUnlock);
  Add(t, kCodeCaption, ControlKind::Label, unlocktexts::kCodeCaption, Du(170, 62, 110, 22));
  Add(t, kCodeEdit, ControlKind::Edit, "", Du(290, 56, 210, 30));
  Add(t, kCodeHint, ControlKind::Label, unlocktexts::kCodeHint, Du(508, 62, 150, 22));
  Add(t, kCheckCode, ControlKind::Button, "认证", Du(660, 56, 70, 30));
  Add(t, kStatic, ControlKind::Label, "新密码：", Du(170, 108, 110, 22));
  Add(t, kNewPinEdit, ControlKind::Edit, "", Du(290, 102, 210, 30),
      kStylePassword | kStyleDisabled);
  Add(t, kPinHint, ControlKind::Label, "（6-10位数字）", Du(508, 108, 150, 22));
  Add(t, kStatic, ControlKind::Label, "确认新密码：", Du(170, 154, 110, 22));
  Add(t, kConfirmEdit, ControlKind::Edit, "", Du(290, 148, 210, 30),
      kStylePassword | kStyleDisabled);
  Add(t, kMessage, ControlKind::ColouredLabel, " ", Du(170, 196, 540, 22));
  Add(t, kOk, ControlKind::Button, "确定", Du(290, 236, 96, 32),
      platform::ui::kStyleDefault | kStyleDisabled);
  Add(t, kCancel, ControlKind::Button, "取消", Du(404, 236, 96, 32));
  Add(t, kTip, ControlKind::ColouredLabel, unlocktexts::kCallCustomerService, Du(60, 300, 640, 22));
  return t;
}

DialogTemplate SmsVerifyPageTemplate() {
  DialogTemplate t = ChildPage(kTemplateSms);
  Add(t, kStatic, ControlKind::Label, "手机号码：", Du(170, 62, 110, 22));
  Add(t, kPhoneEdit, ControlKind::Edit, "", Du(290, 56, 210, 30));
  Add(t, kSendSms, ControlKind::Button, "获取短信验证码", Du(508, 56, 130, 30));
  Add(t, kCountdown, ControlKind::ColouredLabel, "", Du(646, 62, 90, 22), kStyleHidden);
  Add(t, kStatic, ControlKind::Label, "短信验证码：", Du(170, 108, 110, 22));
  Add(t, kSmsCodeEdit, ControlKind::Edit, "", Du(290, 102, 210, 30));
  Add(t, kChangePhone, ControlKind::Button, "更换手机号", Du(508, 102, 110, 30), kStyleHidden);
  Add(t, kMessage, ControlKind::ColouredLabel, " ", Du(170, 150, 560, 22));
  Add(t, kOk, ControlKind::Button, "确定", Du(290, 196, 96, 32), platform::ui::kStyleDefault);
  Add(t, kCancel, ControlKind::Button, "取消", Du(404, 196, 96, 32));
  Add(t, kTip, ControlKind::ColouredLabel, unlocktexts::kSmsHint, Du(60, 300, 640, 22));
  return t;
}
