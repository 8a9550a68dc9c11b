// The user-interface runtime of a process: its backend, its clock, its event
// loop, its images and its top-level windows. One exists at a time (like the
// window system of a desktop session); programs make it in main, tests in
// their fixture.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/event_loop.h"
#include "platform/ui/images.h"
#include "platform/ui/ui_clock.h"

namespace platform::ui {

class Window;

class Runtime {
 public:
  Runtime(std::unique_ptr<Backend> backend, std::unique_ptr<UiClock> clock);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The runtime of this process; null when none was made.
  static Runtime* Current();

  Backend& GetBackend() { return *backend_; }
  EventLoop& Loop() { return *loop_; }
  UiClock& Clock() { return *clock_; }
  ImageStore& Images() { return images_; }

  // Windows register themselves while they exist.
  void Register(Window* window);
  void Unregister(Window* window);
  const std::vector<Window*>& Windows() const { return windows_; }
  // A top-level window whose title is exactly `title`, null when none.
  Window* FindTopLevel(const std::string& title) const;
  // The visible top-level window under a screen point, null when none.
  Window* WindowAt(Point screen) const;

  Window* Foreground() const { return foreground_; }
  void NoteForeground(Window* window) { foreground_ = window; }

 private:
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<UiClock> clock_;
  std::unique_ptr<EventLoop> loop_;
  ImageStore images_;
  std::vector<Window*> windows_;
  Window* foreground_ = nullptr;
};

}  // namespace platform::ui
