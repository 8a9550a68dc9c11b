// Numbers of the two PIN recovery pages: the unlock page (dialog 328) and
// the SMS page (dialog 329), their controls and the results of their calls.
#pragma once

namespace unlockids {

inline constexpr int kTemplateUnlock = 328;
inline constexpr int kTemplateSms = 329;

// Shared by both pages.
inline constexpr int kMessage = 1041;  // the page's message line
inline constexpr int kTip = 1043;      // the hint line
inline constexpr int kOk = 1083;       // "确定"
inline constexpr int kCancel = 1082;   // "取消"

// The unlock page.
inline constexpr int kCodeCaption = 1080;  // "解锁码："
inline constexpr int kCodeEdit = 1047;
inline constexpr int kCodeHint = 1090;   // "（6位数字的解锁码）"
inline constexpr int kCheckCode = 1088;  // "认证"
inline constexpr int kNewPinEdit = 1046;
inline constexpr int kConfirmEdit = 1045;
inline constexpr int kPinHint = 1087;  // "（6-10位数字）"

// The SMS page.
inline constexpr int kPhoneEdit = 1091;
inline constexpr int kSmsCodeEdit = 1092;
inline constexpr int kSendSms = 1093;      // "获取短信验证码"
inline constexpr int kCountdown = 1094;    // "（ %d s ）"
inline constexpr int kChangePhone = 1095;  // "更换手机号"

// The SMS page's countdown: 60 ticks of its own 1000 ms timer.
inline constexpr int kTimerCountdown = 3290;
inline constexpr int kCountdownSeconds = 60;
inline constexpr int kCountdownTickMs = 1000;

// Results of the pages' service steps.
inline constexpr int kNoAnswer = -8089;
inline constexpr int kUnlockAnswer = 901;
inline constexpr int kPayAnswer = 902;
inline constexpr int kOtherAnswer = 903;
inline constexpr int kPhoneAnswer = 904;
inline constexpr int kUploadAnswer = 907;

// Unlock mode 3: the page was opened with an unlock code from the service.
inline constexpr int kModeCodeFromService = 3;

// The certificate tab, where the pages lead back to.
inline constexpr int kCertificateTab = 101;

}  // namespace unlockids
