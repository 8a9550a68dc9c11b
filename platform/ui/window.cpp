/*
 * Implements the window model. Create turns a dialog template into pixel-sized controls, registers
 * the window with the current runtime, tells the backend and runs OnInitDialog. DoModal wraps
 * Create in a nested loop that ends once EndDialog sets ended_. Every mutator stores the new state
 * and calls Notify so the backend can mirror it. Simulated user actions (typing, choosing,
 * double-clicking) also post a message, which the loop later hands to Dispatch and from there to
 * the virtual handlers. Destroy undoes Create, children first.
 */
#include "platform/ui/window.h"

#include <algorithm>

#include "platform/ui/runtime.h"

namespace platform::ui {

// Gives the name used in transcripts for a control kind. "?" covers any value outside the
// enumeration.
const char* KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::Label:
      return "label";
    case ControlKind::ColouredLabel:
      return "coloured-label";
    case ControlKind::ImageButton:
      return "image-button";
    case ControlKind::Button:
      return "button";
    case ControlKind::Edit:
      return "edit";
    case ControlKind::CheckBox:
      return "check-box";
    case ControlKind::Picture:
      return "picture";
    case ControlKind::Hosted:
      return "hosted";
    case ControlKind::Animation:
      return "animation";
    case ControlKind::ComboBox:
      return "combo-box";
    case ControlKind::Tree:
      return "tree";
    case ControlKind::ListView:
      return "list-view";
  }
  return "?";
}

// Separators never match, even when their command equals the one sought. With repeated commands,
// the first item wins.
const MenuItem* Menu::Find(int command) const {
  for (const MenuItem& item : items)
    if (!item.separator && item.command == command) return &item;
  return nullptr;
}

Window::Window(std::string className) : className_(std::move(className)) {}

Window::~Window() {
  Destroy();
}

// Until Create binds runtime_, this falls back to the runtime current at the time of the call.
Runtime& Window::GetRuntime() const {
  return runtime_ ? *runtime_ : *Runtime::Current();
}

// Fails without any change when the window is already created or no runtime is current. A backend
// reporting non-positive base units gets 6×12 instead.
bool Window::Create(const DialogTemplate& tmpl, Window* parent) {
  if (created_) return false;
  Runtime* rt = Runtime::Current();
  if (!rt) return false;
  runtime_ = rt;
  parent_ = parent;
  templateId_ = tmpl.id;
  title_ = tmpl.title;
  style_ = tmpl.style;
  font_ = FontSpec{tmpl.fontFamily, tmpl.fontPoints, false};
  baseUnits_ = rt->GetBackend().DialogBaseUnits(tmpl.fontFamily, tmpl.fontPoints);
  if (baseUnits_.width <= 0 || baseUnits_.height <= 0) baseUnits_ = {6, 12};
  // With base units 6×12, a 200×100 template becomes (200*6+2)/4 = 300 pixels wide and
  // (100*12+4)/8 = 150 high.
  Rect size = DialogUnitsToPixels({0, 0, tmpl.size.width, tmpl.size.height});
  bounds_ = {0, 0, size.width, size.height};
  region_ = {0, 0, size.width, size.height};
  for (const ControlTemplate& ct : tmpl.controls) {
    Control c;
    c.id = ct.id;
    c.kind = ct.kind;
    c.text = ct.text;
    c.rect = DialogUnitsToPixels(ct.rect);
    c.visible = !(ct.style & kStyleHidden);
    c.enabled = !(ct.style & kStyleDisabled);
    // secret starts equal to password. SetItemPassword later changes only password.
    c.password = ct.style & kStylePassword;
    c.secret = c.password;
    c.isDefault = ct.style & kStyleDefault;
    c.readOnly = ct.style & kStyleReadOnly;
    if (ct.kind == ControlKind::Button || ct.kind == ControlKind::CheckBox) c.align = Align::Centre;
    controls_.push_back(std::make_unique<Control>(std::move(c)));
  }
  // The first enabled edit or button takes the focus, as a dialog does.
  for (auto& c : controls_)
    if (c->visible && c->enabled &&
        (c->kind == ControlKind::Edit || c->kind == ControlKind::Button)) {
      focus_ = c->id;
      break;
    }
  // A child keeps its template position inside its parent. Otherwise a 300-wide window on a
  // 1024-wide screen goes to x = 362, and one wider than the screen is pinned at 0.
  if (!parent_ || !(style_ & kWindowChild)) {
    // Top-level windows open centred on the screen.
    Size screen = rt->GetBackend().ScreenSize();
    bounds_.x = std::max(0, (screen.width - bounds_.width) / 2);
    bounds_.y = std::max(0, (screen.height - bounds_.height) / 2);
  }
  // created_ must be set before OnInitDialog runs, because Notify and Show reach the backend only
  // for created windows.
  created_ = true;
  rt->Register(this);
  if (parent_) parent_->AttachChild(this);
  rt->GetBackend().WindowCreated(*this);
  OnInitDialog();
  // The window is shown only when OnInitDialog has not shown it already.
  if ((style_ & kWindowVisible) && !visible_) Show(ShowCommand::Show);
  return true;
}

