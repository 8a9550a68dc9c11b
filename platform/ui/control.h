// Controls of a window and the dialog templates they are made from. A
// template is a table in code: id, kind, text and rectangle in dialog units,
// as the windows are described.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/types.h"

namespace platform::ui {

enum class ControlKind {
  Label,          // static text, drawn transparently
  ColouredLabel,  // static text with its own colour and alignment
  ImageButton,    // owner-drawn button showing an image (normal, hover, pressed)
  Button,         // push button with a text
  Edit,           // single-line text field
  CheckBox,
  Picture,  // static image: a program image, or a PNG file scaled into it
  Hosted,   // place of an outside (late-bound) control
  // An animated picture: its text is the host path of a GIF file, played in
  // a loop with each frame's own delay; any other picture is shown still.
  Animation,
  ComboBox,  // drop-down list: the user chooses one of its items
  Tree,      // a tree of text items that the user expands and double-clicks
  // A report list: titled columns of set widths, rows of texts with grid
  // lines; the user selects one whole row and double-clicks rows.
  ListView,
};

const char* KindName(ControlKind kind);

// Alignment of a label's text: 1 left, 2 centred, 3 right.
enum class Align { Left = 1, Centre = 2, Right = 3 };

// Style bits of a control template.
inline constexpr unsigned kStyleHidden = 0x1;
inline constexpr unsigned kStyleDisabled = 0x2;
inline constexpr unsigned kStylePassword = 0x4;
inline constexpr unsigned kStyleDefault = 0x8;  // default push button
inline constexpr unsigned kStyleReadOnly = 0x10;

struct FontSpec {
  std::string family;  // empty: the window's font
  int points = 0;      // 0: the window's size
  bool bold = false;
  bool operator==(const FontSpec&) const = default;
};

struct ControlTemplate {
  int id = 0;
  ControlKind kind = ControlKind::Label;
  std::string text;
  Rect rect;  // dialog units
  unsigned style = 0;
};

// Window style bits.
inline constexpr unsigned kWindowCaption = 0x1;  // has a title bar
inline constexpr unsigned kWindowMinimizeBox = 0x2;
inline constexpr unsigned kWindowChild = 0x4;     // a page inside its parent
inline constexpr unsigned kWindowPopup = 0x8;     // a small frameless pop-up
inline constexpr unsigned kWindowVisible = 0x10;  // shown when created

// Templates laid out in pixels of the 9-point dialog font (6 x 12 base
// units) are kept in dialog units: one dialog unit is one and a half pixels
// across and down.
constexpr int PixelsToDu(int px) {
  return (px * 2 + 1) / 3;
}
constexpr Rect PixelRect(int x, int y, int w, int h) {
  return {PixelsToDu(x), PixelsToDu(y), PixelsToDu(w), PixelsToDu(h)};
}

struct DialogTemplate {
  int id = 0;
  std::string title;
  Size size;  // dialog units
  std::string fontFamily = "宋体";
  int fontPoints = 9;
  unsigned style = kWindowCaption;
  std::vector<ControlTemplate> controls;

  void Add(int id, ControlKind kind, std::string text, Rect rect, unsigned style = 0) {
    controls.push_back({id, kind, std::move(text), rect, style});
  }
};

// One item of a tree control. Items are named by handles (from 1, never
// reused within the control); parent 0 is the tree's top level.
struct TreeItem {
  int handle = 0;
  int parent = 0;
  std::string text;
  bool expanded = false;
};

// One column of a list view: its title and width in pixels.
struct ListColumn {
  std::string title;
  int width = 0;
  bool operator==(const ListColumn&) const = default;
};

struct Control {
  int id = 0;
  ControlKind kind = ControlKind::Label;
  std::string text;
  Rect rect;  // pixels, relative to the window's client area
  bool visible = true;
  bool enabled = true;
  bool checked = false;
  bool password = false;
  // Made as a password field: its text never leaves in a dump, even while
  // the user has it shown in plain.
  bool secret = false;
  bool isDefault = false;
  bool readOnly = false;
  bool hasTextColour = false;
  Color textColour = Rgb(0, 0, 0);
  bool hasBackground = false;  // false: transparent over the window
  Color background = Rgb(255, 255, 255);
  Align align = Align::Left;
  bool handCursor = false;  // the pointing hand while the mouse is over it
  int image = 0;            // image number in the runtime's store, 0 none
  // Picture: a PNG file shown scaled into the rectangle, keeping its shape
  // (instead of `image`); empty for none.
  std::string imageFile;
  // ComboBox: its items and the chosen one (-1 none); `text` is the chosen
  // item's text.
  std::vector<std::string> items;
  int selection = -1;  // also a list view's selected row
  FontSpec font;
  std::vector<TreeItem> treeItems;  // a tree's items, each after its parent
  int nextTreeItem = 1;
  // A list view's columns and rows (one text per column); `selection` is
  // its selected row (-1 none).
  std::vector<ListColumn> columns;
  std::vector<std::vector<std::string>> rows;
};

}  // namespace platform::ui
