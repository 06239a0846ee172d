// Input reaches the page in the order it was given. The web view sends a key
// to the page only once the page has handled the one before, while a click
// goes at once: when the page lags behind fast typing, a click overtakes the
// keys typed before it, moves the focus, and those keys land in the next
// field. So the window holds a pointer button back until the page has seen
// every key typed before it, and whatever comes after a held event waits
// behind it. The page reports each key it sees, as it starts to handle it;
// until its first report (the page not loaded yet) nothing waits.
//
// A page may miss a key, and then a click would wait for ever. How long one
// key takes tells nothing (a busy machine, a heavy page), so when a click has
// waited a while the window asks the page a question whose answer comes back
// only once the page has handled every event sent to it before. An answer
// with no key reported since the question proves the page finished what it
// had, but not that it was sent every key: the view still holds the events
// behind the one the page was on, and sends the next only once that one is
// done. Each such silent answer thus clears at least one event in flight, and
// no more can be in flight before the next key the page reports than the
// events passed from the last key it reported up to that one. Only once more
// silent answers came back than that has the page missed a key.
//
// A key the page leaves unhandled (Shift, Ctrl, a key with no default action)
// comes back through the window once more, the same event, for the window's
// own key bindings: it is no new key, so it is neither counted nor held (held,
// the view would take the next real key for it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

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

  // What the window does once the page answered its question.
  enum class Next : std::uint8_t {
    wait,       // the page is catching up (or nothing is unseen): wait again
    ask_again,  // events may still be in flight: ask once more
    gave_up,    // the page missed a key: what waits goes (give_up was done)
  };

  // The window's wait ran out with keys unseen: whether to ask the page now
  // (not while a question is out). Asking starts listening for reports.
  bool ask();

  // The answer to the question came back (or the question failed: the page
  // is gone, and answers no more).
  Next answered();

  // The page's reports stopped matching (a key it never saw): the keys
  // counted so far are forgotten. What waits then goes in order, and a click
  // behind keys let go after this still waits for them.
  void give_up();

  std::uint64_t unseen() const { return unreported_.size(); }

 private:
  void passed(const InputEvent& event);
  bool handed_back(const InputEvent& event);

  bool reporting_ = false;
  // For each key press the page has not reported yet, oldest first: the key
  // events passed from it up to the next press (itself included).
  std::deque<std::uint64_t> unreported_;
  // The same for the last press the page reported: what may still be in
  // flight before the first unreported one.
  std::uint64_t after_reported_ = 0;
  bool asking_ = false;
  bool seen_since_asking_ = false;
  std::uint64_t silent_answers_ = 0;
  // The key events passed on lately, in a ring: a key comes back only after
  // the page handled it, and the page lags by at most the keys queued before.
  static constexpr std::size_t kRemembered = 256;
  std::array<InputEvent, kRemembered> recent_{};
  std::size_t next_ = 0;
};

}  // namespace kavro::app::shell
