/*
 * Parses a step file into word lists, checked against a table of word counts for each verb. The
 * steps then run from the polling timer of the runner's own popup window. Each tick runs the
 * current step once. RunStep reports done or not yet, and a step that is not yet done is retried
 * on later ticks until its limit passes, counted from the step's first tick. Outcomes are printed
 * to standard output with password text masked, and Finish stops the timer and hands the exit code
 * to the callback.
 */
#include "platform/ui/script_runner.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/ui/runtime.h"
#include "platform/ui/script_hooks.h"
#include "platform/ui/window_dump.h"

namespace platform::ui {
namespace {

constexpr int kPollTimer = 1;
constexpr int kPollMs = 20;
// This is the default MS of the waits, and also the fixed grace period for a control that is not
// yet usable or a select index not yet present.
constexpr int64_t kDefaultWaitMs = 10000;

// Words each step takes: at least, at most.
const std::map<std::string, std::pair<size_t, size_t>> kSteps = {
    {"wait-window", {1, 2}}, {"wait-text", {3, 4}}, {"wait-balloon", {1, 2}},
    {"wait-file", {1, 2}},
    {"click", {2, 2}},       {"type", {3, 3}},      {"answer-box", {1, 1}},
    {"select", {3, 3}},
    {"screenshot", {1, 2}},  {"sleep", {1, 1}},     {"exit", {0, 1}},
};

// Blanks (space, tab, carriage return) separate words, a double-quoted run becomes one word
// without its quotes, and a '#' at the start of a word drops the rest of the line. So click "Main
// window" 12 # go gives click, Main window, 12. Returns false only for an opening quote with no
// closing quote.
bool SplitWords(const std::string& line, std::vector<std::string>& words) {
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    std::string word;
    if (line[i] == '"') {
      size_t close = line.find('"', i + 1);
      if (close == std::string::npos) return false;
      // Two adjacent quotes give an empty word, which is still pushed.
      word = line.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
        word.push_back(line[i++]);
    }
    words.push_back(word);
  }
  return true;
}

// True only for a non-empty text that strtol reads to its end in base 10. out is written even on
// failure: "12x" sets 12 and returns false.
bool Number(const std::string& text, long& out) {
  char* end = nullptr;
  out = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && end && *end == '\0';
}

// Rebuilds the step as one printable line, putting quotes back around words that contain a space.
std::string Joined(const ScriptStep& step) {
  std::string s;
  for (const std::string& w : step.words) {
    if (!s.empty()) s += ' ';
    s += w.find(' ') == std::string::npos ? w : "\"" + w + "\"";
  }
  return s;
}

}  // namespace

// Splits on '\n' and stores 1-based line numbers in each step; blank and comment-only lines are
// skipped but still counted. The loop runs while at <= size so that a last line without a newline
// is read; a text ending in '\n' yields one more empty line, which is skipped.
bool ParseScript(const std::string& text, std::vector<ScriptStep>& steps, std::string& error) {
  steps.clear();
  size_t at = 0;
  int number = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    ScriptStep step;
    step.line = number;
    if (!SplitWords(line, step.words)) {
      error = "line " + std::to_string(number) + ": a quote is not closed";
      return false;
    }
    if (step.words.empty()) continue;
    auto known = kSteps.find(step.words[0]);
    if (known == kSteps.end()) {
      error = "line " + std::to_string(number) + ": unknown step \"" + step.words[0] + "\"";
      return false;
    }
    // words[0] is the verb, so `type Main 3 hi` has 3 arguments, inside the allowed {3,3}.
    size_t args = step.words.size() - 1;
    if (args < known->second.first || args > known->second.second) {
      error = "line " + std::to_string(number) + ": \"" + step.words[0] + "\" takes " +
              std::to_string(known->second.first) + " to " +
              std::to_string(known->second.second) + " words";
      return false;
    }
    steps.push_back(std::move(step));
  }
  return true;
}

