// The event loop on the virtual clock: timer order and periods, sends from
// other threads, and nested modal loops that keep timers and sends going.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/headless_backend.h"
#include "platform/ui/runtime.h"
#include "platform/ui/window.h"

using namespace platform::ui;

namespace {

// Records every timer and message it gets as "<window>:<what>".
class Recorder : public Window {
 public:
  Recorder(std::string name, std::vector<std::string>& log) : Window(std::move(name)), log_(log) {}
  ~Recorder() override { Destroy(); }
  std::vector<int> onceTimers;

 protected:
  void OnTimer(int id) override {
    if (std::find(onceTimers.begin(), onceTimers.end(), id) != onceTimers.end()) KillTimer(id);
    log_.push_back(ClassName() + ":t" + std::to_string(id) + "@" +
                   std::to_string(GetRuntime().Clock().NowMs()));
  }
  intptr_t OnMessage(int msg, intptr_t wParam, intptr_t) override {
    log_.push_back(ClassName() + ":m" + std::to_string(msg));
    return wParam * 2;
  }

 private:
  std::vector<std::string>& log_;
};

DialogTemplate Plain() {
  DialogTemplate t;
  t.size = {100, 50};
  return t;
}

class EventLoopTest : public ::testing::Test {
 protected:
  EventLoopTest()
      : runtime_(std::make_unique<HeadlessBackend>(), std::make_unique<VirtualClock>()) {}
  HeadlessBackend& Backend() { return static_cast<HeadlessBackend&>(runtime_.GetBackend()); }
  Runtime runtime_;
  std::vector<std::string> log_;
};

TEST_F(EventLoopTest, TimersFireInDueOrderWithTheirPeriods) {
  Recorder a("A", log_), b("B", log_);
  ASSERT_TRUE(a.Create(Plain()));
  ASSERT_TRUE(b.Create(Plain()));
  a.onceTimers = {2};
  a.SetTimer(1, 50);
  a.SetTimer(2, 100);  // once: the handler kills it
  b.SetTimer(7, 120);
  EXPECT_EQ(a.TimerPeriod(1), 50);
  runtime_.Loop().AdvanceBy(150);
  EXPECT_EQ(log_,
            (std::vector<std::string>{"A:t1@50", "A:t1@100", "A:t2@100", "B:t7@120", "A:t1@150"}));
  EXPECT_EQ(a.TimerPeriod(2), -1);
}

TEST_F(EventLoopTest, SettingATimerAgainRestartsItAndKillingStopsIt) {
  Recorder a("A", log_);
  ASSERT_TRUE(a.Create(Plain()));
  a.SetTimer(1, 100);
  runtime_.Loop().AdvanceBy(80);
  a.SetTimer(1, 100);  // due again at 180
  runtime_.Loop().AdvanceBy(90);
  EXPECT_TRUE(log_.empty());
  runtime_.Loop().AdvanceBy(10);
  EXPECT_EQ(log_, std::vector<std::string>{"A:t1@180"});
  a.KillTimer(1);
  runtime_.Loop().AdvanceBy(1000);
  EXPECT_EQ(log_.size(), 1u);
}

TEST_F(EventLoopTest, ALongTimerCostsNoWallTime) {
  Recorder a("A", log_);
  ASSERT_TRUE(a.Create(Plain()));
  a.SetTimer(1, 50);
  a.SetTimer(2, 30000);
  runtime_.Loop().AdvanceBy(30000);
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "A:t2@30000"), 1);
  EXPECT_EQ(log_.size(), 601u);
}

TEST_F(EventLoopTest, DestroyedWindowLosesItsTimersAndQueuedMessages) {
  auto a = std::make_unique<Recorder>("A", log_);
  ASSERT_TRUE(a->Create(Plain()));
  a->SetTimer(1, 10);
  a->PostMessage(kMsgUser + 1);
  a.reset();
  runtime_.Loop().AdvanceBy(100);
  EXPECT_TRUE(log_.empty());
}

// Runs `onMessage` for every message it gets.
class Hook : public Window {
 public:
  explicit Hook(std::function<void()> onMessage)
      : Window("Hook"), onMessage_(std::move(onMessage)) {}
  ~Hook() override { Destroy(); }

 protected:
  intptr_t OnMessage(int, intptr_t, intptr_t) override {
    onMessage_();
    return 0;
  }

 private:
  std::function<void()> onMessage_;
};

TEST_F(EventLoopTest, WindowDestroyedByAnEarlierMessageOfTheSameRoundGetsNoMore) {
  // Both messages are taken off the queue together; the first one's handler
  // deletes the second one's window, whose message must then be dropped.
  auto b = std::make_unique<Recorder>("B", log_);
  Hook a([&] { b.reset(); });
  ASSERT_TRUE(a.Create(Plain()));
  ASSERT_TRUE(b->Create(Plain()));
  a.PostMessage(kMsgUser + 1);
  b->PostMessage(kMsgUser + 2);
  runtime_.Loop().DispatchPending();
  EXPECT_EQ(b, nullptr);
  EXPECT_TRUE(log_.empty());
}

TEST_F(EventLoopTest, SendFromAnotherThreadWaitsUntilHandled) {
  Recorder a("A", log_);
  ASSERT_TRUE(a.Create(Plain()));
  std::atomic<intptr_t> answer{-1};
  std::thread sender([&] { answer = a.SendMessage(kMsgUser + 24, 21, 0); });
  // The sender is blocked until the UI thread dispatches.
  bool done = runtime_.Loop().RunUntil([&] { return answer.load() != -1; }, 5000);
  sender.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(answer.load(), 42);
  EXPECT_EQ(log_, std::vector<std::string>{"A:m1048"});
}

// A dialog that, once open, waits for a message sent from another thread.
class WaitingDialog : public Window {
 public:
  WaitingDialog() : Window("WaitingDialog") {}
  ~WaitingDialog() override { Destroy(); }

 protected:
  intptr_t OnMessage(int msg, intptr_t, intptr_t) override {
    if (msg == kMsgUser + 1) EndDialog(kIdOk);
    return 7;
  }
};

TEST_F(EventLoopTest, ModalLoopHandlesSendsFromOtherThreads) {
  WaitingDialog dlg;
  std::atomic<intptr_t> answer{-1};
  std::thread sender;
  Backend().User().OnDialog("WaitingDialog", [&](Window& w) {
    sender = std::thread([&answer, &w] { answer = w.SendMessage(kMsgUser + 1); });
    // Keep the modal loop from cancelling the dialog before the send lands.
    w.GetRuntime().Loop().RunUntil([&] { return answer.load() != -1 || !w.IsVisible(); }, 5000);
  });
  int code = dlg.DoModal(Plain());
  sender.join();
  EXPECT_EQ(code, kIdOk);
  EXPECT_EQ(answer.load(), 7);
}

}  // namespace
