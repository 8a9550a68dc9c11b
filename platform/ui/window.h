// A window of the model: a dialog, a page inside a dialog, or a pop-up. It
// owns its controls by id and receives commands, timers and messages on the
// UI thread through its handlers. Backends mirror it; the program's code only
// ever talks to this class.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/control.h"
#include "platform/ui/types.h"

namespace platform::ui {

class Runtime;

class Window {
 public:
  explicit Window(std::string className);
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& ClassName() const { return className_; }
  int TemplateId() const { return templateId_; }
  Runtime& GetRuntime() const;

  // Builds the window and its controls from `tmpl` (dialog units converted
  // with the backend's base units for the template's font), then runs
  // OnInitDialog. A child (kWindowChild) lives inside `parent`'s client area.
  bool Create(const DialogTemplate& tmpl, Window* parent = nullptr);
  // Creates the window, shows it and runs a nested loop until EndDialog;
  // the window is destroyed again before this returns the EndDialog code.
  int DoModal(const DialogTemplate& tmpl, Window* parent = nullptr);
  // Ends a modal loop; a modeless window is only hidden.
  void EndDialog(int code);
  bool IsModal() const { return modal_; }
  void Destroy();
  bool IsCreated() const { return created_; }

  Window* Parent() const { return parent_; }
  const std::vector<Window*>& Children() const { return children_; }

  // The window itself.
  const std::string& Title() const { return title_; }
  void SetTitle(std::string title);
  // Position and size in pixels: on the screen for a top-level window,
  // inside the parent for a child.
  Rect Bounds() const { return bounds_; }
  void Move(Rect bounds);
  unsigned Style() const { return style_; }
  void ModifyStyle(unsigned remove, unsigned add);
  void Show(ShowCommand command);
  bool IsVisible() const { return visible_; }
  bool IsMinimised() const { return minimised_; }
  bool IsTopmost() const { return topmost_; }
  void SetTopmost(bool topmost);
  void SetForeground();
  void CentreOnScreen();
  // The region outside which nothing of the window is drawn or hit.
  void SetRegion(Rect region);
  Rect Region() const { return region_; }
  void SetBackgroundImage(int image);
  int BackgroundImage() const { return backgroundImage_; }
  void SetBackgroundColour(Color colour);
  bool HasBackgroundColour() const { return hasBackgroundColour_; }
  Color BackgroundColour() const { return backgroundColour_; }
  void SetIcon(int image);
  int Icon() const { return icon_; }
  const FontSpec& Font() const { return font_; }
  // Entries added to the window's system menu (its command ids arrive at
  // OnSysCommand).
  void AppendSystemMenu(MenuItem item);
  const Menu& SystemMenu() const { return systemMenu_; }
  // Dialog units of this window's font to pixels.
  Rect DialogUnitsToPixels(Rect du) const;

  // Controls.
  const std::vector<std::unique_ptr<Control>>& Controls() const { return controls_; }
  Control* Item(int id);
  const Control* Item(int id) const;
  Control& AddControl(Control control);
  std::string ItemText(int id) const;
  void SetItemText(int id, std::string text);
  void ShowItem(int id, bool show);
  bool IsItemVisible(int id) const;
  void EnableItem(int id, bool enable);
  bool IsItemEnabled(int id) const;
  void SetItemColour(int id, Color colour);
  // A background of its own (a framed box for a picture); without one a
  // control is drawn over the window.
  void SetItemBackground(int id, Color colour);
  void SetItemAlign(int id, Align align);
  // The pointing hand while the mouse is over the control.
  void SetItemHandCursor(int id, bool hand);
  void SetItemImage(int id, int image);
  void SetItemFont(int id, FontSpec font);
  void SetItemChecked(int id, bool checked);
  // An edit showing "*" for each character (true) or its text.
  void SetItemPassword(int id, bool password);
  bool IsItemPassword(int id) const;
  // Text typed by the user (not set by the program): the edit takes it and
  // the window hears of the change through OnEditChange.
  void TypeItemText(int id, std::string text);
  bool IsItemChecked(int id) const;
  // Picture controls: show a PNG file scaled into the control (empty: none).
  void SetItemImageFile(int id, std::string path);
  // Combo boxes: the items, the chosen one (-1 none) as the program sets it,
  // and a choice the user makes (the window hears of it through
  // OnSelectionChange).
  void AddComboItem(int id, std::string text);
  void ClearComboItems(int id);
  void SetComboSelection(int id, int index);
  int ComboSelection(int id) const;
  std::vector<std::string> ComboItems(int id) const;
  void ChooseComboItem(int id, int index);
  // Tree controls: an item added under `parent` (0: the top level), its
  // handle; 0 when `id` is no tree or the parent is not one of its items.
  int InsertTreeItem(int id, int parent, std::string text);
  void ExpandTreeItem(int id, int item, bool expand = true);
  void DeleteAllTreeItems(int id);
  // The items of a tree, each after its parent, in the order added.
  std::vector<TreeItem> TreeItems(int id) const;
  // The user double-clicked an item: the window hears of it through
  // OnTreeDoubleClick.
  void DoubleClickTreeItem(int id, int item);
  // List views: a column added at the end (its index, -1 when `id` is no
  // list view), a row of texts (one per column, missing ones empty, extra
  // ones dropped) added at the end (its index, -1 likewise), the selection
  // as the program sets it (-1 none, no message).
  int InsertListColumn(int id, std::string title, int width);
  int InsertListRow(int id, std::vector<std::string> texts);
  void DeleteAllListRows(int id);
  std::vector<ListColumn> ListColumns(int id) const;
  std::vector<std::vector<std::string>> ListRows(int id) const;
  void SetListSelection(int id, int row);
  int ListSelection(int id) const;
  // The user selected a row (the window hears of it through
  // OnSelectionChange) or double-clicked one (it becomes the selection and
  // the window hears of it through OnListDoubleClick).
  void SelectListRow(int id, int row);
  void DoubleClickListRow(int id, int row);
  void MoveItem(int id, Rect rect);
  Rect ItemRect(int id) const;
  void SetFocusItem(int id);
  int FocusItem() const { return focus_; }
  // Asks the backend to repaint one control (or the whole window for 0).
  void Invalidate(int id = 0);