// ended_ is reset before Create so that an EndDialog called from OnInitDialog is seen. In that
// case the loop is skipped and that code is returned at once. A failed Create returns -1.
int Window::DoModal(const DialogTemplate& tmpl, Window* parent) {
  ended_ = false;
  endCode_ = 0;
  modal_ = true;
  if (!Create(tmpl, parent)) {
    modal_ = false;
    return -1;
  }
  if (!ended_) {
    if (!visible_) Show(ShowCommand::Show);
    SetForeground();
    runtime_->GetBackend().ModalStarted(*this);
    runtime_->Loop().RunUntil([this] { return ended_; });
  }
  int code = endCode_;
  // The window is destroyed before returning. This clears created_, so the same object can run
  // DoModal again.
  Destroy();
  modal_ = false;
  return code;
}

void Window::EndDialog(int code) {
  endCode_ = code;
  ended_ = true;
  if (modal_) {
    // The modal loop wakes and destroys the window; hide it now so that
    // nothing else lands on it meanwhile.
    if (visible_) Show(ShowCommand::Hide);
    if (runtime_) runtime_->GetBackend().Wake();
  } else {
    // A modeless window is only hidden, as the window system does: its
    // owner made it and is the one to destroy it.
    if (visible_) Show(ShowCommand::Hide);
  }
}

// Does nothing for a window that was never created or is already destroyed, which lets the
// destructor call it unconditionally. OnDestroy still sees the controls and children.
void Window::Destroy() {
  if (!created_) return;
  OnDestroy();
  // Children first, as the window system does.
  while (!children_.empty()) children_.back()->Destroy();
  Runtime* rt = runtime_;
  created_ = false;
  visible_ = false;
  rt->GetBackend().WindowDestroyed(*this);
  rt->Loop().Forget(this);
  if (parent_) parent_->DetachChild(this);
  rt->Unregister(this);
  // Controls are dropped so that a later Create starts from an empty list. runtime_ is kept, so
  // GetRuntime keeps working.
  controls_.clear();
  focus_ = 0;
}

void Window::AttachChild(Window* child) {
  children_.push_back(child);
}

void Window::DetachChild(Window* child) {
  children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
}

void Window::Notify(int controlId) {
  // Before Create or after Destroy, changes only update the model and the backend is told nothing.
  if (created_) runtime_->GetBackend().WindowChanged(*this, controlId);
}

void Window::SetTitle(std::string title) {
  title_ = std::move(title);
  Notify(0);
}

void Window::Move(Rect bounds) {
  bounds_ = bounds;
  Notify(0);
}

void Window::ModifyStyle(unsigned remove, unsigned add) {
  // Bits are removed before new ones are added, so a bit named in both arguments ends up set.
  style_ = (style_ & ~remove) | add;
  Notify(0);
}

