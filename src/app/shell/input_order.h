// Input reaches the page in the order it was given. The web view sends a key
// to the page only once the page has handled the one before, while a click
// goes at once: when the page lags behind fast typing, a click overtakes the
// keys typed before it, moves the focus, and those keys land in the next
// field. So the window holds a pointer button back until the page has seen
// every key typed before it, and whatever comes after a held event waits
// behind it. The page reports each key it sees; until its first report (the
// page not loaded yet) nothing waits.
//
// A key the page leaves unhandled (Shift, Ctrl, a key with no default action)
// comes back through the window once more, the same event, for the window's
// own key bindings: it is no new key, so it is neither counted nor held (held,
// the view would take the next real key for it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kavro::app::shell {

enum class InputKind : std::uint8_t {
  key_press,
  key_release,
  button,  // a pointer button pressed (once, twice, three times) or released
  motion,
  other,  // crossing, focus, scrolling: never held, never holding
};

// One input event: its kind and, for a key, the server's time and the key's
// hardware code, which tell a key handed back from a new one. Time 0 (an
// event without a time) is never taken for one handed back.
struct InputEvent {
  InputKind kind = InputKind::other;
  std::uint32_t time = 0;
  std::uint16_t code = 0;
};

class InputOrder {
 public:
  // An event arriving at the view: whether it waits (the caller keeps it,
  // behind those already waiting) or goes on now. `nothing_waiting`: no
  // event waits yet. A key press that goes on is counted as unseen.
  bool must_wait(const InputEvent& event, bool nothing_waiting);

  // The front waiting event: whether it may go now (then the caller passes it
  // on and asks again for the next); a key press that goes is counted.
  bool may_go(const InputEvent& event);

  // The page is up and reports the keys it sees from now on.
  void page_ready() { reporting_ = true; }

  // The page saw one more key.
  void key_seen();

  // The page's reports stopped matching (a key it never saw): the keys
  // counted so far are forgotten. What waits then goes in order, and a click
  // behind keys let go after this still waits for them.
  void give_up() { unseen_ = 0; }

  std::uint64_t unseen() const { return unseen_; }

 private:
  void passed(const InputEvent& event);
  bool handed_back(const InputEvent& event);

  bool reporting_ = false;
  std::uint64_t unseen_ = 0;
  // The key events passed on lately, in a ring: a key comes back only after
  // the page handled it, and the page lags by at most the keys queued before.
  static constexpr std::size_t kRemembered = 256;
  std::array<InputEvent, kRemembered> recent_{};
  std::size_t next_ = 0;
};

}  // namespace kavro::app::shell
