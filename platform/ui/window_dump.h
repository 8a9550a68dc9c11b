// A plain-text account of a window and its controls, one line each, for
// transcripts, the demo and failing tests.
#pragma once

#include <string>

namespace platform::ui {

class Window;

// "window <class> title=<title> bounds=x,y,w,h visible|hidden" followed by a
// line per control: "<id> <kind> visible|hidden enabled|disabled [colour]
// [image=<n>] rect=x,y,w,h text=<text>".
std::string DumpWindow(const Window& window);

}  // namespace platform::ui
