// Scripted runs: the step language, and a run against a small window on the
// headless backend and the virtual clock.
#include "platform/ui/script_runner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "platform/files.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/runtime.h"
#include "platform/ui/script_hooks.h"
#include "platform/ui/services.h"

using namespace platform::ui;

namespace {

// Each case gives a script, whether ParseScript accepts it and the exact error it leaves, which
// stays empty on success. A refused script names its one-based line and how many words follow the
// step's name: in "exit\nclick CMainDlg" the second line fails because click takes a window and a
// control, two words, and got one.
TEST(ParseScript, ReadsStepsAndRefusesWhatItDoesNotKnow) {
  struct Case {
    const char* text;
    bool ok;
    const char* error;
  } cases[] = {
      {"# a comment\n\nwait-window CMainDlg 500\nclick CMainDlg 1083 # press it\nexit", true, ""},
      {"type CPinCheckPage 1044 \"two words\"", true, ""},
      {"fly-to CMainDlg", false, "line 1: unknown step \"fly-to\""},
      {"exit\nclick CMainDlg", false, "line 2: \"click\" takes 2 to 2 words"},
      {"type A 1 \"open", false, "line 1: a quote is not closed"},
      {"sleep 1 2", false, "line 1: \"sleep\" takes 1 to 1 words"},
      {"select CSealViewerDlg 1162", false, "line 1: \"select\" takes 3 to 3 words"},
  };
  // steps and error are declared inside the loop, so each case starts from an empty error and a
  // passing case really leaves it empty.
  for (const Case& c : cases) {
    std::vector<ScriptStep> steps;
    std::string error;
    EXPECT_EQ(ParseScript(c.text, steps, error), c.ok) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(ParseScript("type W 7 \"a b\"\nexit 4", steps, error));
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].words, (std::vector<std::string>{"type", "W", "7", "a b"}));
  EXPECT_EQ(steps[1].line, 2);
}

// A window whose button copies the edit into a label and asks a question.
class Form : public Window {
 public:
  Form() : Window("Form") {}
  ~Form() override { Destroy(); }
  // Stays -1 until button 3 is pressed, then holds the message box's answer.
  int answer = -1;

  // An edit (1), a label (2), a button (3) and a password edit (4), shown.
  bool Open() {
    DialogTemplate t;
    t.title = "Form";
    t.controls = {{1, ControlKind::Edit, "", {0, 0, 50, 10}, 0},
                  {2, ControlKind::Label, "", {0, 20, 50, 10}, 0},
                  {3, ControlKind::Button, "Go", {0, 40, 50, 10}, 0},
                  {4, ControlKind::Edit, "", {0, 60, 50, 10}, kStylePassword}};
    // If Create fails, nothing is shown and Open reports false.
    if (!Create(t)) return false;
    Show(ShowCommand::Show);
    return true;
  }

 protected:
  // Only button 3 does anything: the label gets "hello " plus the edit's text, then a yes/no box
  // opens and its answer lands in answer.
  void OnCommand(int id) override {
    if (id != 3) return;
    SetItemText(2, "hello " + ItemText(1));
    answer = MessageBox(this, "sure?", "Form", kMbYesNo);
  }
};

TEST(ScriptRunner, DrivesAWindowAndEndsWithTheScriptsCode) {
  Runtime runtime(std::make_unique<HeadlessBackend>(), std::make_unique<VirtualClock>());
  Form form;
  ASSERT_TRUE(form.Open());
  int code = -1;
  // The runner hands its end code to this callback; code stays -1 until the run ends, so -1 means
  // the run is still going.
  ScriptRunner runner([&](int c) { code = c; });
  std::vector<ScriptStep> steps;
  std::string error;
  // answer-box comes before click because the box opens inside the click's own OnCommand; the
  // answer has to be waiting before that box appears.
  ASSERT_TRUE(ParseScript("wait-window Form\n"
                          "type Form 1 world\n"
                          "answer-box no\n"
                          "click Form 3\n"
                          "wait-text Form 2 \"hello world\" 1000\n"
                          "exit 5\n",
                          steps, error));
  ASSERT_TRUE(runner.Start(std::move(steps)));
  // On the virtual clock, AdvanceBy runs every timer that falls due within 1000 ms with no real
  // waiting. That covers every step, including wait-text's 1000 ms limit.
  runtime.Loop().AdvanceBy(1000);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(form.answer, kIdNo);
  EXPECT_EQ(ShownMessageBoxes().back().text, "sure?");

  int failed = -1;
  ScriptRunner second([&](int c) { failed = c; });
  // "nobody" never shows in label 2, so after its 200 ms the wait fails and the run ends with 3,
  // not with exit's code.
  ASSERT_TRUE(ParseScript("wait-text Form 2 nobody 200\nexit\n", steps, error));
  ASSERT_TRUE(second.Start(std::move(steps)));
  runtime.Loop().AdvanceBy(1000);
  EXPECT_EQ(failed, 3);
}

