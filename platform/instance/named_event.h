// Named events: a flag threads wait on, found again by its name within the
// process. Manual-reset events stay signalled until reset; auto-reset ones
// release one waiter and clear again.
#pragma once

#include <memory>
#include <string>

namespace platform::instance {

class NamedEvent {
 public:
  NamedEvent() = default;  // no event
  // Creates the event `name`, or opens it when it exists already (then the
  // reset kind and initial state of the first creation hold).
  static NamedEvent Create(const std::string& name, bool manualReset, bool initiallySignalled);
  // The existing event `name`; an empty handle when there is none.
  static NamedEvent Open(const std::string& name);

  bool IsValid() const { return state_ != nullptr; }
  void Set();
  void Reset();
  // True when the event was signalled within `timeoutMs` (-1 waits forever).
  bool Wait(int timeoutMs);

  struct State;

 private:
  explicit NamedEvent(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace platform::instance
