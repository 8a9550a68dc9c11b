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
  Add(t, kOk, ControlKind::Button, "确定", Du(240, y, 96, 32), platform::ui::kStyleDefault);
  Add(t, kCancel, ControlKind::Button, "取消", Du(352, y, 96, 32));
  Add(t, kMyCertificate, ControlKind::Button, "我的证书", Du(464, y, 96, 32));
}

}  // namespace

DialogTemplate PinChangeTemplate() {
  DialogTemplate t = ChildPage(kTemplatePinChange);
  using platform::ui::kStyleHidden;
  using platform::ui::kStylePassword;
  Add(t, kOldPinCaption, ControlKind::Label, "旧密码：", Du(170, 62, 110, 22));
  Add(t, kPinEdit, ControlKind::Edit, "", Du(290, 56, 210, 30), kStylePassword);
  Add(t, kMaskOld, ControlKind::ImageButton, "", Du(508, 59, 24, 24));
  Add(t, kUnlockButton, ControlKind::Button, "认证", Du(544, 56, 70, 30), kStyleHidden);
  Add(t, kStatic, ControlKind::Label, "新密码：", Du(170, 108, 110, 22));
  Add(t, kNewPinEdit, ControlKind::Edit, "", Du(290, 102, 210, 30), kStylePassword);
  Add(t, kMaskNew, ControlKind::ImageButton, "", Du(508, 105, 24, 24));
  Add(t, kLengthHint, ControlKind::Label, "（6-10位密码）", Du(544, 108, 130, 22));
  Add(t, kStatic, ControlKind::Label, "确认新密码：", Du(170, 154, 110, 22));
  Add(t, kConfirmEdit, ControlKind::Edit, "", Du(290, 148, 210, 30), kStylePassword);
  Add(t, kMaskConfirm, ControlKind::ImageButton, "", Du(508, 151, 24, 24));
  Add(t, kUnlockCaption, ControlKind::Label, " ", Du(544, 154, 130, 22));
  Add(t, kMessage, ControlKind::ColouredLabel, "  ", Du(170, 196, 520, 22));
  AddButtons(t, 236);
  Add(t, kTip, ControlKind::ColouredLabel, "", Du(60, 300, 640, 22));
  return t;
}

DialogTemplate PinCheckTemplate() {
  DialogTemplate t = ChildPage(kTemplatePinCheck);
  Add(t, kCheckCaption, ControlKind::Label, "您的Ukey密码：", Du(150, 92, 130, 22));
  Add(t, kPinEdit, ControlKind::Edit, "", Du(290, 86, 210, 30), platform::ui::kStylePassword);
  Add(t, kMaskCheck, ControlKind::ImageButton, "", Du(508, 89, 24, 24));
  Add(t, kMessage, ControlKind::ColouredLabel, " ", Du(170, 140, 520, 22));
  AddButtons(t, 190);
  Add(t, kTip, ControlKind::ColouredLabel,
      "温馨提示：请校验您的密码，若您忘记请在线申请解锁或联系TELU客服中心。", Du(60, 300, 640, 22));
  return t;
}