void Window::Show(ShowCommand command) {
  // Normal and Restore clear the minimised state. Show and Hide leave it as it was.
  switch (command) {
    case ShowCommand::Hide:
      visible_ = false;
      break;
    case ShowCommand::Normal:
    case ShowCommand::Restore:
      visible_ = true;
      minimised_ = false;
      break;
    case ShowCommand::Show:
      visible_ = true;
      break;
    case ShowCommand::Minimize:
      visible_ = true;
      minimised_ = true;
      break;
  }
  if (created_) runtime_->GetBackend().WindowShown(*this);
}

void Window::SetTopmost(bool topmost) {
  topmost_ = topmost;
  Notify(0);
}

void Window::SetForeground() {
  if (!created_) return;
  // The runtime records the foreground window before the backend is asked to bring it forward.
  runtime_->NoteForeground(this);
  runtime_->GetBackend().SetForeground(*this);
}

void Window::CentreOnScreen() {
  // Uses the same centring rule as Create, but for any window and with a notification.
  Size screen = GetRuntime().GetBackend().ScreenSize();
  bounds_.x = std::max(0, (screen.width - bounds_.width) / 2);
  bounds_.y = std::max(0, (screen.height - bounds_.height) / 2);
  Notify(0);
}

void Window::SetRegion(Rect region) {
  region_ = region;
  Notify(0);
}

void Window::SetBackgroundImage(int image) {
  backgroundImage_ = image;
  Notify(0);
}

void Window::SetBackgroundColour(Color colour) {
  hasBackgroundColour_ = true;
  backgroundColour_ = colour;
  Notify(0);
}

void Window::SetIcon(int image) {
  icon_ = image;
  Notify(0);
}

void Window::AppendSystemMenu(MenuItem item) {
  systemMenu_.items.push_back(std::move(item));
}

Rect Window::DialogUnitsToPixels(Rect du) const {
  // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of the
  // base height, each rounded. For example, 10 units at 6×12 give (60+2)/4 = 15 and (120+4)/8 =
  // 15.
  auto cx = [&](int v) { return (v * baseUnits_.width + 2) / 4; };
  auto cy = [&](int v) { return (v * baseUnits_.height + 4) / 8; };
  return {cx(du.x), cy(du.y), cx(du.width), cy(du.height)};
}

Control* Window::Item(int id) {
  // A linear search in which the first control with the id wins. Every Item-based setter below
  // quietly ignores an unknown id.
  for (auto& c : controls_)
    if (c->id == id) return c.get();
  return nullptr;
}

const Control* Window::Item(int id) const {
  for (auto& c : controls_)
    if (c->id == id) return c.get();
  return nullptr;
}

Control& Window::AddControl(Control control) {
  // The control is held through unique_ptr, so the returned reference stays valid as the list
  // grows, until Destroy clears it.
  controls_.push_back(std::make_unique<Control>(std::move(control)));
  Notify(controls_.back()->id);
  return *controls_.back();
}

std::string Window::ItemText(int id) const {
  const Control* c = Item(id);
  return c ? c->text : std::string();
}

void Window::SetItemText(int id, std::string text) {
  if (Control* c = Item(id)) {
    c->text = std::move(text);
    Notify(id);
  }
}

void Window::SetItemPassword(int id, bool password) {
  if (Control* c = Item(id)) {
    c->password = password;
    Notify(id);
  }
}

bool Window::IsItemPassword(int id) const {
  const Control* c = Item(id);
  return c && c->password;
}

// The backend hears of the text at once. OnEditChange runs only when the loop delivers the posted
// message.
void Window::TypeItemText(int id, std::string text) {
  SetItemText(id, std::move(text));
  PostMessage(kMsgEditChange, id, 0);
}

