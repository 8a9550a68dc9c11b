/*
 * Runs the updater's progress window and the update behind it. OnInitDialog sets up the window,
 * creates the named event, starts the status timer and then the worker thread. The worker runs
 * RunUpdate and hands each status text to the window through pendingStatus_ under statusMutex_.
 * The UI thread shows the latest text on each timer tick. When the work ends, the worker posts
 * kMsgWorkDone, and the UI thread shows the last text, joins the worker and ends the application.
 * The images with ids 129 and 130 must be registered before the window opens; main does this
 * first.
 */
#include "updater/progress_dlg.h"

#include <cstdlib>

#include "platform/process.h"
#include "platform/ui/runtime.h"
#include "platform/ui/services.h"
#include "updater/update_worker.h"

using namespace platform::ui;

namespace {

constexpr int kPicture = 1000;
constexpr int kStatusLabel = 1001;
constexpr int kHiddenLabel = 1002;
constexpr int kSysCmdAbout = 16;
constexpr int kImgBackground = 129;
constexpr int kImgIcon = 130;
// Placed above kMsgUser so it cannot clash with the platform's own messages.
constexpr int kMsgWorkDone = kMsgUser + 1;
constexpr int kStatusTimer = 1;
// The label is refreshed every 40 ms, so texts that come faster are skipped and only the latest is
// shown.
constexpr int kStatusLookMs = 40;

constexpr Color kStatusColour = Rgb(0x00, 0x1C, 0x30);

class CHestorAboutDlg : public Window {
 public:
  CHestorAboutDlg() : Window("CAboutDlg") {}
  ~CHestorAboutDlg() override { Destroy(); }

 protected:
  bool OnInitDialog() override {
    SetItemImage(1, kImgIcon);
    CentreOnScreen();
    return true;
  }
};

}  // namespace

DialogTemplate ProgressTemplate() {
  DialogTemplate t;
  t.id = 102;
  t.size = {228, 102};
  t.style = kWindowPopup | kWindowVisible;
  t.controls = {
      {kPicture, ControlKind::Animation, "", {84, 14, 60, 40}, 0},
      {kStatusLabel, ControlKind::ColouredLabel, "", {8, 64, 212, 12}, 0},
      {kHiddenLabel, ControlKind::Label, "", {8, 84, 212, 10}, kStyleHidden},
  };
  return t;
}

DialogTemplate HestorAboutTemplate() {
  DialogTemplate t;
  t.id = 100;
  t.title = "关于 Hestorin";
  t.size = {170, 62};
  t.controls = {
      {1, ControlKind::Picture, "", {14, 14, 21, 20}, 0},
      {-1, ControlKind::Label, "Hestorin 1.0 版", {42, 14, 114, 8}, 0},
      {kIdOk, ControlKind::Button, "确定", {113, 41, 50, 14}, kStyleDefault},
  };
  return t;
}

void RegisterHestorImages() {
  ImageStore& images = Runtime::Current()->Images();
  // A 342×153 gradient with a one-pixel frame. The frame sits on half-pixel coordinates so the
  // line falls on pixel centres, and a 4-pixel band is drawn across the top.
  Drawing background(342, 153);
  background.GradientRect(0, 0, 342, 153, Rgb(0xF4, 0xF8, 0xFC), Rgb(0xDD, 0xE8, 0xF4), 0);
  background.FrameRect(0.5, 0.5, 341, 152, Rgb(0x9F, 0xB6, 0xCF), 1, 0);
  background.FillRect(0, 0, 342, 4, Rgb(0x1E, 0x6F, 0xD0));
  images.Add(kImgBackground, background);
  Drawing icon(32, 32);
  icon.Ellipse(2, 2, 28, 28, Rgb(0x1E, 0x6F, 0xD0));
  // The line runs through the three points (10,17), (15,22) and (23,11), 3 pixels wide.
  icon.Polyline({10, 17, 15, 22, 23, 11}, Rgb(255, 255, 255), 3);
  images.Add(kImgIcon, icon);
}