ScriptRunner::ScriptRunner(std::function<void(int)> exit)
    : Window("ScriptRunner"), exit_(std::move(exit)) {}

bool ScriptRunner::Start(const std::string& path) {
  std::string text;
  if (!files::ReadFile(path, text)) {
    std::printf("script: cannot read %s\n", path.c_str());
    std::fflush(stdout);
    return false;
  }
  std::vector<ScriptStep> steps;
  std::string error;
  if (!ParseScript(text, steps, error)) {
    std::printf("script: %s: %s\n", path.c_str(), error.c_str());
    std::fflush(stdout);
    return false;
  }
  return Start(std::move(steps));
}

// The timer is set only once the window exists, so if Create fails no step ever runs.
bool ScriptRunner::Start(std::vector<ScriptStep> steps) {
  steps_ = std::move(steps);
  DialogTemplate t;
  t.style = kWindowPopup;
  if (!Create(t, nullptr)) return false;
  SetTimer(kPollTimer, kPollMs);
  return true;
}

void ScriptRunner::OnTimer(int id) {
  // A step that paints or takes a picture lets the toolkit handle events,
  // this timer included: the step in progress is not run a second time
  // (which would also skip the one after it).
  if (id != kPollTimer || finished_ || inStep_) return;
  // One step per tick: what a click or a typed text sets off (posted
  // messages) is handled before the next step looks at the windows.
  if (next_ < steps_.size()) {
    const ScriptStep& step = steps_[next_];
    // The wait clock starts on the step's first tick; stepStarted_ returns to -1 only when a step
    // completes, so a step that is polled again keeps its start.
    if (stepStarted_ < 0) stepStarted_ = GetRuntime().Clock().NowMs();
    inStep_ = true;
    bool done = RunStep(step);
    inStep_ = false;
    if (!done) return;  // polled again at the next tick
    // A failed step or an exit step has already called Finish, so it gets no ok line and next_
    // stays where it is.
    if (finished_) return;
    std::printf("script %d: %s: ok\n", step.line, Shown(step).c_str());
    std::fflush(stdout);
    stepStarted_ = -1;
    ++next_;
    return;
  }
  // Reached on the tick after the last step, so an empty script ends with code 0 on its first
  // tick.
  Finish(0);
}

// A password field's text, typed or awaited, is told only by its length:
// transcripts of scripted runs are kept and shown, PINs are not.
std::string ScriptRunner::ShownText(const Window& window, int id) {
  const Control* c = window.Item(id);
  if (!c) return {};
  return c->secret ? std::string(c->text.size(), '*') : c->text;
}

std::string ScriptRunner::Shown(const ScriptStep& step) const {
  const std::vector<std::string>& w = step.words;
  // Masking needs the window and control to be found at print time; then `type Login 5 1234`
  // prints its last word as ****.
  if ((w[0] == "type" || w[0] == "wait-text") && w.size() > 3) {
    long id = 0;
    Window* window = FindWindow(w[1]);
    const Control* c = window && Number(w[2], id) ? window->Item(static_cast<int>(id)) : nullptr;
    if (c && c->secret) {
      ScriptStep masked = step;
      masked.words[3] = std::string(w[3].size(), '*');
      return Joined(masked);
    }
  }
  return Joined(step);
}

// Returns the first match by class name or title in registration order, skipping the runner itself
// and windows not yet created; child windows can match too.
Window* ScriptRunner::FindWindow(const std::string& name) const {
  for (Window* w : GetRuntime().Windows())
    if (w != this && w->IsCreated() && (w->ClassName() == name || w->Title() == name)) return w;
  return nullptr;
}