// The new item goes after the parent's whole subtree. For example, take 1, 2 (under 1), 3 (under
// 2) and 4 (top). Inserting under 1 collects family {1,2,3}, stops at 4 and inserts before it.
// Handles come from nextTreeItem. A parent of 0 appends at the end.
int Window::InsertTreeItem(int id, int parent, std::string text) {
  Control* c = Item(id);
  if (!c || c->kind != ControlKind::Tree) return 0;
  auto& items = c->treeItems;
  auto after = items.end();
  if (parent != 0) {
    auto at = std::find_if(items.begin(), items.end(),
                           [&](const TreeItem& i) { return i.handle == parent; });
    if (at == items.end()) return 0;
    // After the parent's last descendant, so that each item follows its
    // parent and its elder siblings' subtrees.
    std::vector<int> family = {parent};
    after = at + 1;
    while (after != items.end() &&
           std::find(family.begin(), family.end(), after->parent) != family.end()) {
      family.push_back(after->handle);
      ++after;
    }
  }
  TreeItem item;
  item.handle = c->nextTreeItem++;
  item.parent = parent;
  item.text = std::move(text);
  items.insert(after, item);
  Notify(id);
  return item.handle;
}

void Window::ExpandTreeItem(int id, int item, bool expand) {
  Control* c = Item(id);
  if (!c) return;
  // Checks no control kind. Every item with that handle is updated and notified.
  for (TreeItem& i : c->treeItems)
    if (i.handle == item) {
      i.expanded = expand;
      Notify(id);
    }
}

void Window::DeleteAllTreeItems(int id) {
  if (Control* c = Item(id)) {
    // nextTreeItem is left alone, so handles are not reused after clearing.
    c->treeItems.clear();
    Notify(id);
  }
}

std::vector<TreeItem> Window::TreeItems(int id) const {
  const Control* c = Item(id);
  return c ? c->treeItems : std::vector<TreeItem>();
}

void Window::DoubleClickTreeItem(int id, int item) {
  PostMessage(kMsgTreeDoubleClick, id, item);
}

namespace {

bool IsListView(const Control* c) {
  return c && c->kind == ControlKind::ListView;
}

bool HasRow(const Control* c, int row) {
  // Rejects negative rows, rows past the end and any control that is not a list view.
  return IsListView(c) && row >= 0 && static_cast<size_t>(row) < c->rows.size();
}

}  // namespace

int Window::InsertListColumn(int id, std::string title, int width) {
  Control* c = Item(id);
  if (!IsListView(c)) return -1;
  c->columns.push_back({std::move(title), width});
  // Existing rows get an empty cell for the new column, so each row keeps one cell per column.
  for (auto& row : c->rows) row.resize(c->columns.size());
  Notify(id);
  return static_cast<int>(c->columns.size()) - 1;
}

int Window::InsertListRow(int id, std::vector<std::string> texts) {
  Control* c = Item(id);
  if (!IsListView(c)) return -1;
  // Texts are padded or cut to the column count. With no columns, the stored row is empty.
  texts.resize(c->columns.size());
  c->rows.push_back(std::move(texts));
  Notify(id);
  return static_cast<int>(c->rows.size()) - 1;
}

void Window::DeleteAllListRows(int id) {
  Control* c = Item(id);
  if (!IsListView(c)) return;
  c->rows.clear();
  // The selection is cleared because it could point past the now empty rows.
  c->selection = -1;
  Notify(id);
}

std::vector<ListColumn> Window::ListColumns(int id) const {
  const Control* c = Item(id);
  return IsListView(c) ? c->columns : std::vector<ListColumn>();
}

std::vector<std::vector<std::string>> Window::ListRows(int id) const {
  const Control* c = Item(id);
  return IsListView(c) ? c->rows : std::vector<std::vector<std::string>>();
}

void Window::SetListSelection(int id, int row) {
  Control* c = Item(id);
  if (!IsListView(c)) return;
  // An out-of-range row clears the selection rather than being ignored, and no message is posted.
  c->selection = HasRow(c, row) ? row : -1;
  Notify(id);
}

int Window::ListSelection(int id) const {
  const Control* c = Item(id);
  return IsListView(c) ? c->selection : -1;
}

void Window::SelectListRow(int id, int row) {
  // Unlike SetListSelection, an invalid row changes nothing. The selection is set at once, while
  // OnSelectionChange runs later from the loop.
  if (!HasRow(Item(id), row)) return;
  SetListSelection(id, row);
  PostMessage(kMsgSelectionChange, id, 0);
}