CProgressDlg::CProgressDlg(std::string installDir)
    : Window("CProgressDlg"), installDir_(std::move(installDir)) {}

CProgressDlg::~CProgressDlg() {
  // The join comes before Destroy so the worker has stopped using the window before it goes away.
  if (worker_.joinable()) worker_.join();
  Destroy();
}

int CProgressDlg::Run() {
  return DoModal(ProgressTemplate(), nullptr);
}

bool CProgressDlg::OnInitDialog() {
  // 1. About entry, icons, background.
  MenuItem separator;
  separator.separator = true;
  AppendSystemMenu(separator);
  MenuItem about;
  about.command = kSysCmdAbout;
  about.text = "关于 Hestorin(&A)...";
  AppendSystemMenu(about);
  SetIcon(kImgIcon);
  SetBackgroundImage(kImgBackground);
  SetItemColour(kStatusLabel, kStatusColour);
  SetItemAlign(kStatusLabel, Align::Centre);
  CentreOnScreen();
  // 2. The animated picture; without the file the window shows none.
  std::string gif = installDir_ + "/config/progress.gif";
  // The animation control takes the file path as its text.
  SetItemText(kPicture, gif);
  // 3-5.
  writeEvent_ = platform::instance::NamedEvent::Create("WriteEvent", true, true);
  SetStatus("正在启动证书服务助手，请稍候...");
  SetTimer(kStatusTimer, kStatusLookMs);
  // The worker starts last, after the label has its first text and the timer runs, so its status
  // texts always have a reader.
  worker_ = std::thread([this] { Work(); });
  return true;
}

void CProgressDlg::SetStatus(const std::string& text) {
  SetItemText(kStatusLabel, text);
}

void CProgressDlg::Work() {
  UpdateWork work;
  work.installDir = installDir_;
  // The worker sets the text and goes on; the window shows the latest one
  // at its next look (timer kStatusTimer), as a label shows its text at its
  // next repaint.
  work.status = [this](const std::string& text) {
    std::lock_guard<std::mutex> lock(statusMutex_);
    // Only the latest text is kept, and the worker never waits on the window.
    pendingStatus_ = text;
  };
  // The pause between two files; ORVA_HESTOR_PAUSE_MS changes it for tests
  // and measurements.
  if (const char* pause = std::getenv("ORVA_HESTOR_PAUSE_MS"); pause && *pause)
    work.pauseMs = std::atoi(pause);
  work.startAssistant = [this] {
    // A positive result from StartDetached counts as started.
    return platform::process::StartDetached(installDir_ + "/Brevik", {"-start"}) > 0;
  };
  RunUpdate(work);
  // Posted once RunUpdate returns, whether or not an update was applied.
  PostMessage(kMsgWorkDone);
}

intptr_t CProgressDlg::OnMessage(int msg, intptr_t, intptr_t) {
  if (msg == kMsgWorkDone) {
    ShowPendingStatus();  // the last text before the end
    // Joined here, on the UI thread, so the program does not end while the thread still runs.
    if (worker_.joinable()) worker_.join();
    TerminateApplication(0);
  }
  return 0;
}

void CProgressDlg::ShowPendingStatus() {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(statusMutex_);
    text = pendingStatus_;
  }
  // Setting the same text again is skipped, so unchanged ticks do not touch the label.
  if (!text.empty() && text != ItemText(kStatusLabel)) SetStatus(text);
}

void CProgressDlg::OnTimer(int id) {
  if (id == kStatusTimer) ShowPendingStatus();
}

void CProgressDlg::OnSysCommand(int command) {
  // The low four bits of a system command are masked off before comparing, as Windows system
  // commands carry them.
  if ((command & 0xFFF0) != kSysCmdAbout) return;
  CHestorAboutDlg about;
  about.DoModal(HestorAboutTemplate(), this);
}

// The window has no buttons: Enter and Escape do not end it.
bool CProgressDlg::PreTranslateKey(int key) {
  return key == kKeyReturn || key == kKeyEscape;
}
