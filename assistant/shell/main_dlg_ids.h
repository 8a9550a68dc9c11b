// Numbers of the main window: its controls, images, timers, messages, menu
// commands and tab codes.
#pragma once

#include "assistant/core/messages.h"

namespace mainids {

// Tabs and title buttons.
inline constexpr int kTabCertificate = 1102;  // tab code 101
// Each tab button pairs with the tab code in its trailing comment, and kTabs in the tabs code
// binds button, image and code together.
inline constexpr int kTabEnvironment = 1103;  // tab code 102
inline constexpr int kTabGuide = 1104;        // tab code 105
inline constexpr int kTabDownload = 1156;     // tab code 104
inline constexpr int kMenuButton = 1003;
inline constexpr int kMinimiseButton = 1000;
inline constexpr int kHideButton = 1002;

// Certificate area.
inline constexpr int kPicturePanel = 1073;
// These are the controls of the certificate area. Most are listed in kCertificateControls, which
// the picture panel 1073 covers and which are shown or hidden together.
inline constexpr int kMyCertificate = 1105;
inline constexpr int kRefresh = 1117;
inline constexpr int kRefreshCaption = 1240;
// HandOver also sends kPinCheck as a command for SOF_UpdateCert, and kPinChange for
// SOF_UpdateSeal.
inline constexpr int kPinCheck = 1250;
inline constexpr int kPinCheckCaption = 1079;
inline constexpr int kPinChange = 1106;
inline constexpr int kPinChangeCaption = 1074;
inline constexpr int kPinRecovery = 1107;
inline constexpr int kPinRecoveryCaption = 1075;
inline constexpr int kRenewal = 1110;
inline constexpr int kRenewalCaption = 1077;
inline constexpr int kCertDownload = 1111;
inline constexpr int kCertDownloadCaption = 1078;
inline constexpr int kTipLine = 1060;
inline constexpr int kChannelCaption = 1044;
inline constexpr int kChannelValue = 1045;
inline constexpr int kOwnerCaption = 1046;
inline constexpr int kSerialCaption = 1047;
inline constexpr int kValidityCaption = 1048;
inline constexpr int kAlgorithmCaption = 1050;
inline constexpr int kMediumCaption = 1051;
inline constexpr int kSealCaption = 1052;
inline constexpr int kOwnerValue = 1053;
inline constexpr int kSealValue = 1054;
inline constexpr int kSerialValue = 1055;
inline constexpr int kIssuerValue = 1056;
inline constexpr int kValidityValue = 1057;
inline constexpr int kAlgorithmValue = 1058;
inline constexpr int kMediumValue = 1059;
inline constexpr int kKeyTypeLine = 1061;
inline constexpr int kCopyOwner = 1116;
inline constexpr int kCopySerial = 1115;
inline constexpr int kSealViewer = 1118;
// The five rows are addressed as kBulletFirst plus 0 to 4, so those numbers must stay consecutive.
inline constexpr int kBulletFirst = 1157;  // 1157 to 1161 the rows, 1162 the seal row
inline constexpr int kBulletSeal = 1162;
inline constexpr int kStatusLeft = 1020;
inline constexpr int kStatusRight = 1021;
// 1094, 1109 and 1119 are the hosted certificate, SKF and seal controls.
inline constexpr int kCertControl = 1094;
inline constexpr int kSkfControl = 1109;
inline constexpr int kSealComponent = 1119;

// Images.
inline constexpr int kImgBackground = 732;
inline constexpr int kImgGuidePicture = 733;
// ShowPage swaps these two into panel 1073: the guide picture on tab 105 and the no-key picture on
// tab 101.
inline constexpr int kImgNoKeyPicture = 734;
inline constexpr int kImgTrayIcon = 309;
// The tab images leave a gap of one because SetTabImages uses image + 1 for the active tab when
// SkinNumber() is 2. For example, 803 is the inactive look and 804 the active one.
inline constexpr int kImgTabCertificate = 801;  // +1 the active look
inline constexpr int kImgTabEnvironment = 803;
inline constexpr int kImgTabGuide = 805;
inline constexpr int kImgTabDownload = 807;
inline constexpr int kImgMenuButton = 811;
inline constexpr int kImgMinimiseButton = 812;
inline constexpr int kImgHideButton = 813;
inline constexpr int kImgRefresh = 814;
inline constexpr int kImgPinCheck = 815;
inline constexpr int kImgPinChange = 816;
inline constexpr int kImgPinRecovery = 817;
inline constexpr int kImgRenewal = 818;
inline constexpr int kImgCertDownload = 819;
inline constexpr int kImgCopy = 820;
inline constexpr int kImgSealViewer = 821;
inline constexpr int kImgBullet = 822;
inline constexpr int kImgMyCertificate = 823;
inline constexpr int kImgMenuSettings = 831;
inline constexpr int kImgMenuPortal = 832;
inline constexpr int kImgMenuEnvironment = 833;
inline constexpr int kImgMenuExit = 834;
inline constexpr int kImgAboutIcon = 835;

// Timers.
inline constexpr int kTimerHover = 1001;
inline constexpr int kTimerUpdateCheck = 1002;
// 2001 paces the renewal payment poll. 2002 is set with a 1 ms delay by ShowArrival and
// RefreshCertificatePage.
inline constexpr int kTimerRenewalPoll = 2001;
inline constexpr int kTimerSealCount = 2002;
// These are check timers per key type. When such a key arrives, kCheckTimers arms 2005 after 500
// ms for type 2804 and 2007 after 200 ms for type 2603.
inline constexpr int kTimerCheckKey2804 = 2005;
inline constexpr int kTimerCheckKey2603 = 2007;
inline constexpr int kTimerEnvironmentCheck = 3001;

// Messages.
inline constexpr int kMsgTrayCallback = 0x0400 + 110;  // 1134
// Device-interface arrivals and removals waiting in the window's queue.
inline constexpr int kMsgDeviceChange = 0x0219;

// Tray icon and menus.
inline constexpr int kTrayId = 309;
inline constexpr int kCmdSettings = 32776;
inline constexpr int kCmdPortal = 32777;
inline constexpr int kCmdEnvironment = 32787;
inline constexpr int kCmdExit = 32788;
inline constexpr int kCmdExitOld = 32771;
inline constexpr int kSysCmdAbout = 16;

// Tab codes of ShowPage.
inline constexpr int kPageCertificate = 101;
// These are the codes ShowPage switches on; any other code returns early and leaves currentTab_ as
// it was.
inline constexpr int kPageEnvironment = 102;
inline constexpr int kPageDownload = 104;
inline constexpr int kPageGuide = 105;

// Dialog templates.
inline constexpr int kTemplateAbout = 100;
// These are the template numbers for the about box, the main window and the progress pop-up.
inline constexpr int kTemplateMain = 102;
inline constexpr int kTemplateProgress = 299;

}  // namespace mainids
