/*
 * Maps a late-bound error code to text. It first searches a fixed table in order, then builds a
 * text for the component range, and otherwise prints the code in hex.
 */
#include "platform/dispatch/error_text.h"

#include <cstdint>
#include <cstdio>

namespace platform::dispatch {
namespace {

struct Known {
  uint32_t code;
  const char* text;
};

// Codes the suite's components raise, in the system's words.
constexpr Known kKnown[] = {
    {0x80040154u, "没有注册类"},
    {0x80070057u, "参数错误。"},
    {0x8000FFFFu, "灾难性故障"},
    {0x80090005u, "不正确的数据。"},
    {0x80090008u, "指定了无效的算法。"},
    {0x80090009u, "指定了无效的标志。"},
    {0x8009000Du, "密钥不存在。"},
    {0x8009000Fu, "对象已存在。"},
    {0x80090016u, "密钥集不存在"},
    {0x80090019u, "请求的提供程序不存在。"},
    {0x8009001Du, "提供程序的 DLL 初始化失败。"},
    {0x8009001Eu, "找不到提供程序的 DLL 文件。"},
    {0x80090020u, "内部错误。"},
    {0x80092004u, "找不到对象或属性。"},
    {0x80093102u, "ASN1 意外的数据结尾。"},
    {0x800B0109u, "证书链已处理，但是在不受信任提供程序信任的根证书中终止。"},
    {0x8010000Cu, "智能卡资源管理器中没有可以与该智能卡一起使用的卡。"},
    {0x80100069u, "智能卡已被移除，所以无法进行进一步通信。"},
    {0x8010006Bu, "由于提供了错误的 PIN，无法访问卡。"},
    {0x8010006Cu, "由于已达到 PIN 输入尝试的最大次数，无法访问卡。"},
    {0x8010006Fu, "由于未进行身份验证，对智能卡的访问被拒绝。"},
};

}  // namespace

std::string ErrorMessage(int code) {
  // Keeps the same bits as an unsigned value, so negative codes compare directly with the unsigned
  // table entries and range bounds.
  uint32_t value = static_cast<uint32_t>(code);
  for (const Known& k : kKnown)
    if (k.code == value) return k.text;
  // The buffer holds either text, since the number takes at most ten digits.
  char text[64];
  if (value >= 0x80040200u && value <= 0x8004FFFFu)
    std::snprintf(text, sizeof text, "IDispatch error #%d", static_cast<int>(value - 0x80040200u));
  else
    std::snprintf(text, sizeof text, "Unknown error 0x%0lX", static_cast<unsigned long>(value));
  return text;
}

}  // namespace platform::dispatch
