#include "app/shell/input_order.h"

namespace kavro::app::shell {

void InputOrder::count_key_press() {
  if (reporting_) ++unseen_;
}

bool InputOrder::must_wait(InputKind kind, bool nothing_waiting) {
  if (kind == InputKind::other) return false;
  // Whatever follows a waiting event keeps its place behind it.
  if (!nothing_waiting) return true;
  if (kind == InputKind::button) return unseen_ > 0;
  if (kind == InputKind::key_press) count_key_press();
  return false;
}

bool InputOrder::may_go(InputKind kind) {
  if (kind == InputKind::button) return unseen_ == 0;
  if (kind == InputKind::key_press) count_key_press();
  return true;
}

void InputOrder::key_seen() {
  reporting_ = true;
  // Keys the page saw that never passed here (synthesised into the view)
  // leave nothing to wait for.
  if (unseen_ > 0) --unseen_;
}

}  // namespace kavro::app::shell
