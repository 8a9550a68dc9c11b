// CMainDlg: the device monitor. Device-interface notifications arrive on the
// monitor's thread and are queued for the window's own thread; there the key
// type is recognised from the USB identifiers, the key is read on its check
// timer, and the result reaches KeyState, the panel, the tray balloons and
// the user's certificate store.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "assistant/core/diag_log.h"
#include "assistant/core/startup_values.h"
#include "assistant/keys/key_info.h"
#include "assistant/keys/key_type.h"
#include "assistant/keys/provider_marker.h"
#include "assistant/shell/main_dlg.h"
#include "assistant/shell/csp_pin_dlg.h"
#include "assistant/shell/main_dlg_ids.h"
#include "assistant/shell/panel_texts.h"
#include "assistant/shell/user_cert_store.h"
#include "platform/ui/services.h"

using namespace mainids;

namespace {

constexpr const char* kHotline = "400-555-0100";

struct CheckTimer {
  int keyType;
  int timer;
  int delayMs;
};
constexpr CheckTimer kCheckTimers[] = {
    {2804, kTimerCheckKey2804, 500},
    {2603, kTimerCheckKey2603, 200},
};

// The four characters after the first `marker`, empty when there are fewer.
std::string FieldAfter(const std::string& name, const char* marker) {
  size_t at = name.find(marker);
  if (at == std::string::npos) return {};
  std::string field = name.substr(at + 4, 4);
  return field.size() == 4 ? field : std::string();
}

// `daysLeft` as the balloon reads it: text that is not a number counts as 0.
int DaysLeftNumber(const std::string& text) {
  try {
    size_t used = 0;
    int days = std::stoi(text, &used);
    return used > 0 ? days : 0;
  } catch (...) {
    return 0;
  }
}

template <typename... Args>
std::string Format(const char* pattern, Args... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, pattern, args...);
  return buffer;
}

}  // namespace

std::string ArrivalBalloonBody(int certCount, const std::string& daysLeft) {
  int days = DaysLeftNumber(daysLeft);
  if (days < 0)
    return Format("设备内有%d张证书,证书已过期.\n请使用CA证书助手延期或致电%s!", certCount, kHotline);
  if (days <= 90)
    return Format("设备内有%d张证书,证书将在 %d 天后过期.\n请使用CA证书助手延期或致电%s!",
                  certCount, days, kHotline);
  return Format("设备内有%d张证书,证书状态正常!", certCount);
}

void CMainDlg::RegisterDeviceNotifications() {
  deviceMonitor_ = std::make_unique<platform::devices::DeviceMonitor>();
  bool watching = system_.WatchDevices(
      *deviceMonitor_, [this](platform::devices::DeviceEvent event, const std::string& name) {
        {
          std::lock_guard<std::mutex> lock(deviceMutex_);
          deviceEvents_.push_back({event == platform::devices::DeviceEvent::kArrival, name});
        }
        PostMessage(kMsgDeviceChange, 0, 0);
      });
  if (!watching) platform::ui::MessageBox(this, "Register AZ_USB error", "error");
}

void CMainDlg::StopDeviceNotifications() {
  if (deviceMonitor_) deviceMonitor_->Stop();
}

void CMainDlg::OnDeviceChanges() {
  std::deque<DeviceChange> events;
  {
    std::lock_guard<std::mutex> lock(deviceMutex_);
    events.swap(deviceEvents_);
  }
  for (const DeviceChange& e : events) OnDeviceChange(e.arrival, e.interfaceName);
}

void CMainDlg::OnDeviceChange(bool arrival, const std::string& interfaceName) {
  std::string name = interfaceName;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string vendor = FieldAfter(name, "vid_");
  std::string product = FieldAfter(name, "pid_");
  int keyType = KeyTypeForUsb(vendor, product);
  if (arrival) {
    for (const CheckTimer& t : kCheckTimers)
      if (t.keyType == keyType) SetTimer(t.timer, t.delayMs);
    return;
  }
  // Whatever was removed, the plug-in service ends: it may hold the key.
  system_.KillProcessesByName(ServiceProgramName());
  SetProviderMarker(-1);
  if (keyType == 0) return;
  keyState_.keyPresent = 0;
  // The PIN typed for the pulled key's CSP is not kept for the next key.
  if (cspPin_) cspPin_->Forget();
  ShowRemoval(keyType);
  // A pulled key holds no certificate any more: without this the area would
  // keep the pulled key's count and hide both the rows and the no-key
  // picture, leaving an empty frame.
  keyState_.certCount = 0;
  ClearCertificatePanel();
  SetCertificateArea(false, false);
}

