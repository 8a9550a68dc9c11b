// The environment check page (dialog template 371): its controls, images,
// timer, colours and texts.
#pragma once

#include "platform/ui/types.h"

namespace envids {

inline constexpr int kTemplateId = 371;

// Title line and buttons.
inline constexpr int kTitle = 1241;
inline constexpr int kRecheck = 1087;
inline constexpr int kRepair = 1088;
inline constexpr int kContainers = 1162;

// The rows, in the order they stand, each with the bullet before it.
inline constexpr int kRowSystem = 1070;
inline constexpr int kRowBrowser = 1072;
inline constexpr int kRowTime = 1080;
inline constexpr int kRowNetwork = 1081;
inline constexpr int kRowSettings = 1082;
inline constexpr int kRowComponents = 1092;
inline constexpr int kRowDrivers = 1083;
inline constexpr int kRowProvider = 1084;
inline constexpr int kRowLogin = 1085;  // hidden
inline constexpr int kRows[] = {kRowSystem,  kRowBrowser,  kRowTime,
                                kRowNetwork, kRowSettings, kRowComponents,
                                kRowDrivers, kRowProvider, kRowLogin};
inline constexpr int kBullets[] = {1069, 1071, 1073, 1074, 1075, 1091, 1076, 1077, 1078};
inline constexpr const char* kCaptions[] = {"操作系统：", "IE浏览器：", "本地时间：",
                                            "网络状态：", "IE的设置：", "证书控件：",
                                            "UKey驱动：", "UKey容器：", "UKey登录："};

// Row icons: a clear "fine" mark and a "needs repair" mark.
inline constexpr int kImgFine = 513;
inline constexpr int kImgProblem = 514;
// Looks of the page's three buttons.
inline constexpr int kImgRecheckButton = 515;
inline constexpr int kImgRepairButton = 516;
inline constexpr int kImgContainersButton = 517;

// Timer of the time row.
inline constexpr int kTimerClock = 3002;
inline constexpr int kClockPeriodMs = 60000;

// Colours of the title line.
inline constexpr platform::ui::Color kOrange = platform::ui::Rgb(255, 102, 0);
inline constexpr platform::ui::Color kGreen = platform::ui::Rgb(0x23, 0xB3, 0x81);
inline constexpr platform::ui::Color kRed = platform::ui::Rgb(255, 0, 0);

// Texts.
inline constexpr char kTitleStart[] = "【环境检测】一键检测数字证书使用环境，安全无忧使用!";
inline constexpr char kRecheckFine[] = "提示：重新检测完毕，您的证书使用环境正常。";
inline constexpr char kRecheckProblem[] =
    "提示：重新检测完毕，您的证书使用环境存在问题，请进行修复。";
inline constexpr char kRepairNotNeeded[] = "提示：环境正常，无需修复。";
inline constexpr char kRepairAll[] = "提示：全部修复成功。";
inline constexpr char kRepairPartial[] = "提示：部分修复成功，失败%d个。";
inline constexpr char kRepairFailed[] = "注意：环境修复失败！请在线获得帮助或联系客服中心。";
inline constexpr char kRepairWaiting[] = "系统正在修复,请稍候......";
inline constexpr char kFine[] = "正常";
inline constexpr char kOffline[] = "不在线";
inline constexpr char kSitesProblem[] = "安全站点存在问题，需要修复数：%ld";
inline constexpr char kControlsProblem[] = "控件加载项或UAC设置存在问题，需要修复数：%ld";
inline constexpr char kBothProblem[] = "安全站点、控件载载项或UAC设置均存在问题，需要修复数：%ld";
inline constexpr char kComponentsProblem[] = "存在问题，需要修复数：%ld";
inline constexpr char kDriversProblem[] = "文件已损坏，需要修复文件数：%ld";
inline constexpr char kRestartForRepair[] = "系统已修复损坏文件,点击[确定]重启服务助手.";
inline constexpr char kWow64Suffix[] = " (64位)";
inline constexpr char kHaitaiMedia[] = "海泰3.0";

// The large-font page size, in pixels.
inline constexpr int kLargeWidth = 747;
inline constexpr int kLargeHeight = 344;

}  // namespace envids
