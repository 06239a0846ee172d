// The recent list: its order and bounds, its file, and how it survives a
// restart or a damaged file.
#include "app/state/recent.h"

#include <gtest/gtest.h>

#include "app/commands/driver.h"
#include "state_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> recent_of(AppState& state) { return **state.recent.lock(); }

// n empty files a0.pdf .. a{n-1}.pdf in `folder`.
std::vector<fs::path> make_files(const fs::path& folder, int n) {
  std::vector<fs::path> files;
  for (int i = 0; i < n; ++i) files.push_back(test::write_at(folder / ("a" + std::to_string(i) + ".pdf"), "%PDF"));
  return files;
}

TEST(RecentList, MostRecentFirstBoundedAndWithoutDuplicates) {
  AppState state;
  for (int i = 0; i < 13; ++i) add_recent_file(state, "/d/" + std::to_string(i) + ".pdf");
  auto list = recent_of(state);
  ASSERT_EQ(list.size(), 12u);
  EXPECT_EQ(list.front(), "/d/12.pdf");
  EXPECT_EQ(list.back(), "/d/1.pdf");  // the oldest went

  add_recent_file(state, "/d//10.pdf");  // third in the list, another spelling
  list = recent_of(state);
  ASSERT_EQ(list.size(), 12u);
  EXPECT_EQ(list.front(), "/d//10.pdf");
  EXPECT_EQ(list[1], "/d/12.pdf");
  EXPECT_EQ(list[2], "/d/11.pdf");
}

TEST(RecentList, FileHoldsTheCompactArrayWithEscapes) {
  const auto data = test::temp_folder();
  AppState state;
  load_recent_files(state, data);
  add_recent_file(state, "/d/plain.pdf");
  add_recent_file(state, "/d/quo\"te\nnew\\été.pdf");
  add_recent_file(state, std::string("/d/bad\xff.pdf"));
  EXPECT_EQ(test::read_at(data / "recent.json"),
            "[\"/d/bad\xEF\xBF\xBD.pdf\",\"/d/quo\\\"te\\nnew\\\\été.pdf\",\"/d/plain.pdf\"]");
  std::string empty;
  write_json_string_list({}, empty);
  EXPECT_EQ(empty, "[]");
  // No temporary sibling stays behind.
  EXPECT_EQ(test::names_in(data), std::vector<std::string>{"recent.json"});
}

TEST(RecentList, SurvivesARestartKeepingOnlyRegularFiles) {
  const auto data = test::temp_folder() / "nested" / "data";  // created at start-up
  const auto docs = test::temp_folder();
  auto files = make_files(docs, 14);
  {
    AppState first;
    load_recent_files(first, data);
    for (const auto& file : files) add_recent_file(first, file);
  }
  // Between the runs one file goes and one becomes a folder or a broken link.
  fs::remove(files[13]);
  fs::remove(files[12]);
  fs::create_directory(files[12]);
  fs::remove(files[11]);
  fs::create_symlink(docs / "missing.pdf", files[11]);

  AppState second;
  load_recent_files(second, data);
  const auto list = recent_of(second);
  ASSERT_EQ(list.size(), 9u);  // a10 .. a2: the 12 stored, less the three gone
  EXPECT_EQ(list.front(), files[10]);
  EXPECT_EQ(list.back(), files[2]);
  ASSERT_NE(second.recent_file.get(), nullptr);
  EXPECT_EQ(*second.recent_file.get(), data / "recent.json");
  // The folders made at start-up and the file are the user's alone.
  EXPECT_EQ(fs::status(data).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(data.parent_path()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(data / "recent.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(RecentList, DataFolderThatCannotBeMadeGivesAnEmptyList) {
  const auto data = test::write_at(test::temp_folder() / "fichier", "x") / "share" / "pdf-kavro";
  AppState state;
  load_recent_files(state, data);
  EXPECT_TRUE(recent_of(state).empty());
  add_recent_file(state, "/d/a.pdf");  // kept in memory; the file cannot be written
  EXPECT_EQ(recent_of(state), std::vector<fs::path>{"/d/a.pdf"});
}

TEST(RecentList, ReadsTwentyEntriesAsTheFirstTwelveFiles) {
  const auto data = test::temp_folder();
  const auto docs = test::temp_folder();
  auto files = make_files(docs, 20);
  std::vector<std::string> texts;
  texts.push_back((docs / "gone.pdf").string());
  for (const auto& file : files) texts.push_back(file.string());
  std::string json = "  \n";
  write_json_string_list(texts, json);
  json += "\n ";
  test::write_at(data / "recent.json", json);
  AppState state;
  load_recent_files(state, data);
  const auto list = recent_of(state);
  ASSERT_EQ(list.size(), 12u);
  EXPECT_EQ(list.front(), files[0]);
  EXPECT_EQ(list.back(), files[11]);
}

TEST(RecentList, DamagedFileGivesAnEmptyListAndStaysUntilTheNextWrite) {
  const auto docs = test::temp_folder();
  const std::string file = (docs / "a.pdf").string();
  test::write_at(file, "%PDF");
  const std::string good = "[\"" + file + "\"]";
  const std::vector<std::string> damaged = {
      "{}",
      "3",
      "\"" + file + "\"",
      "[\"" + file + "\",1]",
      good + "x",
      good + ",[]",
      "[\"" + file + "\"",
      "",
      "\xEF\xBB\xBF" + good,
      "[\"\xff\"]",
  };
  for (const auto& text : damaged) {
    const auto data = test::temp_folder();
    test::write_at(data / "recent.json", text);
    AppState state;
    load_recent_files(state, data);
    EXPECT_TRUE(recent_of(state).empty()) << text;
    EXPECT_EQ(test::read_at(data / "recent.json"), text);
    add_recent_file(state, file);
    EXPECT_EQ(test::read_at(data / "recent.json"), good);
  }
}

TEST(RecentList, WithoutADataDirectoryLivesInMemoryOnly) {
  CommandDriver driver;
  add_recent_file(driver.state(), "/d/a.pdf");
  add_recent_file(driver.state(), "/d/b.pdf");
  EXPECT_EQ(driver.run("forget_recent", R"({"idx":1})"), CommandReply::null());
  EXPECT_EQ(recent_of(driver.state()), std::vector<fs::path>{"/d/b.pdf"});
}

TEST(ForgetRecent, RemovesEveryEqualEntryAndRewritesTheFile) {
  const auto data = test::temp_folder();
  CommandDriver driver;
  load_recent_files(driver.state(), data);
  **driver.state().recent.lock() = {"/d/a.pdf", "/d/b.pdf", "/d//a.pdf"};
  EXPECT_EQ(driver.run("forget_recent", R"({"idx":2})"), CommandReply::null());
  EXPECT_EQ(recent_of(driver.state()), std::vector<fs::path>{"/d/b.pdf"});
  EXPECT_EQ(test::read_at(data / "recent.json"), "[\"/d/b.pdf\"]");

  const auto past_end = driver.run("forget_recent", R"({"idx":1})");
  ASSERT_TRUE(past_end.has_value());
  EXPECT_EQ(past_end->body, R"({"code":"no_such_doc","message":"Document non ouvert."})");
  EXPECT_TRUE((*driver.state().journal.lock())->empty());
}

}  // namespace
}  // namespace kavro::app
