// Texts and small helpers shared by the three entries of the issue flow.
#pragma once

#include <string>

namespace issuetexts {

inline constexpr const char* kMakingRsaRequest = "正在产生RSA证书请求,请稍候......";
inline constexpr const char* kMakingSm2Request = "正在产生SM2证书请求,请稍候......";
inline constexpr const char* kApplying = "正在申请数字证书,请稍候......";
inline constexpr const char* kInstalling = "正在安装数字证书,请稍候......";
inline constexpr const char* kNoKey = "您的电脑未插入Ukey，请插入UKey下载证书";
inline constexpr const char* kCspListFailed = "请您联系我公司客服400-555-0100，枚举CSP失败！";
inline constexpr const char* kInitialiseKey = "请您联系我公司客服400-555-0100，正确初始化UKey！";
inline constexpr const char* kBadKeyType = "无效的UKEY类型";
inline constexpr const char* kBadRequest = "产生证书请求数据异常，请重试";
inline constexpr const char* kSm2Library2603 = "SKFAPI20050.dll";
inline constexpr const char* kSm2Library2604 = "SKF_HD_APP.dll";

}  // namespace issuetexts

// A failed answer's code as a result: its number, or -8091 when it does not
// read as a non-zero number (an empty or garbled code never reads as 0).
int IssueCodeResult(const std::string& code);

// `pattern` with "%s" replaced by `text` and "%d" or "%ld" by `number`.
std::string FormatIssueText(const char* pattern, const std::string& text, long number);

// The number of characters (UTF-8 code points) of `text`.
size_t CharacterCount(const std::string& text);
