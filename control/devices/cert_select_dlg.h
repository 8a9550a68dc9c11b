// CCertSelectDlg: the holder chooses a certificate of the user's "MY" store
// for "CSP" (template 102). It lists the certificates that fit the use
// (signing: digital signature in the key usage; encryption: data
// encipherment; without the extension any) and have a key container,
// shows one in the system's viewer, and gives the chosen certificate with
// its container and provider.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/cms/cms_engine.h"
#include "platform/ui/backend.h"
#include "platform/ui/window.h"

namespace qelmor {

class CCertSelectDlg : public platform::ui::Window {
 public:
  static constexpr int kTemplateId = 102;
  static constexpr int kList = 1001;
  static constexpr int kView = 1002;

  // kind: 2 signing, anything else encryption.
  explicit CCertSelectDlg(int kind);
  ~CCertSelectDlg() override;

  static platform::ui::DialogTemplate Template();
  // The choice once DoModal ended with OK.
  const cms::CspChoice& Choice() const { return choice_; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id) override;
  void OnListDoubleClick(int id, int row) override;

 private:
  struct Row {
    std::vector<uint8_t> certificate;
    std::string container;
    std::string provider;
  };
  void ViewSelected();

  int kind_;
  std::vector<Row> rows_;
  cms::CspChoice choice_;
};

// The certificate choice of "CSP": the certificates of the plugged keys'
// providers brought into "MY", then CCertSelectDlg, modal. False when the
// holder cancels or no window can be shown.
bool ChooseCspCertificate(int kind, cms::CspChoice& choice);

// How a process without a window runtime of its own makes one the first
// time the dialog is needed (the host program gives its toolkit's backend);
// null or a maker that gives none: the choice is cancelled.
using DialogBackendMaker = std::function<std::unique_ptr<platform::ui::Backend>()>;
void SetDialogBackendMaker(DialogBackendMaker maker);

}  // namespace qelmor
