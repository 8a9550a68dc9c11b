// What the main window lends its key operations (request making and
// installation): its error text, its own SKF session, the two hosted
// controls, the container the last RSA request made and its message boxes.
// CMainDlg owns one; tests fill one in.
#pragma once

#include <functional>
#include <string>

#include "assistant/keys/skf_key.h"
#include "platform/dispatch/dispatch.h"

// The PIN every key is issued with; the SKF sequences of request making and
// installation log in with it and never ask the holder.
inline constexpr const char* kDefaultUserPin = "774209";

struct MainWindowKeys {
  // The failure words the flows show.
  std::string errorText;
  // The name of the key container the newer enrollment path made, for the
  // installation that follows.
  std::string containerName;
  // The record of the last SKF request as lower-case hexadecimal.
  std::string requestHex;
  // The window's own SKF session (installation and the SKF request makers).
  CSkfKey skfKey;
  // The hosted controls: the SKF control (1109) and the certificate control
  // (1094); null when the window could not create them.
  platform::dispatch::Dispatch* skfControl = nullptr;
  platform::dispatch::Dispatch* certControl = nullptr;
  // A message box owned by the window; without one the text is only logged.
  std::function<int(const std::string& text, const std::string& caption, unsigned type)> messageBox;

  // Shows `text` with the window's title.
  void ShowMessage(const std::string& text);
};
