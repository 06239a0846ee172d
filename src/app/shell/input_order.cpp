#include "app/shell/input_order.h"

namespace kavro::app::shell {
namespace {

bool is_key(InputKind kind) { return kind == InputKind::key_press || kind == InputKind::key_release; }

}  // namespace

void InputOrder::passed(const InputEvent& event) {
  if (!is_key(event.kind)) return;
  if (event.kind == InputKind::key_press && reporting_) ++unseen_;
  if (event.time == 0) return;
  recent_[next_] = event;
  next_ = (next_ + 1) % kRemembered;
}

bool InputOrder::handed_back(const InputEvent& event) {
  if (!is_key(event.kind) || event.time == 0) return false;
  for (InputEvent& known : recent_) {
    if (known.kind == event.kind && known.time == event.time && known.code == event.code) {
      // It comes back once.
      known = InputEvent{};
      return true;
    }
  }
  return false;
}

bool InputOrder::must_wait(const InputEvent& event, bool nothing_waiting) {
  if (event.kind == InputKind::other || handed_back(event)) return false;
  // Whatever follows a waiting event keeps its place behind it.
  if (!nothing_waiting) return true;
  if (event.kind == InputKind::button) return unseen_ > 0;
  passed(event);
  return false;
}

bool InputOrder::may_go(const InputEvent& event) {
  if (event.kind == InputKind::button) return unseen_ == 0;
  passed(event);
  return true;
}

void InputOrder::key_seen() {
  reporting_ = true;
  // Keys the page saw that never passed here (synthesised into the view)
  // leave nothing to wait for.
  if (unseen_ > 0) --unseen_;
}

}  // namespace kavro::app::shell
