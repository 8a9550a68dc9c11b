/*
 * Builds the dialog templates of the PIN change page and the PIN check page as child pages,
 * placing each control by pixel rectangle. Both pages share the OK, cancel and my-certificate
 * button row from AddButtons, and both use the ids kPinEdit, kMessage and kTip. Code that reads
 * those ids therefore works on either page. The change page stacks the old, new and confirm
 * password fields 46 pixels apart, each with a mask image button at x 508.
 */
#include "assistant/flows/pin/pin_templates.h"

#include "assistant/flows/page_layout.h"
#include "assistant/flows/pin/pin_page_ids.h"

using namespace pagelayout;
using namespace pinids;
using platform::ui::ControlKind;
using platform::ui::DialogTemplate;

namespace {

// The three buttons under the fields.
void AddButtons(DialogTemplate& t, int y) {
  // The buttons are 96 pixels wide with 16-pixel gaps, at x 240, 352 and 464, and only OK carries
  // the default style.
  t.Add(kOk, ControlKind::Button, "确定", PixelRect(240, y, 96, 32), platform::ui::kStyleDefault);
  t.Add(kCancel, ControlKind::Button, "取消", PixelRect(352, y, 96, 32));
  t.Add(kMyCertificate, ControlKind::Button, "我的证书", PixelRect(464, y, 96, 32));
}

}  // namespace

DialogTemplate PinChangeTemplate() {
  DialogTemplate t = ChildPage(kTemplatePinChange);
  using platform::ui::kStyleHidden;
  using platform::ui::kStylePassword;
  t.Add(kOldPinCaption, ControlKind::Label, "旧密码：", PixelRect(170, 62, 110, 22));
  t.Add(kPinEdit, ControlKind::Edit, "", PixelRect(290, 56, 210, 30), kStylePassword);
  t.Add(kMaskOld, ControlKind::ImageButton, "", PixelRect(508, 59, 24, 24));
  // The template creates this button hidden, in the row of the old PIN field.
  t.Add(kUnlockButton, ControlKind::Button, "认证", PixelRect(544, 56, 70, 30), kStyleHidden);
  t.Add(kStatic, ControlKind::Label, "新密码：", PixelRect(170, 108, 110, 22));
  t.Add(kNewPinEdit, ControlKind::Edit, "", PixelRect(290, 102, 210, 30), kStylePassword);
  t.Add(kMaskNew, ControlKind::ImageButton, "", PixelRect(508, 105, 24, 24));
  t.Add(kLengthHint, ControlKind::Label, "（6-10位密码）", PixelRect(544, 108, 130, 22));
  t.Add(kStatic, ControlKind::Label, "确认新密码：", PixelRect(170, 154, 110, 22));
  t.Add(kConfirmEdit, ControlKind::Edit, "", PixelRect(290, 148, 210, 30), kStylePassword);
  t.Add(kMaskConfirm, ControlKind::ImageButton, "", PixelRect(508, 151, 24, 24));
  t.Add(kUnlockCaption, ControlKind::Label, " ", PixelRect(544, 154, 130, 22));
  t.Add(kMessage, ControlKind::ColouredLabel, "  ", PixelRect(170, 196, 520, 22));
  // The button row sits 40 pixels below the message line at y 196; the check page's row sits 50
  // pixels below its message at 140.
  AddButtons(t, 236);
  // The tip spans the same full-width row at y 300 on both pages, below either button row (236 or
  // 190).
  t.Add(kTip, ControlKind::ColouredLabel, "", PixelRect(60, 300, 640, 22));
  return t;
}

DialogTemplate PinCheckTemplate() {
  DialogTemplate t = ChildPage(kTemplatePinCheck);
  t.Add(kCheckCaption, ControlKind::Label, "您的Ukey密码：", PixelRect(150, 92, 130, 22));
  t.Add(kPinEdit, ControlKind::Edit, "", PixelRect(290, 86, 210, 30), platform::ui::kStylePassword);
  t.Add(kMaskCheck, ControlKind::ImageButton, "", PixelRect(508, 89, 24, 24));
  t.Add(kMessage, ControlKind::ColouredLabel, " ", PixelRect(170, 140, 520, 22));
  AddButtons(t, 190);
  t.Add(kTip, ControlKind::ColouredLabel,
        "温馨提示：请校验您的密码，若您忘记请在线申请解锁或联系TELU客服中心。",
        PixelRect(60, 300, 640, 22));
  return t;
}
