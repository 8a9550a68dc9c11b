// CMainDlg: the controls its key operations call (the SKF control 1109 and
// the certificate control 1094) and the window's part in those operations.
#include "assistant/keys/control_keys.h"
#include "assistant/shell/main_dlg.h"
#include "components/cert_control/contract.h"

namespace {

// The control of `classId`, from its registration or else from its library
// in the install folder.
std::unique_ptr<platform::dispatch::Dispatch> HostControl(const char* classId,
                                                          const char* library) {
  auto control = platform::dispatch::CreateInstance(classId);
  if (!control && platform::dispatch::LoadComponentLibrary(library))
    control = platform::dispatch::CreateInstance(classId);
  return control;
}

}  // namespace

MainWindowKeys& CMainDlg::KeyOperations() {
  if (!keyControlsHosted_) HostKeyControls();
  return keys_;
}

void CMainDlg::HostKeyControls() {
  keyControlsHosted_ = true;
  skfControl_ = HostControl(skfcontrol::kClassId, "ZereSkfDev.dll");
  certControl_ = HostControl(certcontrol::kClassId, "DErazOrud.dll");
  keys_.skfControl = skfControl_.get();
  keys_.certControl = certControl_.get();
  keys_.messageBox = [this](const std::string& text, const std::string& caption, unsigned type) {
    return MessageBox(text, caption, type);
  };
}
