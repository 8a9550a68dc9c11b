/*
 * Builds a multi-line text snapshot of a window: a header line with class, title, bounds and
 * state, then one line per control in the order Controls() yields them. Each control line may be
 * followed by indented lines for its tree items and, for a list view, its columns and rows. The
 * window is read only through its accessors, and nothing is kept between calls.
 */
#include "platform/ui/window_dump.h"

#include "platform/ui/window.h"

namespace platform::ui {

std::string DumpWindow(const Window& window) {
  std::string out;
  Rect b = window.Bounds();
  out += "window " + window.ClassName() + " title=" + window.Title() +
         " bounds=" + std::to_string(b.x) + "," + std::to_string(b.y) + "," +
         std::to_string(b.width) + "," + std::to_string(b.height) +
         (window.IsVisible() ? " visible" : " hidden") +
         (window.IsMinimised() ? " minimised" : "") + "\n";
  for (const auto& c : window.Controls()) {
    out += std::to_string(c->id) + " " + KindName(c->kind) + (c->visible ? " visible" : " hidden") +
           (c->enabled ? " enabled" : " disabled");
    if (c->kind == ControlKind::CheckBox && c->checked) out += " checked";
    if (c->hasTextColour) out += " " + ToHex(c->textColour);
    if (c->image) out += " image=" + std::to_string(c->image);
    if (!c->imageFile.empty()) out += " file=" + c->imageFile;
    if (c->kind == ControlKind::ComboBox) {
      out += " items=";
      // Items are joined with "|" and nothing goes before the first, so {"a","b"} gives
      // "items=a|b" and an empty list gives "items=".
      for (size_t i = 0; i < c->items.size(); ++i) out += (i ? "|" : "") + c->items[i];
      out += " selection=" + std::to_string(c->selection);
    }
    out += " rect=" + std::to_string(c->rect.x) + "," + std::to_string(c->rect.y) + "," +
           std::to_string(c->rect.width) + "," + std::to_string(c->rect.height);
    if (c->hasBackground) out += " background=" + ToHex(c->background);
    // A secret text becomes one '*' per byte, so "abc" shows "***"; multibyte text gives more
    // stars than characters.
    out += " text=" + (c->secret ? std::string(c->text.size(), '*') : c->text) + "\n";
    // A tree's items, indented by their depth, "+" before an expanded one.
    for (const TreeItem& item : c->treeItems) {
      int depth = 0;
      // Walks parent handles up to a parent of 0, scanning every item for each handle; an unknown
      // handle yields 0 and ends the walk. For parents 5, then 3, then 0, the depth is 2 and the
      // indent is 4 extra spaces.
      for (int parent = item.parent; parent;) {
        ++depth;
        int next = 0;
        for (const TreeItem& other : c->treeItems)
          if (other.handle == parent) next = other.parent;
        parent = next;
      }
      out += "  " + std::string(2 * depth, ' ') + (item.expanded ? "+ " : "- ") + item.text + "\n";
    }
    // A list view's columns with their widths, then its rows, "> " before
    // the selected one, the cells separated by " | ".
    if (c->kind == ControlKind::ListView) {
      out += "  columns:";
      for (const ListColumn& col : c->columns) out += " " + col.title + "(" + std::to_string(col.width) + ")";
      out += "\n";
      for (size_t r = 0; r < c->rows.size(); ++r) {
        // The row index is compared with the same selection field a combo box uses; a negative
        // selection marks no row.
        out += static_cast<int>(r) == c->selection ? "  > " : "    ";
        for (size_t i = 0; i < c->rows[r].size(); ++i) out += (i ? " | " : "") + c->rows[r][i];
        out += "\n";
      }
    }
  }
  return out;
}

}  // namespace platform::ui
