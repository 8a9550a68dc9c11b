// Texts that more than one step of the PIN recovery shows.
#pragma once

namespace unlocktexts {

inline constexpr const char* kCodeCaption = "解锁码：";
inline constexpr const char* kCodeHint = "（6位数字的解锁码）";
inline constexpr const char* kCallCustomerService =
    "温馨提示：请致电客服中心400-555-0100激活解锁码。";
inline constexpr const char* kSmsHint = "温馨提示:请补全办理证书时预留的手机号，并获取短信验证码";
inline constexpr const char* kSmsPassedCode = "您已完成认证,无需输入解锁码";
inline constexpr const char* kCodeEmpty = "请输入解锁码!";
inline constexpr const char* kCodeLength = "解锁码长度应为6-10位!";
// The caption of the flow's message boxes.
inline constexpr const char* kBoxCaption = "证书服务助手";

}  // namespace unlocktexts
