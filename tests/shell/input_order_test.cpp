// Clicks wait behind the keys typed before them until the page has seen
// those keys; whatever comes after a waiting event keeps its place; a key the
// view hands back unhandled is no new key.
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

}  // namespace
}  // namespace kavro::app::shell
