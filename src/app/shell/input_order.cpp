#include "app/shell/input_order.h"

#include <numeric>

namespace kavro::app::shell {
namespace {

bool is_key(InputKind kind) { return kind == InputKind::key_press || kind == InputKind::key_release; }

}  // namespace

void InputOrder::passed(const InputEvent& event) {
  if (!is_key(event.kind)) return;
  if (reporting_) {
    if (event.kind == InputKind::key_press) {
      unreported_.push_back(1);
    } else {
      ++(unreported_.empty() ? after_reported_ : unreported_.back());
    }
  }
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
  if (event.kind == InputKind::button) return !unreported_.empty();
  passed(event);
  return false;
}

bool InputOrder::may_go(const InputEvent& event) {
  if (event.kind == InputKind::button) return unreported_.empty();
  passed(event);
  return true;
}

void InputOrder::key_seen() {
  reporting_ = true;
  seen_since_asking_ = true;
  silent_answers_ = 0;
  // Keys the page saw that never passed here (synthesised into the view)
  // leave nothing to wait for.
  if (unreported_.empty()) {
    after_reported_ = 1;
    return;
  }
  after_reported_ = unreported_.front();
  unreported_.pop_front();
}

bool InputOrder::ask() {
  if (asking_ || unreported_.empty()) return false;
  asking_ = true;
  seen_since_asking_ = false;
  return true;
}

InputOrder::Next InputOrder::answered() {
  asking_ = false;
  if (seen_since_asking_ || unreported_.empty()) {
    silent_answers_ = 0;
    return Next::wait;
  }
  ++silent_answers_;
  if (silent_answers_ <= after_reported_) return Next::ask_again;
  give_up();
  return Next::gave_up;
}

void InputOrder::give_up() {
  // The page may still be on the events after the key it missed: they go
  // before the next key it reports.
  after_reported_ = std::accumulate(unreported_.begin(), unreported_.end(), std::uint64_t{0});
  unreported_.clear();
  silent_answers_ = 0;
}

}  // namespace kavro::app::shell