void Window::DoubleClickListRow(int id, int row) {
  if (!HasRow(Item(id), row)) return;
  SetListSelection(id, row);
  PostMessage(kMsgListDoubleClick, id, row);
}

void Window::ShowItem(int id, bool show) {
  if (Control* c = Item(id)) {
    c->visible = show;
    Notify(id);
  }
}

bool Window::IsItemVisible(int id) const {
  const Control* c = Item(id);
  return c && c->visible;
}

void Window::EnableItem(int id, bool enable) {
  if (Control* c = Item(id)) {
    c->enabled = enable;
    Notify(id);
  }
}

bool Window::IsItemEnabled(int id) const {
  const Control* c = Item(id);
  return c && c->enabled;
}

void Window::SetItemColour(int id, Color colour) {
  if (Control* c = Item(id)) {
    c->textColour = colour;
    c->hasTextColour = true;
    Notify(id);
  }
}

void Window::SetItemBackground(int id, Color colour) {
  if (Control* c = Item(id)) {
    c->background = colour;
    c->hasBackground = true;
    Notify(id);
  }
}

void Window::SetItemAlign(int id, Align align) {
  if (Control* c = Item(id)) {
    c->align = align;
    Notify(id);
  }
}

void Window::SetItemHandCursor(int id, bool hand) {
  if (Control* c = Item(id)) {
    c->handCursor = hand;
    Notify(id);
  }
}

void Window::SetItemImage(int id, int image) {
  if (Control* c = Item(id)) {
    c->image = image;
    Notify(id);
  }
}

void Window::SetItemFont(int id, FontSpec font) {
  if (Control* c = Item(id)) {
    c->font = std::move(font);
    Notify(id);
  }
}

void Window::SetItemChecked(int id, bool checked) {
  if (Control* c = Item(id)) {
    c->checked = checked;
    Notify(id);
  }
}

bool Window::IsItemChecked(int id) const {
  const Control* c = Item(id);
  return c && c->checked;
}

void Window::SetItemImageFile(int id, std::string path) {
  if (Control* c = Item(id)) {
    c->imageFile = std::move(path);
    Notify(id);
  }
}

void Window::AddComboItem(int id, std::string text) {
  if (Control* c = Item(id)) {
    c->items.push_back(std::move(text));
    Notify(id);
  }
}

void Window::ClearComboItems(int id) {
  if (Control* c = Item(id)) {
    c->items.clear();
    c->selection = -1;
    c->text.clear();
    Notify(id);
  }
}

void Window::SetComboSelection(int id, int index) {
  if (Control* c = Item(id)) {
    // Checks no control kind. The text follows the chosen item, and an invalid index clears both
    // the selection and the text.
    bool valid = index >= 0 && static_cast<size_t>(index) < c->items.size();
    c->selection = valid ? index : -1;
    c->text = valid ? c->items[static_cast<size_t>(index)] : std::string();
    Notify(id);
  }
}

int Window::ComboSelection(int id) const {
  const Control* c = Item(id);
  return c ? c->selection : -1;
}

std::vector<std::string> Window::ComboItems(int id) const {
  const Control* c = Item(id);
  return c ? c->items : std::vector<std::string>();
}

void Window::ChooseComboItem(int id, int index) {
  const Control* c = Item(id);
  // An invalid index is ignored, with no selection change and no message.
  if (!c || index < 0 || static_cast<size_t>(index) >= c->items.size()) return;
  SetComboSelection(id, index);
  PostMessage(kMsgSelectionChange, id, 0);
}

void Window::MoveItem(int id, Rect rect) {
  if (Control* c = Item(id)) {
    c->rect = rect;
    Notify(id);
  }
}

Rect Window::ItemRect(int id) const {
  const Control* c = Item(id);
  return c ? c->rect : Rect{};
}

void Window::SetFocusItem(int id) {
  int old = focus_;
  if (old == id) return;
  focus_ = id;
  // Both the control losing focus and the one gaining it are notified. 0 stands for no focus.
  if (old) Notify(old);
  if (id) Notify(id);
}

void Window::Invalidate(int id) {
  Notify(id);
}

