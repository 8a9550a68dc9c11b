// CProgressDlg: the updater's small progress window (template 102) with its
// animated picture and status line; it runs the update on a worker thread
// and ends the program when the work is done.
#pragma once

#include <mutex>
#include <string>
#include <thread>

#include "platform/instance/named_event.h"
#include "platform/ui/window.h"

class CProgressDlg : public platform::ui::Window {
 public:
  explicit CProgressDlg(std::string installDir);
  ~CProgressDlg() override;
  // Runs the window modally; the program ends from within (exit code 0).
  int Run();

 protected:
  bool OnInitDialog() override;
  void OnSysCommand(int command) override;
  intptr_t OnMessage(int msg, intptr_t wParam, intptr_t lParam) override;
  void OnTimer(int id) override;
  bool PreTranslateKey(int key) override;

 private:
  void Work();
  void SetStatus(const std::string& text);
  void ShowPendingStatus();

  std::string installDir_;
  platform::instance::NamedEvent writeEvent_;
  std::thread worker_;
  std::mutex statusMutex_;
  std::string pendingStatus_;
};

platform::ui::DialogTemplate ProgressTemplate();
platform::ui::DialogTemplate HestorAboutTemplate();
void RegisterHestorImages();