void CMainDlg::CheckKey(int keyTypeCode) {
  if (!CKeyInfo::Instance().ReadKey(keyTypeCode)) return;
  keyState_.keyPresent = 1;
  ShowArrival(keyTypeCode);
  SetCertificateArea(false, true);
  if (keyState_.certCount <= 0) ClearCertificatePanel();
  ShowPage(kPageCertificate);
  FillCertificatePanel();
}

void CMainDlg::RereadKey() {
  if (keyState_.keyTypeTag == "ht20575")
    CheckKey(2804);
  else if (keyState_.keyTypeTag == "ht")
    CheckKey(2603);
  else if (CurrentKeyType() != 0)
    CheckKey(CurrentKeyType());
}

void CMainDlg::ShowArrival(int keyTypeCode) {
  std::optional<KeyType> type = KeyTypeByCode(keyTypeCode);
  keyState_.keyTypeName = type ? type->displayName : "";
  keyState_.keyTypeTag = type ? type->tag : "";
  SelectKeyType(keyTypeCode, 1);
  SetTimer(kTimerSealCount, 1);
  SetItemText(kSealValue, "UKey内 无 电子签章");

  KeyDeviceInfo device;
  if (CKeyInfo::Instance().ReadDeviceInfo(device)) {
    keyState_.deviceSerial = device.serialNumber;
    keyState_.deviceLabel = device.mediaDescription;
    SetItemText(kMediumValue, keyState_.keyTypeName);
    SetItemText(kKeyTypeLine, device.mediaDescription);
    statusLeft_ = "电子钥匙 " + keyState_.keyTypeName + " 已连接.";
    SetItemText(kStatusLeft, statusLeft_);
  }

  KeyCertInfo items;
  if (!CKeyInfo::Instance().ReadCertInfo(items)) {
    ShowBalloon("设备内无证书,请联系奥瓦CA制作证书.", keyState_.keyTypeName + "设备已连接");
    keyState_.owner.clear();
    keyState_.serialNumber.clear();
    keyState_.issuerName.clear();
    keyState_.notBefore.clear();
    keyState_.notAfter.clear();
    keyState_.signatureAlgorithm.clear();
    keyState_.certCount = 0;
    return;
  }
  keyState_.owner = items[kCertOwner];
  keyState_.serialNumber = items[kCertSerial];
  keyState_.notBefore = items[kCertNotBefore];
  keyState_.notAfter = items[kCertNotAfter];
  keyState_.daysLeft = items[kCertDaysLeft];
  keyState_.issuerName = items[kCertIssuer];
  keyState_.organisationalUnit = items[kCertUnit];
  keyState_.organisation = items[kCertOrganisation];
  keyState_.signatureAlgorithm = items[kCertAlgorithm];
  keyState_.province = items[kCertProvince];
  keyState_.locality = items[kCertLocality];
  keyState_.certificateText = items[kCertSignPem].substr(0, 4095);
  keyState_.encryptionCertificate = items[kCertEncryptPem];
  keyState_.certCount = 2;
  RegisterUserCertificate(keyState_.certificateText);
  ShowBalloon(ArrivalBalloonBody(keyState_.certCount, keyState_.daysLeft),
              keyState_.keyTypeName + "已连接");
  LogSuccess(keyState_.serialNumber, 0);
}

void CMainDlg::ShowRemoval(int keyTypeCode) {
  std::optional<KeyType> type = KeyTypeByCode(keyTypeCode);
  keyState_.keyTypeName = type ? type->displayName : "";
  keyState_.keyTypeTag = type ? type->tag : "";
  ShowBalloon("设备标识:" + keyState_.keyTypeName, "设备移除");
  RemoveUserCertificates(keyState_.owner);
  statusLeft_ = "未检测到电子钥匙USBKey.";
  SetItemText(kStatusLeft, statusLeft_);
  SelectKeyType(0, 0);
  keyState_.deviceSerial.clear();
  keyState_.deviceLabel.clear();
  keyState_.keyPresent = 0;
  EnableItem(kSealViewer, false);
}
