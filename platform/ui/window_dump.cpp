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
    if (c->hasTextColour) out += " " + ToHex(c->textColour);
    if (c->image) out += " image=" + std::to_string(c->image);
    if (!c->imageFile.empty()) out += " file=" + c->imageFile;
    if (c->kind == ControlKind::ComboBox) {
      out += " items=";
      for (size_t i = 0; i < c->items.size(); ++i) out += (i ? "|" : "") + c->items[i];
      out += " selection=" + std::to_string(c->selection);
    }
    out += " rect=" + std::to_string(c->rect.x) + "," + std::to_string(c->rect.y) + "," +
           std::to_string(c->rect.width) + "," + std::to_string(c->rect.height);
    out += " text=" + (c->secret ? std::string(c->text.size(), '*') : c->text) + "\n";
  }
  return out;
}

}  // namespace platform::ui
