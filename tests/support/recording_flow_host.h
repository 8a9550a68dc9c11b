// A FlowHost that records what a flow asked of the main window, for flow
// tests: every call in order as one line, the tips, boxes, addresses and
// timers apart, and scripted answers for the message boxes.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "assistant/flows/flow_host.h"

class RecordingFlowHost : public FlowHost {
 public:
  struct Tip {
    std::string text;
    std::string colour;
  };
  struct Box {
    std::string text;
    std::string caption;
    unsigned type;
  };

  void ShowTip(const std::string& text, const std::string& colour) override {
    tips.push_back({text, colour});
    Record("tip " + colour + " " + text);
  }
  void ShowProgress(const std::string& text) override {
    progress = text;
    progressShown = true;
    Record("progress " + text);
  }
  void CloseProgress() override {
    progressShown = false;
    Record("progress closed");
  }
  int MessageBox(const std::string& text, const std::string& caption, unsigned type) override {
    boxes.push_back({text, caption, type});
    Record("box " + text);
    if (boxAnswers.empty()) return defaultBoxAnswer;
    int answer = boxAnswers.front();
    boxAnswers.pop_front();
    return answer;
  }
  bool OpenUrl(const std::string& url) override {
    openedUrls.push_back(url);
    Record("open " + url);
    return openUrlResult;
  }
  void ShowPage(int tabCode) override {
    shownPages.push_back(tabCode);
    Record("page " + std::to_string(tabCode));
  }
  void ShowFlowPage(const std::string& className) override {
    shownFlowPages.push_back(className);
    Record("show " + className);
  }
  void BringToFront() override {
    ++broughtToFront;
    Record("front");
  }
  void RereadKey() override {
    ++rereads;
    Record("reread key");
  }
  KeyState& GetKeyState() override { return keyState; }
  std::string& ErrorText() override { return errorText; }
  void StartTimer(int id, int periodMs) override {
    timers[id] = periodMs;
    Record("timer " + std::to_string(id) + " " + std::to_string(periodMs));
  }
  void StopTimer(int id) override {
    timers.erase(id);
    Record("timer " + std::to_string(id) + " stopped");
  }

  // The last tip, empty when none was shown.
  Tip LastTip() const { return tips.empty() ? Tip{} : tips.back(); }

  std::vector<std::string> calls;
  std::vector<Tip> tips;
  std::vector<Box> boxes;
  std::deque<int> boxAnswers;  // answers for the next boxes, in order
  int defaultBoxAnswer = 1;    // IDOK once the scripted answers are spent
  std::vector<std::string> openedUrls;
  bool openUrlResult = true;
  std::string progress;
  bool progressShown = false;
  std::vector<int> shownPages;
  std::vector<std::string> shownFlowPages;
  int broughtToFront = 0;
  int rereads = 0;
  std::map<int, int> timers;  // running timers: id -> period
  KeyState keyState;
  std::string errorText;

 private:
  void Record(const std::string& line) { calls.push_back(line); }
};
