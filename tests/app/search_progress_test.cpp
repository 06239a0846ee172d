// A long search in one document with the real engine: the progress the page
// is told, and a search overtaken by a newer one (or by closing the
// document) stopping as cancelled.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <regex>

#include "app/state/documents.h"
#include "reading_support.h"

namespace kavro::app {
namespace {

using test::code_of;
using test::EngineDriver;

std::future<CommandReply> start(CommandDriver& driver, std::string_view name, std::string args) {
  auto promise = std::make_shared<std::promise<CommandReply>>();
  auto future = promise->get_future();
  driver.dispatcher().dispatch(name, std::move(args), [promise](CommandReply reply) { promise->set_value(reply); });
  return future;
}

std::optional<std::uint64_t> search_ticket(AppState& state, std::uint64_t doc) {
  auto tickets = state.search_tickets.lock();
  const auto it = (*tickets)->find(doc);
  if (it == (*tickets)->end()) return std::nullopt;
  return it->second;
}

std::vector<ScriptedDesktop::Event> progress_events(CommandDriver& driver) {
  std::vector<ScriptedDesktop::Event> events;
  for (auto& event : driver.desktop().events()) {
    if (event.name == "search-progress") events.push_back(std::move(event));
  }
  return events;
}

class SearchProgressTest : public testing::Test {
 protected:
  void SetUp() override {
    std::vector<test::PageSpec> pages;
    for (int i = 0; i < 150; ++i) {
      pages.push_back({612, 792, 0, test::text_at(72, 700, 12, i % 50 == 7 ? "un chat" : "rien"), ""});
    }
    test::write_at(path, test::simple_pdf(pages));
    ASSERT_TRUE(test::is_json(app.open(path)));
  }
  void TearDown() override { std::filesystem::remove_all(path.parent_path()); }

  std::filesystem::path path = test::temp_folder() / "long.pdf";
  EngineDriver app;
};

TEST_F(SearchProgressTest, PagesDoneAreToldUpToTheTotal) {
  EXPECT_EQ(app.run("search_text", R"({"docId":1,"query":"chat","req":3})").body,
            R"([{"page":7,"count":1},{"page":57,"count":1},{"page":107,"count":1}])");
  const auto events = progress_events(app.driver);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().payload, R"({"command":"search_text","req":3,"docId":1,"done":150,"total":150})");
  const std::regex shape(R"(\{"command":"search_text","req":3,"docId":1,"done":(\d+),"total":150\})");
  long last = 0;
  for (const auto& event : events) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(event.payload, match, shape)) << event.payload;
    EXPECT_GT(std::stol(match[1]), last);
    last = std::stol(match[1]);
  }
  // Without "req": the same answer, told with req 0, and no ticket is held.
  EXPECT_EQ(app.run("search_text", R"({"docId":1,"query":"chat"})").body,
            R"([{"page":7,"count":1},{"page":57,"count":1},{"page":107,"count":1}])");
  EXPECT_NE(progress_events(app.driver).back().payload.find(R"("req":0,)"), std::string::npos);
  EXPECT_TRUE((*app.state().search_tickets.lock())->empty());
}

TEST_F(SearchProgressTest, ANewerSearchOrClosingCancelsAWaitingOne) {
  auto document = find_document(app.state(), 1);
  ASSERT_TRUE(document.has_value());
  {
    // The document is busy, so the first search waits for it with its ticket.
    auto busy = (*document)->lock();
    auto first = start(app.driver, "search_text", R"({"docId":1,"query":"chat","req":5})");
    ASSERT_TRUE(test::eventually([&] { return search_ticket(app.state(), 1) == 5u; }));
    // A blank query answers at once and takes the ticket.
    EXPECT_EQ(app.run("search_text", R"({"docId":1,"query":"  ","req":6})").body, "[]");
    busy.reset();
    EXPECT_EQ(code_of(first.get()), "cancelled");
  }
  {
    auto busy = (*document)->lock();
    auto waiting = start(app.driver, "search_text", R"({"docId":1,"query":"chat","req":7})");
    ASSERT_TRUE(test::eventually([&] { return search_ticket(app.state(), 1) == 7u; }));
    forget_document(app.state(), 1);  // as closing does, while the search waits
    busy.reset();
    EXPECT_EQ(code_of(waiting.get()), "cancelled");
  }
  // Cancelled searches are not failures worth the journal, and told nothing.
  EXPECT_TRUE(app.journal().empty());
  EXPECT_TRUE(progress_events(app.driver).empty());
  EXPECT_TRUE((*app.state().search_tickets.lock())->empty());
}

}  // namespace
}  // namespace kavro::app
