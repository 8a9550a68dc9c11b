/*
 * Provides a backend with no screen. Every visible effect becomes a text line kept in events_ and
 * written to the transcript, and structured records are kept alongside for tests. User input comes
 * from the ScriptedUser's queues: message box answers, menu choices and per-class dialog actions,
 * each taken from the front when needed. Wake and Wait form the loop's pump through a condition
 * variable and a woken_ flag. ScriptedUser's static helpers act on a window as a person would and
 * do nothing to hidden or disabled controls.
 */
#include "platform/ui/headless_backend.h"

#include <chrono>
#include <iterator>

#include "platform/ui/runtime.h"
#include "platform/ui/window.h"

namespace platform::ui {

void ScriptedUser::Type(Window& window, int id, const std::string& text) {
  Control* c = window.Item(id);
  // Unknown, hidden, disabled or read-only controls are skipped without a sign; focus is set
  // before the text arrives.
  if (!c || !c->visible || !c->enabled || c->readOnly) return;
  window.SetFocusItem(id);
  window.TypeItemText(id, text);
}

bool ScriptedUser::Click(Window& window, int id) {
  Control* c = window.Item(id);
  if (!c || !c->visible || !c->enabled) return false;
  // The check box flips before the command is posted, so its handler sees the new state; posting
  // defers the handler to the next dispatch.
  if (c->kind == ControlKind::CheckBox) window.SetItemChecked(id, !c->checked);
  window.PostMessage(kMsgCommand, id, 0);
  return true;
}

bool ScriptedUser::Choose(Window& window, int id, int index) {
  Control* c = window.Item(id);
  if (!c || !c->visible || !c->enabled || index < 0) return false;
  // A list view checks `index` against its rows and a combo box against its items; any other kind
  // gives false.
  if (c->kind == ControlKind::ListView) {
    if (static_cast<size_t>(index) >= c->rows.size()) return false;
    window.SelectListRow(id, index);
    return true;
  }
  if (c->kind != ControlKind::ComboBox || static_cast<size_t>(index) >= c->items.size())
    return false;
  window.ChooseComboItem(id, index);
  return true;
}

bool ScriptedUser::DoubleClickRow(Window& window, int id, int row) {
  Control* c = window.Item(id);
  if (!c || c->kind != ControlKind::ListView || !c->visible || !c->enabled || row < 0 ||
      static_cast<size_t>(row) >= c->rows.size())
    return false;
  window.DoubleClickListRow(id, row);
  return true;
}

void ScriptedUser::PressKey(Window& window, int key) {
  // Posted without checking focus or any control.
  window.PostMessage(kMsgKeyDown, key, 0);
}

HeadlessBackend::HeadlessBackend() = default;

HeadlessBackend::~HeadlessBackend() = default;

void HeadlessBackend::Record(const std::string& line) {
  // Kept in memory for Events() and also written to the transcript.
  events_.push_back(line);
  WriteTranscript(line);
}

void HeadlessBackend::Note(const std::string& line) {
  Record(line);
}

std::string HeadlessBackend::TrayTip(int id) const {
  auto it = tray_.find(id);
  return it == tray_.end() ? std::string() : it->second.tip;
}

void HeadlessBackend::Wake() {
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    woken_ = true;
  }
  wakeCv_.notify_all();
}

void HeadlessBackend::Wait(int64_t timeoutMs) {
  std::unique_lock<std::mutex> lock(wakeMutex_);
  // A Wake that came before Wait is not lost, since the predicate sees woken_ at once. Clearing it
  // afterwards, after a timeout too, makes the next Wait block again.
  if (timeoutMs < 0)
    wakeCv_.wait(lock, [&] { return woken_; });
  else
    wakeCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return woken_; });
  woken_ = false;
}

void HeadlessBackend::WindowCreated(Window& window) {
  Record("create " + window.ClassName());
}

void HeadlessBackend::WindowDestroyed(Window& window) {
  // Forgets the window's pictures, so a later window at the same address starts with an empty
  // record.
  for (auto it = pictureFiles_.begin(); it != pictureFiles_.end();)
    it = it->first.first == &window ? pictureFiles_.erase(it) : std::next(it);
  Record("destroy " + window.ClassName());
}

// What a person would see change: a picture showing another file.
void HeadlessBackend::WindowChanged(Window& window, int controlId) {
  // Id 0 stands for the window itself and is not recorded.
  const Control* c = controlId ? window.Item(controlId) : nullptr;
  if (!c || c->kind != ControlKind::Picture) return;
  // A picture's first change creates an empty entry, so a first image file is recorded but an
  // empty file name is not.
  std::string& shown = pictureFiles_[{&window, controlId}];
  if (shown == c->imageFile) return;
  shown = c->imageFile;
  Record("picture " + window.ClassName() + " " + std::to_string(controlId) + " " + shown);
}

