// CMainDlg: the assistant's only top-level window. A frameless dialog dragged
// by any free point, hidden to the tray instead of closed, with four tabs,
// the certificate area, the action buttons, the child pages of the flows,
// the tray icon and its menu, the timers and the messages other threads send.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "assistant/bridge/bridge_request.h"
#include "assistant/flows/flow_host.h"
#include "assistant/flows/child_page.h"
#include "assistant/flows/issue/issued_keys.h"
#include "assistant/flows/renewal/renewal_state.h"
#include "assistant/flows/unlock/unlock_state.h"
#include "assistant/keys/key_state.h"
#include "assistant/keys/main_window_keys.h"
#include "assistant/shell/progress_popup.h"
#include "assistant/shell/shell_system.h"
#include "platform/clock.h"
#include "platform/devices/device_monitor.h"
#include "platform/dispatch/dispatch.h"
#include "platform/ui/window.h"

class EnvironmentHost;
class BridgeHost;
class CWebBridge;
class CUnlockFlow;
class CRenewalFlow;
class CRenewalKeyOps;
class CIssueFlow;
class CspPinPrompt;
class CIssueKeyOps;
class IssueKey;

class CMainDlg : public platform::ui::Window, public FlowHost {
 public:
  explicit CMainDlg(ShellSystem& system = ShellSystem::Real());
  ~CMainDlg() override;

  // Creates the window (template 102) and runs its initialisation; the
  // application then runs it modally with Run.
  bool CreateMain();
  int Run();

  KeyState& GetKeyState() override { return keyState_; }

  // The tip line (1060) in "blue", "red" or "yellow" (any other: red).
  void ShowTip(const std::string& text, const std::string& colour) override;
  // A balloon on the tray icon; the body is cut to 255 bytes and the title
  // to 63, counted in the ANSI code page as the tray takes them.
  void ShowBalloon(const std::string& body, const std::string& title);
  // The pop-up of template 299 with `text`; CloseProgress ends it.
  void ShowProgress(const std::string& text) override;
  void CloseProgress() override;
  // The certificate panel: its rows written from KeyState, cleared, and the
  // seal row from the seals counted on the key.
  void FillCertificatePanel();
  void ClearCertificatePanel();
  void CountSeals();

  // The rest of the flows' face of the window.
  int MessageBox(const std::string& text, const std::string& caption, unsigned type) override;
  bool OpenUrl(const std::string& url) override;
  void BringToFront() override;
  // Reads the plugged key again at once (the refresh button waits 500 ms):
  // the flow that asks shows what the key holds right after.
  void RereadKey() override;
  std::string& ErrorText() override { return keys_.errorText; }
  // What the key operations (requests, installations) use of the window:
  // its error text, its SKF session, the hosted controls 1109 and 1094
  // (made when first asked for, so that start-up does not wait for them).
  MainWindowKeys& KeyOperations();
  // The seal component (control 1119); null when it cannot be had.
  platform::dispatch::Dispatch* SealComponent() { return sealComponent_.get(); }
  void StartTimer(int id, int periodMs) override { SetTimer(id, periodMs); }
  void StopTimer(int id) override { KillTimer(id); }

  // Tab codes 101, 102, 104, 105.
  void ShowPage(int tabCode) override;
  // Hides the certificate area and the other pages, shows that page.
  void ShowFlowPage(const std::string& className) override;
  // `hidePicture`: keep the picture panel hidden even without a certificate;
  // `showControls`: the visibility of the certificate controls when there is one.
  void SetCertificateArea(bool hidePicture, bool showControls);
  // A flow that owns the certificate area keeps tab 101 from showing it.
  void LockCertificateArea(bool locked) { certAreaLocked_ = locked; }
  bool CertificateAreaLocked() const { return certAreaLocked_; }
  int CurrentTab() const { return currentTab_; }

  // The child page of a class ("CEnvCheckPage", ...), null when absent.
  CChildPage* Page(const std::string& className);
  const std::vector<std::unique_ptr<CChildPage>>& Pages() const { return pages_; }
  const platform::ui::Menu& PopupMenu() const { return popupMenu_; }

  // The last job a web page handed over through the local web bridge.
  const BridgeRequest& GetBridgeRequest() const { return bridgeRequest_; }

  // Exit commands end the process through this; tests replace it.
  void SetExitHandler(void (*handler)(int code)) { exitHandler_ = handler; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id) override;
  void OnTimer(int id) override;
  void OnSysCommand(int command) override;
  intptr_t OnMessage(int msg, intptr_t wParam, intptr_t lParam) override;
  void OnClose() override;
  bool PreTranslateKey(int key) override;
  void OnLButtonDown(platform::ui::Point client) override;

 private:
  // Initialisation steps.
  void AddTrayIcon();
  void LoadPopupMenu();
  void ReadFixedConfiguration();
  void LoadButtonImages();
  void CreateChildPages();
  void HostSealComponent();
  void HostKeyControls();
  void ApplyLargeFontLayout();
  void CreateFontsAndLabels();
  void StartTimers();
  void StartWebBridge();
  void EvaluateNetworkFlag();
  void KillConflictingPrograms();
  void RegisterDeviceNotifications();
  void ShowVersion();