// A run driven alongside by another program waits for its signal file, and
// fails with the run's code 3 when it never comes.
TEST(ScriptRunner, WaitFileWaitsForTheDriversSignal) {
  Runtime runtime(std::make_unique<HeadlessBackend>(), std::make_unique<VirtualClock>());
  // The process id keeps this path apart from other test processes. Removing the file first means
  // a leftover copy cannot end the wait at once.
  std::string signal = ::testing::TempDir() + "/script-signal-" + std::to_string(::getpid());
  std::remove(signal.c_str());
  int code = -1;
  ScriptRunner runner([&](int c) { code = c; });
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(ParseScript("wait-file \"" + signal + "\" 5000\nexit 7\n", steps, error)) << error;
  ASSERT_TRUE(runner.Start(std::move(steps)));
  runtime.Loop().AdvanceBy(1000);
  // At 1000 ms of the 5000 ms limit the file is still absent, so the run is still waiting.
  EXPECT_EQ(code, -1) << "the run went on before the file came";
  // Once the file exists, the wait notices it within 100 virtual milliseconds and exit 7 runs.
  ASSERT_TRUE(platform::files::ReplaceFile(signal, "done"));
  runtime.Loop().AdvanceBy(100);
  EXPECT_EQ(code, 7);

  int failed = -1;
  std::remove(signal.c_str());
  ScriptRunner second([&](int c) { failed = c; });
  // With the file removed and a 200 ms limit, the wait runs out well inside the 1000 ms advanced,
  // and the run fails with 3.
  ASSERT_TRUE(ParseScript("wait-file \"" + signal + "\" 200\nexit\n", steps, error));
  ASSERT_TRUE(second.Start(std::move(steps)));
  runtime.Loop().AdvanceBy(1000);
  EXPECT_EQ(failed, 3);
}

TEST(ScriptRunner, SelectChoosesAnItemOfAComboBoxAsTheUserDoes) {
  Runtime runtime(std::make_unique<HeadlessBackend>(), std::make_unique<VirtualClock>());
  Window form("Lists");
  DialogTemplate t;
  t.title = "Lists";
  t.controls = {{4, ControlKind::ComboBox, "", {0, 0, 50, 10}, 0}};
  ASSERT_TRUE(form.Create(t));
  form.Show(ShowCommand::Show);
  form.AddComboItem(4, "甲");
  form.AddComboItem(4, "乙");
  int code = -1;
  ScriptRunner runner([&](int c) { code = c; });
  std::vector<ScriptStep> steps;
  std::string error;
  // Index 1 picks the second of the two items. wait-text then sees the combo's text become that
  // item's text.
  ASSERT_TRUE(ParseScript("select Lists 4 1\nwait-text Lists 4 乙 100\nexit 0\n", steps, error));
  ASSERT_TRUE(runner.Start(std::move(steps)));
  runtime.Loop().AdvanceBy(500);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(form.ComboSelection(4), 1);

  // An item the list does not have fails the run once the wait is over.
  int failed = -1;
  ScriptRunner second([&](int c) { failed = c; });
  ASSERT_TRUE(ParseScript("select Lists 4 2\nexit\n", steps, error));
  ASSERT_TRUE(second.Start(std::move(steps)));
  // The failure comes only once select's own wait is over, so the clock goes well past the 500 ms
  // used for the passing run.
  runtime.Loop().AdvanceBy(11000);
  EXPECT_EQ(failed, 3);

  // A list view's row is selected the same way.
  Window table("Table");
  // The template is reused; replacing its controls gives a window holding only list view 5.
  t.title = "Table";
  t.controls = {{5, ControlKind::ListView, "", {0, 0, 50, 30}, 0}};
  ASSERT_TRUE(table.Create(t));
  table.Show(ShowCommand::Show);
  table.InsertListColumn(5, "名称", 80);
  table.InsertListRow(5, {"甲"});
  table.InsertListRow(5, {"乙"});
  int listed = -1;
  ScriptRunner third([&](int c) { listed = c; });
  // On a list view, select's number is a row index, so 1 picks the second row.
  ASSERT_TRUE(ParseScript("select Table 5 1\nexit 0\n", steps, error));
  ASSERT_TRUE(third.Start(std::move(steps)));
  runtime.Loop().AdvanceBy(500);
  EXPECT_EQ(listed, 0);
  EXPECT_EQ(table.ListSelection(5), 1);
  table.Destroy();
  form.Destroy();
}

