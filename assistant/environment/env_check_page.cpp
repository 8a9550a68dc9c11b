/*
 * Runs the environment tab: a check fills nine rows and sets allFine_, and the repair button reads
 * that flag to decide whether to repair at all. A repair runs the driver step, then the registry
 * step, both adding to counters_, then checks again and reports the counts in the title line. The
 * clock timer only rewrites the time row.
 */
#include "assistant/environment/env_check_page.h"

#include <cstdio>

#include "assistant/core/config.h"
#include "assistant/core/diag_log.h"
#include "assistant/core/platform_version.h"
#include "assistant/core/startup_values.h"
#include "assistant/environment/control_registration.h"
#include "assistant/environment/driver_catalogue.h"
#include "assistant/environment/env_check_ids.h"
#include "assistant/environment/env_check_images.h"
#include "assistant/environment/env_check_template.h"
#include "assistant/keys/container_list_dlg.h"
#include "platform/paths.h"
#include "platform/registry/registry.h"
#include "platform/registry/system_facts.h"
#include "platform/registry/system_version.h"
#include "platform/ui/runtime.h"

using namespace envids;
namespace reg = platform::registry;

namespace {

// Longest system text a row takes, in bytes with its terminating zero.
constexpr size_t kMaxSystemText = 128;

// A registry text of the local machine, cut to the row's buffer without
// splitting a character; empty when it cannot be read.
std::string MachineText(const char* key, const char* name) {
  reg::Value v;
  if (reg::GetValue(reg::Root::kLocalMachine, key, name, v) != reg::kOk ||
      v.type() != reg::ValueType::kString)
    return {};
  std::string text = v.text();
  // Example: a 200-byte text keeps at most 127 bytes; when byte 127 is a UTF-8 continuation byte,
  // the cut moves back to that character's lead byte so the character is dropped whole.
  if (text.size() > kMaxSystemText - 1) {
    size_t cut = kMaxSystemText - 1;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

// Output past 255 bytes is truncated by snprintf.
std::string Format(const char* pattern, long n) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, n);
  return text;
}

}  // namespace

// host_ is a reference, so the host must outlive the page; Machine() returns a static instance.
CEnvCheckPage::CEnvCheckPage(EnvironmentHost& host)
    : CChildPage("CEnvCheckPage", kTemplateId), host_(host) {}

platform::ui::DialogTemplate CEnvCheckPage::PageTemplate() const {
  return EnvCheckTemplate();
}

std::string CEnvCheckPage::RegisterCataloguePath() {
  return platform::paths::Join(InstallDir(), "config/register.xml");
}

std::string CEnvCheckPage::DriverCataloguePath() {
  return platform::paths::Join(InstallDir(), "config/driver.xml");
}

bool CEnvCheckPage::OnInitDialog() {
  // A page wider than 747 pixels is set to 747 x 344 and its controls moved to the large-font
  // rectangles.
  if (Bounds().width > kLargeWidth) ApplyLargeFontLayout();
  SetTitle(kTitleStart, kOrange);
  RegisterEnvironmentImages(GetRuntime().Images());
  SetItemImage(kRecheck, kImgRecheckButton);
  SetItemImage(kRepair, kImgRepairButton);
  SetItemImage(kContainers, kImgContainersButton);
  for (int id : {kRecheck, kRepair, kContainers}) SetItemHandCursor(id, true);
  for (int row : kRows) SetItemColour(row, platform::ui::Rgb(0x37, 0x37, 0x37));
  // One check runs before the timer starts; the timer then only refreshes the time row.
  RunEnvironmentCheck();
  SetTimer(kTimerClock, kClockPeriodMs);
  return true;
}

void CEnvCheckPage::ApplyLargeFontLayout() {
  platform::ui::Rect b = Bounds();
  Move({b.x, b.y, kLargeWidth, kLargeHeight});
  for (const auto& [id, rect] : EnvCheckLargeFontLayout()) MoveItem(id, rect);
}

void CEnvCheckPage::SetTitle(const std::string& text, platform::ui::Color colour) {
  SetItemText(kTitle, text);
  SetItemColour(kTitle, colour);
  // Hidden and shown again so that it repaints over the page.
  ShowItem(kTitle, false);
  ShowItem(kTitle, true);
}

// The row's index in kRows picks its caption and bullet: kRowTime, index 2, gets "本地时间：" and
// bullet 1073. An id not in kRows changes nothing.
void CEnvCheckPage::SetRow(int row, const std::string& finding, bool fine) {
  for (size_t i = 0; i < std::size(kRows); ++i) {
    if (kRows[i] != row) continue;
    SetItemText(row, std::string(kCaptions[i]) + finding);
    SetItemImage(kBullets[i], fine ? kImgFine : kImgProblem);
  }
}

// Not connected stays offline even when viaProxy is set.
std::string CEnvCheckPage::NetworkText() {
  platform::net::ConnectedState state = host_.ConnectedState();
  // A later flag overrides an earlier one.
  std::string text = kOffline;
  if (state.connected) text = "在线";
  if (state.connected && state.viaProxy) text = "在线(代理)";
  return text;
}

