// FlowHost: the narrow face of the main window that the flows use. A flow
// receives it in its constructor and reaches the window only through it, so
// a flow never includes the window and tests run flows against a recording
// host.
#pragma once

#include <string>

#include "assistant/keys/key_state.h"

class FlowHost {
 public:
  virtual ~FlowHost() = default;

  // The status line in "blue" (success), "red" (failure) or "yellow"
  // (notice); any other colour word shows red.
  virtual void ShowTip(const std::string& text, const std::string& colour) = 0;
  // The waiting notice with `text`; CloseProgress ends it.
  virtual void ShowProgress(const std::string& text) = 0;
  virtual void CloseProgress() = 0;
  // A modal message box owned by the main window (platform::ui's kMb* type
  // bits); the id of the button that closed it.
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned type) = 0;
  // Opens a web address in the default browser.
  virtual bool OpenUrl(const std::string& url) = 0;
  // Shows a tab of the main window (101 the certificate page, 102, 104, 105).
  virtual void ShowPage(int tabCode) = 0;
  // Shows the child page of that class ("CUnlockPage", ...) in place of the
  // certificate area and of every other page.
  virtual void ShowFlowPage(const std::string& className) = 0;
  // Brings the main window to the front (restored when minimised).
  virtual void BringToFront() = 0;
  // Reads the plugged key again at once, as the refresh button does a moment
  // later: what the flow reads next is what the key holds now.
  virtual void RereadKey() = 0;
  // The main window's record of the present key.
  virtual KeyState& GetKeyState() = 0;
  // The main window's error text: what the key operations leave for the
  // flow to show.
  virtual std::string& ErrorText() = 0;
  // A main-window timer; its ticks reach the flow that started it.
  virtual void StartTimer(int id, int periodMs) = 0;
  virtual void StopTimer(int id) = 0;
};