  // Timers and messages.
  void SetTimer(int id, int periodMs);
  void KillTimer(int id);
  // The running timer's period, -1 when it does not run.
  int TimerPeriod(int id) const;
  void PostMessage(int msg, intptr_t wParam = 0, intptr_t lParam = 0);
  // From any thread; waits until handled when called from another one.
  intptr_t SendMessage(int msg, intptr_t wParam = 0, intptr_t lParam = 0);
  // Shows a pop-up menu at a screen point; the chosen command is posted to
  // this window as a command message.
  int TrackPopupMenu(const Menu& menu, Point screen);

  // Entry of every message (the loop and the backends call it).
  intptr_t Dispatch(int msg, intptr_t wParam, intptr_t lParam);

 protected:
  virtual bool OnInitDialog() { return true; }
  virtual void OnCommand(int id);
  virtual void OnTimer(int id) { (void)id; }
  // The user changed the text of edit `id`.
  virtual void OnEditChange(int id) { (void)id; }
  // The user chose another item of combo box `id` or row of list view `id`.
  virtual void OnSelectionChange(int id) { (void)id; }
  // The user double-clicked item `item` of tree `id`.
  virtual void OnTreeDoubleClick(int id, int item) {
    (void)id;
    (void)item;
  }
  // The user double-clicked row `row` of list view `id`.
  virtual void OnListDoubleClick(int id, int row) {
    (void)id;
    (void)row;
  }
  virtual void OnSysCommand(int command) { (void)command; }
  virtual intptr_t OnMessage(int msg, intptr_t wParam, intptr_t lParam);
  // The close request (Alt+F4, the window manager's close): like Cancel.
  virtual void OnClose();
  // Keys before the dialog manager sees them; true swallows the key.
  virtual bool PreTranslateKey(int key) {
    (void)key;
    return false;
  }
  virtual void OnLButtonDown(Point client) { (void)client; }
  // Called before the window goes away.
  virtual void OnDestroy() {}

 private:
  void Notify(int controlId);
  void AttachChild(Window* child);
  void DetachChild(Window* child);

  std::string className_;
  int templateId_ = 0;
  Runtime* runtime_ = nullptr;
  Window* parent_ = nullptr;
  std::vector<Window*> children_;
  bool created_ = false;
  bool modal_ = false;
  bool ended_ = false;
  int endCode_ = 0;
  std::string title_;
  Rect bounds_;
  Rect region_;
  unsigned style_ = 0;
  bool visible_ = false;
  bool minimised_ = false;
  bool topmost_ = false;
  int backgroundImage_ = 0;
  bool hasBackgroundColour_ = false;
  Color backgroundColour_ = Rgb(255, 255, 255);
  int icon_ = 0;
  FontSpec font_;
  Size baseUnits_{6, 12};
  Menu systemMenu_;
  std::vector<std::unique_ptr<Control>> controls_;
  int focus_ = 0;
};

}  // namespace platform::ui
