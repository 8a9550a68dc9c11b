// CEnvCheckPage (dialog template 371): the environment tab. Nine rows tell
// whether the computer is ready for the key and the certificate web pages,
// each with its "fine" or "needs repair" mark; the title line reports the
// re-check and the repair; buttons re-check (1087), repair (1088) and open
// the key's certificate containers (1162).
#pragma once

#include <string>

#include "assistant/environment/environment_host.h"
#include "assistant/environment/registry_catalogue.h"
#include "assistant/environment/repair_counters.h"
#include "assistant/flows/child_page.h"

class CEnvCheckPage : public CChildPage {
 public:
  explicit CEnvCheckPage(EnvironmentHost& host = EnvironmentHost::Machine());

  // Runs the whole check, fills the rows and returns the all-fine flag.
  bool RunEnvironmentCheck();
  // The repair's two steps over config\driver.xml and config\register.xml.
  void RepairDriverFiles();
  void RepairRegistryValues();
  // The silent check and repair of the main window's start-up timer: no
  // waiting pop-up, no result text, no re-check.
  void RunAutomaticRepair();

  // The buttons' actions.
  void OnRecheck();
  void OnRepair();
  void OnContainers();

  bool AllFine() const { return allFine_; }
  const RepairCounters& Counters() const { return counters_; }
  const RegistryProblems& Problems() const { return problems_; }
  long ComponentProblems() const { return componentProblems_; }

  // The catalogues, in the install folder's config folder (host paths).
  static std::string RegisterCataloguePath();
  static std::string DriverCataloguePath();

 protected:
  platform::ui::DialogTemplate PageTemplate() const override;
  bool OnInitDialog() override;
  void OnCommand(int id) override;
  void OnTimer(int id) override;

 private:
  void ApplyLargeFontLayout();
  void SetRow(int row, const std::string& finding, bool fine);
  void SetTitle(const std::string& text, platform::ui::Color colour);
  std::string NetworkText();

  EnvironmentHost& host_;
  bool allFine_ = true;
  RegistryProblems problems_;
  long componentProblems_ = 0;
  RepairCounters counters_;
};
