// CCspPinDlg: the PIN a key's CSP asks for before it makes or uses a key
// pair (what a vendor's CSP shows as its own PIN dialog). The main window
// hands it to the CSP layer as its PIN prompt; the PIN typed is kept per
// provider until the key goes away, as the vendors' CSPs keep it, so that
// one download asks once.
#pragma once

#include <map>
#include <string>

#include "platform/ui/window.h"

class CCspPinDlg : public platform::ui::Window {
 public:
  explicit CCspPinDlg(std::string provider) : Window("CCspPinDlg"), provider_(std::move(provider)) {}
  ~CCspPinDlg() override { Destroy(); }

  // Modal; IDOK with the PIN in Pin(), IDCANCEL when the holder declined.
  int Run(platform::ui::Window* owner);
  const std::string& Pin() const { return pin_; }

  static constexpr int kPinEdit = 1001;
  static constexpr int kPrompt = 1002;

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id) override;

 private:
  std::string provider_;
  std::string pin_;
};

// The prompt the main window installs: the kept PIN of the provider, else
// the dialog. Forget() drops every kept PIN (a key went away).
class CspPinPrompt {
 public:
  explicit CspPinPrompt(platform::ui::Window& owner) : owner_(owner) {}
  bool Ask(const std::string& provider, std::string& pin);
  void Forget() { kept_.clear(); }

 private:
  platform::ui::Window& owner_;
  std::map<std::string, std::string> kept_;
};
