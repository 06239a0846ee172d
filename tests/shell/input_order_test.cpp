// Clicks wait behind the keys typed before them until the page has seen
// those keys; whatever comes after a waiting event keeps its place; a key the
// view hands back unhandled is no new key; the window gives up on a key only
// once the page's answers show it missed one, never while the page is busy.
#include "app/shell/input_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kavro::app::shell {
namespace {

// The window's side as the shell plays it: events arrive, wait or go on;
// the page's reports let the waiting ones go, in order. Each key event gets
// the next server time; its code is its character's.
struct Window {
  InputOrder order;
  std::deque<std::pair<InputEvent, std::string>> waiting;
  std::vector<std::string> passed;
  std::map<std::string, InputEvent> sent;
  std::uint32_t clock = 1000;

  void arrive(InputEvent event, std::string name) {
    sent[name] = event;
    if (order.must_wait(event, waiting.empty())) {
      waiting.emplace_back(event, std::move(name));
    } else {
      passed.push_back(std::move(name));
    }
  }
  void arrive(InputKind kind, std::string name) { arrive(InputEvent{kind}, std::move(name)); }
  void key(InputKind kind, const std::string& name) {
    arrive(InputEvent{kind, ++clock, static_cast<std::uint16_t>(name[0])}, name);
  }
  // The view gives back a key event the page left unhandled: the same event.
  void hand_back(const std::string& name) { arrive(sent.at(name), name + " again"); }
  void release() {
    while (!waiting.empty() && order.may_go(waiting.front().first)) {
      passed.push_back(std::move(waiting.front().second));
      waiting.pop_front();
    }
  }
  void page_sees(int keys) {
    for (int i = 0; i < keys; ++i) order.key_seen();
    release();
  }
  void type(const std::string& keys) {
    for (const char k : keys) key(InputKind::key_press, std::string(1, k));
  }
  // Each key pressed and released, as a person types.
  void stroke(const std::string& keys) {
    for (const char k : keys) {
      key(InputKind::key_press, std::string(1, k));
      key(InputKind::key_release, std::string(1, k) + " up");
    }
  }
  // The wait ran out: the window asks, and the page answers with no key
  // reported in between; what the window does next.
  InputOrder::Next silent_answer() {
    EXPECT_TRUE(order.ask());
    const InputOrder::Next next = order.answered();
    if (next == InputOrder::Next::gave_up) release();
    return next;
  }
  void click(const std::string& name) {
    arrive(InputKind::button, name + "↓");
    arrive(InputKind::button, name + "↑");
  }
};

using Names = std::vector<std::string>;

TEST(InputOrder, AClickWaitsForTheKeysTypedBeforeIt) {
  Window window;
  window.order.page_ready();
  window.type("CH93");
  window.page_sees(2);
  window.click("name");
  // Typed after the click: behind it, though no click holds keys.
  window.type("M");
  window.key(InputKind::key_release, "M released");
  window.arrive(InputKind::motion, "move");
  // Crossing and scrolling never wait.
  window.arrive(InputKind::other, "leave");
  EXPECT_EQ(window.passed, (Names{"C", "H", "9", "3", "leave"}));
  window.page_sees(1);
  EXPECT_EQ(window.waiting.size(), 5u);
  window.page_sees(1);
  EXPECT_EQ(window.passed, (Names{"C", "H", "9", "3", "leave", "name↓", "name↑", "M", "M released", "move"}));
  // The key behind the click is counted once it went: the next click waits for it.
  window.click("street");
  EXPECT_EQ(window.waiting.size(), 2u);
  window.page_sees(1);
  EXPECT_TRUE(window.waiting.empty());
}

TEST(InputOrder, NothingWaitsUntilThePageReports) {
  Window window;
  window.type("ab");
  window.click("field");
  EXPECT_EQ(window.passed, (Names{"a", "b", "field↓", "field↑"}));
  // Keys the page saw that never passed the window (synthesised into the
  // view) leave nothing to wait for.
  window.page_sees(5);
  window.type("c");
  window.click("other");
  EXPECT_EQ(window.waiting.size(), 2u);
  window.page_sees(1);
  EXPECT_TRUE(window.waiting.empty());
}

TEST(InputOrder, AKeyHandedBackIsNoNewKey) {
  Window window;
  window.order.page_ready();
  // A capital: Shift, then A; the page sees both, and hands Shift back
  // unhandled (while nothing waits, and again while a click waits).
  window.key(InputKind::key_press, "Shift");
  window.key(InputKind::key_press, "A");
  window.page_sees(1);
  window.hand_back("Shift");
  window.key(InputKind::key_release, "Shift up");
  window.click("next");
  EXPECT_EQ(window.waiting.size(), 2u);
  window.hand_back("Shift up");
  EXPECT_EQ(window.waiting.size(), 2u);
  window.page_sees(1);
  EXPECT_TRUE(window.waiting.empty());
  EXPECT_EQ(window.passed, (Names{"Shift", "A", "Shift again", "Shift up", "Shift up again", "next↓", "next↑"}));
  // Handed back once: the same event a second time is a key of its own, and
  // an event without a time is never taken for one handed back.
  window.hand_back("Shift");
  window.arrive(InputEvent{InputKind::key_press, 0, 7}, "untimed");
  window.arrive(InputEvent{InputKind::key_press, 0, 7}, "untimed twice");
  EXPECT_EQ(window.order.unseen(), 3u);
}

TEST(InputOrder, GivingUpForgetsTheKeysCountedButKeepsTheOrder) {
  Window window;
  window.order.page_ready();
  window.type("Mx");
  window.click("iban");
  window.type("ES91");
  window.click("date");
  window.page_sees(1);
  ASSERT_EQ(window.waiting.size(), 8u);
  // The page missed a key: the click and the keys after it go, and the next
  // click waits for those keys.
  window.order.give_up();
  window.release();
  EXPECT_EQ(window.passed, (Names{"M", "x", "iban↓", "iban↑", "E", "S", "9", "1"}));
  EXPECT_EQ(window.waiting.size(), 2u);
  window.page_sees(4);
  EXPECT_TRUE(window.waiting.empty());
}

using Next = InputOrder::Next;

TEST(InputOrder, APageBusyWithTheKeysBeforeAClickIsWaitedFor) {
  Window window;
  window.order.page_ready();
  // Nothing unseen: nothing to ask.
  EXPECT_FALSE(window.order.ask());
  window.stroke("42");
  // The page starts on 4 and is still on it when the click's wait runs out;
  // the view holds 4's release and 2 until it is done.
  window.page_sees(1);
  window.click("author");
  // Each silent answer: the page finished the event it was on, and the view
  // sent the next one (4 done, then its release).
  EXPECT_EQ(window.silent_answer(), Next::ask_again);
  EXPECT_EQ(window.silent_answer(), Next::ask_again);
  // The third question goes behind 2, whose report comes first.
  ASSERT_TRUE(window.order.ask());
  EXPECT_FALSE(window.order.ask());  // one question at a time
  window.page_sees(1);
  EXPECT_EQ(window.order.answered(), Next::wait);
  EXPECT_EQ(window.passed, (Names{"4", "4 up", "2", "2 up", "author↓", "author↑"}));
}

TEST(InputOrder, APageThatMissedAKeyIsGivenUpOnOnceNothingCanBeInFlight) {
  Window window;
  window.order.page_ready();
  window.stroke("ES9");
  window.click("iban");
  window.type("1");
  // A report between question and answer: the page is catching up, and the
  // silent answers after it count afresh from the key it reported.
  ASSERT_TRUE(window.order.ask());
  window.page_sees(1);
  EXPECT_EQ(window.order.answered(), Next::wait);
  EXPECT_EQ(window.silent_answer(), Next::ask_again);
  window.page_sees(1);
  EXPECT_EQ(window.silent_answer(), Next::ask_again);
  EXPECT_EQ(window.silent_answer(), Next::ask_again);
  EXPECT_EQ(window.waiting.size(), 3u);
  // The page never reports 9: past S and its release nothing is in flight.
  EXPECT_EQ(window.silent_answer(), Next::gave_up);
  EXPECT_EQ(window.passed, (Names{"E", "E up", "S", "S up", "9", "9 up", "iban↓", "iban↑", "1"}));
  // The key after the click is counted afresh: the next click waits for it,
  // and for as many answers as 9 and its release may still hold it up.
  window.click("date");
  EXPECT_EQ(window.waiting.size(), 2u);
  EXPECT_EQ(window.silent_answer(), Next::ask_again);
  EXPECT_EQ(window.silent_answer(), Next::ask_again);
  EXPECT_EQ(window.silent_answer(), Next::gave_up);
  EXPECT_TRUE(window.waiting.empty());
}

}  // namespace
}  // namespace kavro::app::shell