void Window::SetTimer(int id, int periodMs) {
  GetRuntime().Loop().SetTimer(this, id, periodMs);
}

void Window::KillTimer(int id) {
  GetRuntime().Loop().KillTimer(this, id);
}

int Window::TimerPeriod(int id) const {
  return GetRuntime().Loop().TimerPeriod(this, id);
}

void Window::PostMessage(int msg, intptr_t wParam, intptr_t lParam) {
  GetRuntime().Loop().Post(this, msg, wParam, lParam);
}

intptr_t Window::SendMessage(int msg, intptr_t wParam, intptr_t lParam) {
  return GetRuntime().Loop().Send(this, msg, wParam, lParam);
}

int Window::TrackPopupMenu(const Menu& menu, Point screen) {
  int command = GetRuntime().GetBackend().TrackPopupMenu(menu, screen, this);
  const MenuItem* item = menu.Find(command);
  // A cancelled menu, a command not in the menu or a grayed item yields 0 and posts nothing.
  if (!item || item->grayed) return 0;
  PostMessage(kMsgCommand, command, 0);
  return command;
}

intptr_t Window::Dispatch(int msg, intptr_t wParam, intptr_t lParam) {
  // Messages reaching a window that is not created are dropped with result 0.
  if (!created_) return 0;
  switch (msg) {
    case kMsgCommand:
      OnCommand(static_cast<int>(wParam));
      return 0;
    case kMsgTimer:
      OnTimer(static_cast<int>(wParam));
      return 0;
    case kMsgEditChange:
      OnEditChange(static_cast<int>(wParam));
      return 0;
    case kMsgSelectionChange:
      OnSelectionChange(static_cast<int>(wParam));
      return 0;
    case kMsgTreeDoubleClick:
      OnTreeDoubleClick(static_cast<int>(wParam), static_cast<int>(lParam));
      return 0;
    case kMsgListDoubleClick:
      OnListDoubleClick(static_cast<int>(wParam), static_cast<int>(lParam));
      return 0;
    case kMsgSysCommand:
      OnSysCommand(static_cast<int>(wParam));
      return 0;
    case kMsgClose:
      OnClose();
      return 0;
    case kMsgKeyDown: {
      int key = static_cast<int>(wParam);
      // Offered from the window with the focus up through the pages it sits
      // in to their dialog, so a dialog that swallows a key swallows it in
      // its pages too; a dialog of its own (modal or not) is not a page, and
      // its owner never sees its keys.
      for (Window* w = this; w; w = (w->Style() & kWindowChild) ? w->Parent() : nullptr)
        if (w->PreTranslateKey(key)) return 1;
      // The dialog manager: Enter is the default button, Escape is Cancel.
      if (key == kKeyReturn) {
        // Enter goes to the last visible, enabled default control, or to kIdOk when there is none.
        // Both keys report 1 whatever OnCommand does.
        int target = kIdOk;
        for (auto& c : controls_)
          if (c->isDefault && c->visible && c->enabled) target = c->id;
        OnCommand(target);
        return 1;
      }
      if (key == kKeyEscape) {
        OnCommand(kIdCancel);
        return 1;
      }
      return 0;
    }
    case kMsgCancelIfOpen:
      // Only a modal dialog still running is ended. For any other window the message is ignored.
      if (modal_ && !ended_) EndDialog(kIdCancel);
      return 0;
    case kMsgLButtonDown:
      // The client point arrives as x in wParam and y in lParam.
      OnLButtonDown({static_cast<int>(wParam), static_cast<int>(lParam)});
      return 0;
    default:
      return OnMessage(msg, wParam, lParam);
  }
}

void Window::OnCommand(int id) {
  // The base handler ends the dialog only for OK and Cancel. Other ids are ignored here.
  if (id == kIdOk || id == kIdCancel) EndDialog(id);
}

intptr_t Window::OnMessage(int msg, intptr_t wParam, intptr_t lParam) {
  (void)msg;
  (void)wParam;
  (void)lParam;
  return 0;
}

void Window::OnClose() {
  OnCommand(kIdCancel);
}

}  // namespace platform::ui
