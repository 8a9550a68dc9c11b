// Numbers of the issue page (dialog 369): its controls.
#pragma once

namespace issueids {

inline constexpr int kTemplateIssue = 369;

inline constexpr int kApplyEdit = 1044;    // "申请记录码："
inline constexpr int kCertEdit = 1045;     // "证书下载码："
inline constexpr int kSystemIssue = 1197;  // "系统发证"
inline constexpr int kOnlineApply = 1198;  // "在线新办"
inline constexpr int kDownload = 1199;     // "证书下载"
inline constexpr int kMessage = 1041;      // the error line
inline constexpr int kHint = 1043;         // the opening hint
inline constexpr int kResultName = 1200;   // the issued certificate's name
inline constexpr int kResultValidity = 1201;
inline constexpr int kResultSeals = 1202;
inline constexpr int kApplyCaption = 1203;
inline constexpr int kCertCaption = 1204;

}  // namespace issueids
