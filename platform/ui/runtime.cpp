/*
 * Holds the process-wide runtime. The constructor builds the event loop over the owned clock and
 * backend and publishes itself as the current runtime. Windows add and remove themselves from a
 * list kept in registration order, and the lookups scan that list. The destructor empties the list
 * by destroying top-level ancestors, then drops the loop.
 */
#include "platform/ui/runtime.h"

#include <algorithm>

#include "platform/ui/window.h"

namespace platform::ui {
namespace {
Runtime* g_current = nullptr;
}

Runtime::Runtime(std::unique_ptr<Backend> backend, std::unique_ptr<UiClock> clock)
    : backend_(std::move(backend)), clock_(std::move(clock)) {
  loop_ = std::make_unique<EventLoop>(*clock_, *backend_);
  g_current = this;
}

Runtime::~Runtime() {
  // Windows still alive go before the loop and the backend they use.
  while (!windows_.empty()) {
    // Going up to the topmost parent destroys a whole window tree at once. The loop ends only if
    // Destroy takes the windows out of the list through Unregister.
    Window* w = windows_.back();
    while (w->Parent()) w = w->Parent();
    w->Destroy();
  }
  loop_.reset();
  if (g_current == this) g_current = nullptr;
}

Runtime* Runtime::Current() {
  return g_current;
}

void Runtime::Register(Window* window) {
  windows_.push_back(window);
}

void Runtime::Unregister(Window* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  if (foreground_ == window) foreground_ = nullptr;
}

Window* Runtime::FindTopLevel(const std::string& title) const {
  for (Window* w : windows_)
    if (!(w->Style() & kWindowChild) && w->Title() == title) return w;
  return nullptr;
}

Window* Runtime::WindowAt(Point screen) const {
  // Later windows lie above earlier ones.
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    Window* w = *it;
    // Only top-level windows that are shown and not minimised can be hit.
    if ((w->Style() & kWindowChild) || !w->IsVisible() || w->IsMinimised()) continue;
    Rect b = w->Bounds();
    Rect r = w->Region();
    // The region is relative to the bounds: bounds at (100,50) with region (4,4,200,100) test the
    // screen rectangle (104,54,200,100).
    Rect visible{b.x + r.x, b.y + r.y, r.width, r.height};
    if (visible.Contains(screen)) return w;
  }
  return nullptr;
}

}  // namespace platform::ui