  // Window behaviour.
  void HoverFocus();
  void OpenPopupMenu();
  void OnTrayCallback(intptr_t mouseMessage);
  void ExitAssistant();
  void SetTabImages(int activeTab);
  void HideAllPages();
  void ShowChildPage(const std::string& className);
  void ShowCertificateControls(bool show);
  void RefreshCertificatePage();
  void OnRefresh();
  void OnPinPage(const std::string& className);
  void OnStatusText(const char* text);

  // Handlers whose work belongs to later parts of the assistant; each says
  // what it will do.
  // Device monitor (main_dlg_devices.cpp).
  void OnDeviceChanges();
  void OnDeviceChange(bool arrival, const std::string& interfaceName);
  void StopDeviceNotifications();
  void ShowArrival(int keyTypeCode);
  void ShowRemoval(int keyTypeCode);
  // Certificate panel (main_dlg_panel.cpp).
  void SetValue(int id, const std::string& text, platform::ui::Align align);
  void RepaintValue(int id);
  void CopyToClipboard(const std::string& text, const char* done);
  int CountKeySeals();                // the seals on the key (main_dlg_seals.cpp)
  void ShowSealRow();                 // tab 101's rule for the seal row
  void CheckKey(int keyTypeCode);     // device monitor: open a key of that type
  void StartUpdateCheck();            // update check thread
  bool UpdateCheckRunning() const;    // its running mark
  void RunStartupEnvironmentCheck();  // silent environment check and repair
  void PollRenewalPayment();          // renewal payment poll
  void StartPinRecovery();            // PIN recovery flow
  void StartRenewal();                // check-and-renew flow
  void PrepareAuthCodePage();         // download page's hint (main_dlg_issue.cpp)
  void PrepareIssuePage();            // issue page: a pending web page's job
  void CopyOwnerName();               // certificate panel copy buttons
  void CopySerialNumber();
  void OpenSealViewer();                // seal viewer (main_dlg_seals.cpp)
  // The environment page's face of the window (main_dlg_environment.cpp).
  EnvironmentHost& EnvironmentFace();
  intptr_t HandOver(const char* body);  // a job of the local web bridge (main_dlg_bridge.cpp)
  void OpenIssuePageForHandOver(bool systemIssue);

  ShellSystem& system_;
  KeyState keyState_;
  MainWindowKeys keys_;
  // The SKF control (1109) and the certificate control (1094), hosted for
  // the window's life; null when they cannot be had.
  std::unique_ptr<platform::dispatch::Dispatch> skfControl_;
  std::unique_ptr<platform::dispatch::Dispatch> certControl_;
  bool keyControlsHosted_ = false;
  // The PIN recovery's state lives as long as the pages that use it.
  UnlockState unlockState_;
  std::vector<std::unique_ptr<CChildPage>> pages_;
  std::unique_ptr<CUnlockFlow> unlockFlow_;
  // The renewal's state lives as long as the window; the flow and its key
  // face are made at the first press of 1110 or tick of the poll.
  RenewalState renewalState_;
  std::unique_ptr<CRenewalKeyOps> renewalKey_;
  std::unique_ptr<CRenewalFlow> renewalFlow_;
  platform::clock::TimePoint renewalEnded_{};
  CRenewalFlow& Renewal();
  // The certificate download and issue: the record of the keys that got a
  // certificate lives as long as the program runs.
  IssuedKeys issuedKeys_;
  std::unique_ptr<CIssueKeyOps> issueKey_;
  std::unique_ptr<CIssueFlow> issueFlow_;
  CIssueFlow& IssueFlow();
  IssueKey& IssueKeyOps();
  std::unique_ptr<CProgressPopup> progress_;
  platform::ui::Menu popupMenu_;
  platform::ui::FontSpec tipFont_;
  platform::ui::Color pageBrush_;
  bool certAreaLocked_ = false;
  bool hasSeals_ = false;
  int sealCount_ = 0;
  // The seal component, hosted as control 1119 for the window's life; null
  // when it cannot be had (no key then reports seals).
  std::unique_ptr<platform::dispatch::Dispatch> sealComponent_;
  struct DeviceChange {
    bool arrival;
    std::string interfaceName;
  };
  std::unique_ptr<platform::devices::DeviceMonitor> deviceMonitor_;
  std::mutex deviceMutex_;
  std::deque<DeviceChange> deviceEvents_;
  int currentTab_ = 0;
  // The window's data that step 19 writes into the status fields.
  std::string statusLeft_;
  std::string statusRight_;
  void (*exitHandler_)(int code) = nullptr;
  std::unique_ptr<EnvironmentHost> environmentFace_;
  // The PIN prompt of the keys' CSPs while the window lives.
  std::unique_ptr<CspPinPrompt> cspPin_;
  // The local web bridge: never stopped while the window lives.
  BridgeRequest bridgeRequest_;
  std::unique_ptr<BridgeHost> bridgeHost_;
  std::unique_ptr<CWebBridge> webBridge_;
};
