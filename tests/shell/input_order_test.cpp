// Clicks wait behind the keys typed before them until the page has seen
// those keys; whatever comes after a waiting event keeps its place.
#include "app/shell/input_order.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace kavro::app::shell {
namespace {

// The window's side as the shell plays it: events arrive, wait or go on;
// the page's reports let the waiting ones go, in order.
struct Window {
  InputOrder order;
  std::deque<std::pair<InputKind, std::string>> waiting;
  std::vector<std::string> passed;

  void arrive(InputKind kind, std::string name) {
    if (order.must_wait(kind, waiting.empty())) {
      waiting.emplace_back(kind, std::move(name));
    } else {
      passed.push_back(std::move(name));
    }
  }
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
    for (const char key : keys) arrive(InputKind::key_press, std::string(1, key));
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
  window.arrive(InputKind::key_release, "M released");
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

TEST(InputOrder, GivingUpLetsEverythingGoAndCountsAgain) {
  Window window;
  window.order.page_ready();
  window.type("xyz");
  window.click("field");
  window.page_sees(1);
  ASSERT_EQ(window.waiting.size(), 2u);
  // The page missed a key: after the wait limit everything goes.
  for (auto& [kind, name] : window.waiting) window.passed.push_back(name);
  window.waiting.clear();
  window.order.give_up();
  EXPECT_EQ(window.order.unseen(), 0u);
  window.click("again");
  EXPECT_TRUE(window.waiting.empty());
}

}  // namespace
}  // namespace kavro::app::shell
