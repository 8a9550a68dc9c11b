// What a scripted run needs from the desktop services: answers given in
// advance to the next message boxes, and the balloons shown so far. Both
// work the same on every backend.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/backend.h"

namespace platform::ui {

// The next message box is not shown: it returns `answer` at once (and is
// written to the transcript as if answered).
void QueueMessageBoxAnswer(int answer);
// The message boxes and balloons of this process so far, oldest first.
struct ShownBox {
  std::string text;
  std::string caption;
};
std::vector<ShownBox> ShownMessageBoxes();
std::vector<Balloon> ShownBalloons();

namespace detail {
// Called by the services: true (with the answer) when one was queued.
bool TakeQueuedAnswer(int& answer);
void NoteMessageBox(const std::string& text, const std::string& caption);
void NoteBalloon(const Balloon& balloon);
}  // namespace detail

}  // namespace platform::ui