// A toolkit that handles events while it paints (as Qt does when a picture
// is taken) fires the runner's poll timer inside a step; the step must still
// run once and the next one must not be skipped.
class PaintingPumpsEvents : public HeadlessBackend {
 public:
  // The nested AdvanceBy runs the loop's due timers, the runner's poll among them, while the
  // screenshot step is still under way.
  void PaintNow(Window& window) override {
    HeadlessBackend::PaintNow(window);
    window.GetRuntime().Loop().AdvanceBy(100);
  }
};

TEST(ScriptRunner, AStepThatPumpsEventsRunsOnceAndTheNextStillComes) {
  Runtime runtime(std::make_unique<PaintingPumpsEvents>(), std::make_unique<VirtualClock>());
  Form form;
  ASSERT_TRUE(form.Open());
  std::string shot = ::testing::TempDir() + "pumping-shot.png";
  int code = -1;
  ScriptRunner runner([&](int c) { code = c; });
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(ParseScript("type Form 1 world\n"
                          "screenshot " + shot + " Form\n"
                          "answer-box yes\n"
                          "click Form 3\n"
                          "wait-text Form 2 \"hello world\" 1000\n"
                          "exit 7\n",
                          steps, error));
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(runner.Start(std::move(steps)));
  runtime.Loop().AdvanceBy(2000);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 7) << out;
  // A Yes answer proves the answer-box step after the screenshot still ran.
  EXPECT_EQ(form.answer, kIdYes) << out;
  // The screenshot's transcript line appears exactly once: a second search starting after the
  // first match finds nothing.
  size_t first = out.find("script 2: screenshot");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find("script 2: screenshot", first + 1), std::string::npos) << out;
  form.Destroy();
}

TEST(ScriptRunner, APasswordFieldsTextNeverReachesTheTranscript) {
  Runtime runtime(std::make_unique<HeadlessBackend>(), std::make_unique<VirtualClock>());
  Form form;
  ASSERT_TRUE(form.Open());
  int code = -1;
  ScriptRunner runner([&](int c) { code = c; });
  std::vector<ScriptStep> steps;
  std::string error;
  // Typed, awaited and seen on a failing wait: the PIN goes out as stars
  // every time; a plain edit's text goes out as typed.
  ASSERT_TRUE(ParseScript("type Form 1 world\n"
                          "type Form 4 s3cret9\n"
                          "wait-text Form 4 s3cret 200\n"
                          "wait-text Form 4 nobody 200\n"
                          "exit\n",
                          steps, error));
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(runner.Start(std::move(steps)));
  runtime.Loop().AdvanceBy(2000);
  std::string out = ::testing::internal::GetCapturedStdout();
  // The failing wait-text ends the run with 3; exit is never reached.
  EXPECT_EQ(code, 3) << out;
  // The field itself holds the real text; only the transcript hides it.
  EXPECT_EQ(form.ItemText(4), "s3cret9");
  EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
  EXPECT_NE(out.find("script 1: type Form 1 world: ok"), std::string::npos) << out;
  // Stars match the length: "s3cret9" has seven characters and prints as seven stars, and the
  // awaited "s3cret" prints as six.
  EXPECT_NE(out.find("script 2: type Form 4 *******: ok"), std::string::npos) << out;
  EXPECT_NE(out.find("script 3: wait-text Form 4 ****** 200: ok"), std::string::npos) << out;
  // A failed wait reports the field's current text, masked: seven stars for "s3cret9", not six for
  // the awaited "nobody".
  EXPECT_NE(out.find("the text did not come: \"*******\""), std::string::npos) << out;
  form.Destroy();
}

}  // namespace