bool ScriptRunner::RunStep(const ScriptStep& step) {
  const std::vector<std::string>& w = step.words;
  const std::string& verb = w[0];
  // This is 0 on a step's first tick, because OnTimer has just set stepStarted_.
  int64_t waited = GetRuntime().Clock().NowMs() - stepStarted_;
  auto limit = [&](size_t index) {
    long ms = kDefaultWaitMs;
    // The result of Number is ignored, so a malformed MS still takes what strtol read: "5s" gives
    // 5, and "abc" gives 0, which fails on the first tick unless the condition already holds.
    if (w.size() > index) Number(w[index], ms);
    return static_cast<int64_t>(ms);
  };
  // Sets id only when the text is a number and the window has an item with that id; otherwise the
  // caller's id is left as it was.
  auto control = [&](Window* window, const std::string& idText, int& id) {
    long n = 0;
    if (!Number(idText, n) || !window->Item(static_cast<int>(n))) return false;
    id = static_cast<int>(n);
    return true;
  };

  if (verb == "wait-window") {
    Window* window = FindWindow(w[1]);
    if (window && window->IsVisible()) return true;
    if (waited < limit(2)) return false;
    Fail(step, window ? "the window stays hidden" : "no such window");
    return true;
  }
  if (verb == "wait-text") {
    Window* window = FindWindow(w[1]);
    int id = 0;
    if (window && control(window, w[2], id) &&
        window->ItemText(id).find(w[3]) != std::string::npos)
      return true;
    if (waited < limit(4)) return false;
    // id is still 0 when no control was found, and then the quoted text is left empty; a found
    // control's text goes through ShownText, so secrets stay masked.
    Fail(step, window ? "the text did not come: \"" + (id ? ShownText(*window, id) : "") + "\""
                      : "no such window",
         window);
    return true;
  }
  if (verb == "wait-balloon") {
    // Every balloon shown so far in the process is scanned, so a balloon from before this step
    // also satisfies it.
    for (const Balloon& b : ShownBalloons())
      if (b.title.find(w[1]) != std::string::npos || b.body.find(w[1]) != std::string::npos)
        return true;
    if (waited < limit(2)) return false;
    std::string seen;
    for (const Balloon& b : ShownBalloons()) seen += "\n  balloon " + b.title + ": " + b.body;
    Fail(step, "no such balloon" + (seen.empty() ? std::string(" (none shown)") : seen));
    return true;
  }
  if (verb == "wait-file") {
    // A driving program's signal: it writes the file once its side is done.
    if (paths::FileExists(w[1])) return true;
    if (waited < limit(2)) return false;
    Fail(step, "the file did not come");
    return true;
  }
  if (verb == "click" || verb == "type") {
    Window* window = FindWindow(w[1]);
    int id = 0;
    if (!window) {
      Fail(step, "no such window");
      return true;
    }
    if (!control(window, w[2], id)) {
      Fail(step, "no control " + w[2], window);
      return true;
    }
    const Control* c = window->Item(id);
    // The grace period here is fixed at kDefaultWaitMs, because click and type take no MS word.
    if (!c->visible || !c->enabled) {
      // A control can turn usable a moment later (a page being shown).
      if (waited < kDefaultWaitMs) return false;
      Fail(step, "the control is hidden or disabled", window);
      return true;
    }
    if (verb == "click") {
      // A check box is toggled in the model before the command goes out, as a user's click would
      // do. The command is posted, so it is handled by the loop after this step returns.
      if (c->kind == ControlKind::CheckBox) window->SetItemChecked(id, !c->checked);
      window->PostMessage(kMsgCommand, id, 0);
    } else {
      window->SetFocusItem(id);
      window->TypeItemText(id, w[3]);
    }
    return true;
  }
  if (verb == "select") {
    Window* window = FindWindow(w[1]);
    int id = 0;
    long index = -1;
    if (!window) {
      Fail(step, "no such window");
      return true;
    }
    if (!control(window, w[2], id) || (window->Item(id)->kind != ControlKind::ComboBox &&
                                       window->Item(id)->kind != ControlKind::ListView)) {
      Fail(step, "no combo box or list view " + w[2], window);
      return true;
    }
    const Control* c = window->Item(id);
    bool list = c->kind == ControlKind::ListView;
    // A list view counts rows and a combo box counts items; with three items, indexes 0 to 2 are
    // accepted.
    size_t count = list ? c->rows.size() : c->items.size();
    // An index that is not a number or is out of range is retried until kDefaultWaitMs has passed.
    if (!Number(w[3], index) || index < 0 || static_cast<size_t>(index) >= count) {
      // The items may still be on their way.
      if (waited < kDefaultWaitMs) return false;
      Fail(step, "no item " + w[3], window);
      return true;
    }
    if (list)
      window->SelectListRow(id, static_cast<int>(index));
    else
      window->ChooseComboItem(id, static_cast<int>(index));
    return true;
  }
  if (verb == "answer-box") {
    // Named buttons map to the dialog ids; any other word must be a number, so `answer-box 6`
    // queues 6 as it is.
    static const std::map<std::string, int> kButtons = {
        {"ok", kIdOk}, {"cancel", kIdCancel}, {"yes", kIdYes}, {"no", kIdNo}};
    long n = 0;
    auto named = kButtons.find(w[1]);
    if (named != kButtons.end())
      n = named->second;
    else if (!Number(w[1], n)) {
      Fail(step, "not a button: " + w[1]);
      return true;
    }
    // The answer is only queued and is taken by whichever message box comes next, possibly during
    // a later step.
    QueueMessageBoxAnswer(static_cast<int>(n));
    return true;
  }
  if (verb == "screenshot") {
    Window* window = nullptr;
    if (w.size() > 2) {
      window = FindWindow(w[2]);
    } else {
      // Without a WINDOW word, the first created, visible, titled top-level window in registration
      // order is taken.
      for (Window* candidate : GetRuntime().Windows())
        if (candidate != this && candidate->IsCreated() && !candidate->Parent() &&
            candidate->IsVisible() && !candidate->Title().empty()) {
          window = candidate;
          break;
        }
    }
    if (!window) {
      Fail(step, "no window to take");
      return true;
    }
    // A page is taken with its dialog; a dialog of its own is taken alone.
    while (window->Parent() && (window->Style() & kWindowChild)) window = window->Parent();
    GetRuntime().GetBackend().PaintNow(*window);
    bool picture = GetRuntime().GetBackend().Screenshot(*window, w[1]);
    // The text dump, holding the window and each visible child, is written to FILE.png.txt whether
    // or not the backend produced a picture.
    std::string dump = DumpWindow(*window);
    for (Window* child : window->Children())
      if (child->IsVisible()) dump += DumpWindow(*child);
    files::ReplaceFile(w[1] + ".txt", dump);
    if (!picture)
      std::printf("script %d: no picture with the %s backend, only %s.txt\n", step.line,
                  GetRuntime().GetBackend().Name(), w[1].c_str());
    return true;
  }
  // Not done until MS has passed since the step's first tick, so it ends on the first poll at or
  // after that time.
  if (verb == "sleep") return waited >= limit(1);
  if (verb == "exit") {
    long code = 0;
    // exit alone gives 0; a malformed code is read by strtol as far as it goes.
    if (w.size() > 1) Number(w[1], code);
    std::printf("script %d: exit %ld\n", step.line, code);
    std::fflush(stdout);
    Finish(static_cast<int>(code));
    return true;
  }
  // ParseScript accepts only known verbs, so only steps handed to Start directly can reach here,
  // and they count as done.
  return true;
}

// Prints the step and the reason, and a dump of the window the step looked at when one is given,
// then ends the run with code 3.
void ScriptRunner::Fail(const ScriptStep& step, const std::string& why, const Window* seen) {
  std::printf("script %d: %s: FAILED: %s\n", step.line, Shown(step).c_str(), why.c_str());
  if (seen) std::printf("%s", DumpWindow(*seen).c_str());
  std::fflush(stdout);
  Finish(3);
}

// finished_ is set first so that OnTimer skips later ticks and the ok line. An empty exit callback
// just leaves the runner stopped.
void ScriptRunner::Finish(int code) {
  finished_ = true;
  KillTimer(kPollTimer);
  if (exit_) exit_(code);
}

}  // namespace platform::ui
