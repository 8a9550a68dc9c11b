/*
 * Builds the dialog templates of the two recovery pages from pixel rectangles. Each starts from a
 * child page with the page's number and adds controls by id, kind, caption, rectangle and style.
 * The message, tip, "确定" and "取消" ids are shared, which lets ShowPageMessage and both pages'
 * OnCommand use the same numbers.
 */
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

// Rows sit 46 pixels apart, with each label 6 pixels below its edit.
DialogTemplate UnlockPageTemplate() {
  DialogTemplate t = ChildPage(kTemplateUnlock);
  t.Add(kCodeCaption, ControlKind::Label, unlocktexts::kCodeCaption, PixelRect(170, 62, 110, 22));
  t.Add(kCodeEdit, ControlKind::Edit, "", PixelRect(290, 56, 210, 30));
  t.Add(kCodeHint, ControlKind::Label, unlocktexts::kCodeHint, PixelRect(508, 62, 150, 22));
  t.Add(kCheckCode, ControlKind::Button, "认证", PixelRect(660, 56, 70, 30));
  // Labels added with kStatic are never addressed by the pages' code, so they may share that id.
  t.Add(kStatic, ControlKind::Label, "新密码：", PixelRect(170, 108, 110, 22));
  // The new PIN edits and "确定" start disabled: only EnablePinEntry(true), after a passed "认证" or
  // PrepareAfterSms, opens them.
  t.Add(kNewPinEdit, ControlKind::Edit, "", PixelRect(290, 102, 210, 30),
        kStylePassword | kStyleDisabled);
  t.Add(kPinHint, ControlKind::Label, "（6-10位数字）", PixelRect(508, 108, 150, 22));
  t.Add(kStatic, ControlKind::Label, "确认新密码：", PixelRect(170, 154, 110, 22));
  t.Add(kConfirmEdit, ControlKind::Edit, "", PixelRect(290, 148, 210, 30),
        kStylePassword | kStyleDisabled);
  // A coloured label, so that the red or orange set by ShowPageMessage takes effect; it starts as
  // a blank.
  t.Add(kMessage, ControlKind::ColouredLabel, " ", PixelRect(170, 196, 540, 22));
  t.Add(kOk, ControlKind::Button, "确定", PixelRect(290, 236, 96, 32),
        platform::ui::kStyleDefault | kStyleDisabled);
  t.Add(kCancel, ControlKind::Button, "取消", PixelRect(404, 236, 96, 32));
  // The unlock page's OnInitDialog sets this text again through PrepareForCode.
  t.Add(kTip, ControlKind::ColouredLabel, unlocktexts::kCallCustomerService,
        PixelRect(60, 300, 640, 22));
  return t;
}

// Unlike on the unlock page, "确定" is enabled from the start, since ConfirmSmsCode does its own
// length check.
DialogTemplate SmsVerifyPageTemplate() {
  DialogTemplate t = ChildPage(kTemplateSms);
  t.Add(kStatic, ControlKind::Label, "手机号码：", PixelRect(170, 62, 110, 22));
  t.Add(kPhoneEdit, ControlKind::Edit, "", PixelRect(290, 56, 210, 30));
  t.Add(kSendSms, ControlKind::Button, "获取短信验证码", PixelRect(508, 56, 130, 30));
  // Hidden until StartCountdown shows it; OnTimer hides it again at zero.
  t.Add(kCountdown, ControlKind::ColouredLabel, "", PixelRect(646, 62, 90, 22), kStyleHidden);
  t.Add(kStatic, ControlKind::Label, "短信验证码：", PixelRect(170, 108, 110, 22));
  t.Add(kSmsCodeEdit, ControlKind::Edit, "", PixelRect(290, 102, 210, 30));
  // Hidden until SendSmsCode finds a number that differs from the reserved one.
  t.Add(kChangePhone, ControlKind::Button, "更换手机号", PixelRect(508, 102, 110, 30),
        kStyleHidden);
  t.Add(kMessage, ControlKind::ColouredLabel, " ", PixelRect(170, 150, 560, 22));
  t.Add(kOk, ControlKind::Button, "确定", PixelRect(290, 196, 96, 32), platform::ui::kStyleDefault);
  t.Add(kCancel, ControlKind::Button, "取消", PixelRect(404, 196, 96, 32));
  t.Add(kTip, ControlKind::ColouredLabel, unlocktexts::kSmsHint, PixelRect(60, 300, 640, 22));
  return t;
}