void HeadlessBackend::WindowShown(Window& window) {
  // A hidden window is reported as hidden even when it is also minimised.
  const char* state = !window.IsVisible() ? "hidden" : window.IsMinimised() ? "minimised" : "shown";
  Record(std::string(state) + " " + window.ClassName());
}

void HeadlessBackend::SetForeground(Window& window) {
  Record("foreground " + window.ClassName());
}

void HeadlessBackend::ModalStarted(Window& window) {
  // Only one queued action runs per opening, and it runs before the "modal" line is recorded.
  auto it = user_.dialogActions_.find(window.ClassName());
  if (it != user_.dialogActions_.end() && !it->second.empty()) {
    auto action = std::move(it->second.front());
    it->second.pop_front();
    action(window);
  }
  Record("modal " + window.ClassName());
  // On the virtual clock nothing else will ever close the dialog: whatever
  // the actions posted runs first, and a dialog still open is cancelled
  // behind it. On the real clock (a scripted run of a program) it stays
  // open like one a person has not answered yet.
  if (window.GetRuntime().Clock().IsVirtual()) window.PostMessage(kMsgCancelIfOpen, 0, 0);
}

void HeadlessBackend::BeginCaptionDrag(Window& window) {
  Record("drag " + window.ClassName());
}

Size HeadlessBackend::DialogBaseUnits(const std::string&, int points) {
  // An override is used only when both sides are positive.
  if (baseUnits_.width > 0 && baseUnits_.height > 0) return baseUnits_;
  // A 9-point font gives the classic 6 x 12 base units.
  if (points <= 0) points = 9;
  // Rounds 2/3 and 4/3 of the point size to the nearest unit, e.g. 12 points gives (25/3, 49/3) =
  // 8 x 16.
  return {(points * 2 + 1) / 3, (points * 4 + 1) / 3};
}

int HeadlessBackend::MessageBox(Window* owner, const std::string& text, const std::string& caption,
                                unsigned type) {
  int result = DefaultMessageBoxResult(type);
  // A scripted answer is used as it is, whether or not the box type has that button.
  if (!user_.boxAnswers_.empty()) {
    result = user_.boxAnswers_.front();
    user_.boxAnswers_.pop_front();
  }
  boxes_.push_back({owner ? owner->ClassName() : std::string(), text, caption, type, result});
  Record("messagebox [" + caption + "] " + text + " -> " + std::to_string(result));
  return result;
}

int HeadlessBackend::TrackPopupMenu(const Menu& menu, Point, Window*) {
  int command = 0;
  if (!user_.menuChoices_.empty()) {
    command = user_.menuChoices_.front();
    user_.menuChoices_.pop_front();
  }
  const MenuItem* item = menu.Find(command);
  // A command the menu lacks, or one that is grayed, is turned into 0 and recorded that way.
  if (!item || item->grayed) command = 0;
  Record("menu -> " + std::to_string(command));
  return command;
}

bool HeadlessBackend::TrayAdd(const TrayIconData& icon) {
  // A second icon with the same id is refused and nothing is recorded.
  if (tray_.count(icon.id)) return false;
  tray_[icon.id] = icon;
  Record("tray add " + std::to_string(icon.id) + " tip=" + icon.tip);
  return true;
}

bool HeadlessBackend::TraySetTip(Window*, int id, const std::string& tip) {
  auto it = tray_.find(id);
  if (it == tray_.end()) return false;
  it->second.tip = tip;
  Record("tray tip " + std::to_string(id) + " tip=" + tip);
  return true;
}

bool HeadlessBackend::TrayBalloon(Window*, int id, const Balloon& balloon) {
  // A balloon needs an icon that was added and not deleted.
  if (!tray_.count(id)) return false;
  balloons_.push_back({id, balloon});
  Record("balloon [" + balloon.title + "] " + balloon.body);
  return true;
}

bool HeadlessBackend::TrayDelete(Window*, int id) {
  // Deleting an unknown id fails without a record.
  if (!tray_.erase(id)) return false;
  Record("tray delete " + std::to_string(id));
  return true;
}

bool HeadlessBackend::SetClipboardText(const std::string& text) {
  // Always succeeds; ClipboardText returns the last text set.
  clipboard_ = text;
  Record("clipboard " + text);
  return true;
}

bool HeadlessBackend::OpenUrl(const std::string& url, bool maximised) {
  urls_.push_back(url);
  Record("open " + url + (maximised ? " maximised" : ""));
  return true;
}

void HeadlessBackend::BeforeExit() {
  Record("exit");
}

}  // namespace platform::ui
