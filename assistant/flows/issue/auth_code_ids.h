// Numbers of the authorization code page (dialog 325): its controls.
#pragma once

namespace authcodeids {

inline constexpr int kTemplateAuthCode = 325;

inline constexpr int kCodeEdit = 1118;      // the authorization code
inline constexpr int kMessage = 1041;       // the error line
inline constexpr int kHint = 1043;          // the hint the main window sets
inline constexpr int kCodeCaption = 1077;   // "授权码："
inline constexpr int kCodeHint = 1087;      // "（6位数字的授权码）"
inline constexpr int kIssue = 1083;         // "签发证书"
inline constexpr int kCancel = 1082;        // "取消"
inline constexpr int kOneClickSeal = 1088;  // "一键制章"
inline constexpr int kIntro = 1089;         // who the page is for

}  // namespace authcodeids
