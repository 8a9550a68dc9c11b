// CSmsVerifyPage (dialog 329): the holder completes the mobile number
// reserved with the certificate, asks for an SMS code, types it and, once
// the service accepts it, goes on to the unlock page without an unlock code.
#pragma once

#include <string>

#include "assistant/flows/child_page.h"
#include "assistant/flows/flow_host.h"
#include "assistant/flows/unlock/unlock_state.h"

class CUnlockPage;

class CSmsVerifyPage : public CChildPage {
 public:
  CSmsVerifyPage(FlowHost& host, UnlockState& state, CUnlockPage& unlockPage);
  ~CSmsVerifyPage() override { Destroy(); }

  // The page as the recovery opens it: the SMS code edit and the message
  // line empty, `phonePrefix` in the number edit and the focus on it. A
  // countdown still running goes on.
  void PrepareForPhone(const std::string& phonePrefix);

  // "获取短信验证码", "确定", "更换手机号".
  void SendSmsCode();
  void ConfirmSmsCode();
  void ChangePhone();

  // Seconds left of the countdown; 0 when none runs.
  int SecondsLeft() const { return countdownRunning_ ? seconds_ : 0; }

 protected:
  platform::ui::DialogTemplate PageTemplate() const override;
  bool OnInitDialog() override;
  void OnCommand(int id) override;
  void OnTimer(int id) override;

 private:
  // /unlockApi/checkPhone.xml: 0 (an SMS is on its way), 901, 902, 903, 904,
  // -8089 or the answer's code.
  int CheckPhone(const std::string& phone);
  // /unlockApi/verify.xml: 0, -8089 or the answer's code.
  int VerifySmsCode(const std::string& phoneCode);
  void StartCountdown();
  void ShowMessage(const std::string& text, bool orange = false);

  FlowHost& host_;
  UnlockState& state_;
  CUnlockPage& unlockPage_;
  // The countdown starts at 60 with the page; a request while it runs does
  // not set it back, one after it ran out starts it afresh.
  int seconds_;
  bool countdownRunning_ = false;
};