// Every run starts allFine_ at true and rewrites every row; the system, browser, time, provider
// and login rows are always marked fine.
bool CEnvCheckPage::RunEnvironmentCheck() {
  // 1. System information.
  allFine_ = true;
  host_.FillSystemFacts();
  EnvironmentFacts facts = host_.Facts();
  std::string system = MachineText(reg::kWindowsVersionKey, "ProductName");
  if (facts.wow64Process) system += kWow64Suffix;
  // The parsed CurrentVersion goes to SetPlatformVersion; the row shows ProductName.
  SetPlatformVersion(ParsePlatformVersion(MachineText(reg::kWindowsVersionKey, "CurrentVersion")));
  std::string browser = MachineText(reg::kBrowserKey, "svcVersion");
  std::string network = NetworkText();
  // 2. The rows of facts.
  SetRow(kRowSystem, system, true);
  SetRow(kRowBrowser, browser, true);
  SetRow(kRowTime, host_.LocalTime(), true);
  SetRow(kRowNetwork, network, network != kOffline);
  // 3. Browser settings.
  problems_ = CheckRegistryValues(RegisterCataloguePath(), facts);
  // Example: sites 2 and controls 1 give the combined text with 3; sites 2 alone gives the sites
  // text with 2.
  long settings = problems_.sites + problems_.controls;
  std::string settingsText = kFine;
  if (problems_.sites && problems_.controls)
    settingsText = Format(kBothProblem, settings);
  else if (problems_.sites)
    settingsText = Format(kSitesProblem, problems_.sites);
  else if (problems_.controls)
    settingsText = Format(kControlsProblem, problems_.controls);
  if (settings) allFine_ = false;
  SetRow(kRowSettings, settingsText, settings == 0);
  // 4. Key drivers.
  long damaged = CheckDriverFiles(DriverCataloguePath(), facts, InstallDir());
  if (damaged) allFine_ = false;
  SetRow(kRowDrivers, damaged ? Format(kDriversProblem, damaged) : std::string(kFine),
         damaged == 0);
  // 5. Key provider and login: no check is made.
  SetRow(kRowProvider, kFine, true);
  SetRow(kRowLogin, kFine, true);
  // 6. Certificate components: the registry's and the two programs.
  componentProblems_ = problems_.components;
  // Starts from the catalogue's component count; the service adds one when not running, the agent
  // one only when its file is in the install folder and its process is not running. Example: 1
  // registry problem and a stopped service give 2.
  if (!host_.IsProcessRunning(ServiceProgramName())) ++componentProblems_;
  if (AgentFileFound(InstallDir()) && !host_.IsProcessRunning(kAgentProgram)) ++componentProblems_;
  if (componentProblems_) allFine_ = false;
  SetRow(kRowComponents,
         componentProblems_ ? Format(kComponentsProblem, componentProblems_) : std::string(kFine),
         componentProblems_ == 0);
  // 7.
  for (int row : kRows) Invalidate(row);
  LogValue(std::string("environment check: ") + (allFine_ ? "fine" : "needs repair"));
  return allFine_;
}

void CEnvCheckPage::RepairDriverFiles() {
  ::RepairDriverFiles(DriverCataloguePath(), host_, counters_);
}

// Only the catalogue repair is shown counting into counters_.
void CEnvCheckPage::RepairRegistryValues() {
  ::RepairRegistryValues(RegisterCataloguePath(), host_.Facts(), counters_);
  RegisterSelfRegisteringControls(RegisterCataloguePath());
  RepairControlHostManifest();
}

// Repairs only when the check fails, with no check afterwards, so rows and allFine_ keep the state
// found before the repair.
void CEnvCheckPage::RunAutomaticRepair() {
  if (RunEnvironmentCheck()) return;
  RepairDriverFiles();
  RepairRegistryValues();
}

void CEnvCheckPage::OnRecheck() {
  if (RunEnvironmentCheck())
    SetTitle(kRecheckFine, kGreen);
  else
    SetTitle(kRecheckProblem, kRed);
}

void CEnvCheckPage::OnRepair() {
  // Counters start at zero for each press; allFine_ comes from the last check.
  counters_.Reset();
  if (allFine_) {
    SetTitle(kRepairNotNeeded, kGreen);
    return;
  }
  host_.ShowProgress(kRepairWaiting);
  RepairDriverFiles();
  RepairRegistryValues();
  // Refreshes the rows after the repair; the title comes from the counters, not from this result.
  RunEnvironmentCheck();
  std::string text;
  platform::ui::Color colour;
  // No attempts at all also land here. Example: 3 attempts and 2 successes give the partial text
  // with 1 failed.
  if (counters_.successes < 1) {
    text = kRepairFailed;
    colour = kRed;
  } else if (counters_.successes == counters_.attempts) {
    text = kRepairAll;
    colour = kGreen;
    // Set true when every counted repair succeeded, even if the check just made found problems.
    allFine_ = true;
  } else {
    text = Format(kRepairPartial, counters_.attempts - counters_.successes);
    colour = kOrange;
  }
  LogValue("environment repair: " + std::to_string(counters_.successes) + " of " +
           std::to_string(counters_.attempts));
  // The pop-up is closed before the result is shown.
  host_.CloseProgress();
  SetTitle(text, colour);
}

void CEnvCheckPage::OnContainers() {
  CContainerListDlg dlg;
  dlg.DoModal(this);
}

void CEnvCheckPage::OnCommand(int id) {
  switch (id) {
    case kRecheck:
      OnRecheck();
      break;
    case kRepair:
      OnRepair();
      break;
    case kContainers:
      OnContainers();
      break;
    default:
      // Ids other than the three buttons go to the base page.
      CChildPage::OnCommand(id);
      break;
  }
}

void CEnvCheckPage::OnTimer(int id) {
  // Other timer ids are ignored.
  if (id == kTimerClock) SetRow(kRowTime, host_.LocalTime(), true);
}
