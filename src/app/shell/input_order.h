// Input reaches the page in the order it was given. The web view sends a key
// to the page only once the page has handled the one before, while a click
// goes at once: when the page lags behind fast typing, a click overtakes the
// keys typed before it, moves the focus, and those keys land in the next
// field. So the window holds a pointer button back until the page has seen
// every key typed before it, and whatever comes after a held event waits
// behind it. The page reports each key it sees; until its first report (the
// page not loaded yet) nothing waits.
#pragma once

#include <cstdint>

namespace kavro::app::shell {

enum class InputKind : std::uint8_t {
  key_press,
  key_release,
  button,  // a pointer button pressed (once, twice, three times) or released
  motion,
  other,  // crossing, focus, scrolling: never held, never holding
};

class InputOrder {
 public:
  // An event arriving at the view: whether it waits (the caller keeps it,
  // behind those already waiting) or goes on now. `nothing_waiting`: no
  // event waits yet. A key press that goes on is counted as unseen.
  bool must_wait(InputKind kind, bool nothing_waiting);

  // The front waiting event: whether it may go now (then the caller passes it
  // on and asks again for the next); a key press that goes is counted.
  bool may_go(InputKind kind);

  // The page is up and reports the keys it sees from now on.
  void page_ready() { reporting_ = true; }

  // The page saw one more key.
  void key_seen();

  // The page's reports stopped matching (a key it never saw): what waits goes
  // anyway, and the count starts again.
  void give_up() { unseen_ = 0; }

  std::uint64_t unseen() const { return unseen_; }

 private:
  void count_key_press();
  bool reporting_ = false;
  std::uint64_t unseen_ = 0;
};

}  // namespace kavro::app::shell
