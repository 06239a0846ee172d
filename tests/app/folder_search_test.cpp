// search_folder with the real engine: which files of a folder are searched,
// in which order, the matches, and opening one of them afterwards.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/commands/reading_commands.h"
#include "reading_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using test::code_of;
using test::EngineDriver;

std::string pdf_with(const std::vector<std::string>& page_texts) {
  std::vector<test::PageSpec> pages;
  for (const auto& text : page_texts) pages.push_back({612, 792, 0, test::text_at(72, 700, 12, text), ""});
  return test::simple_pdf(pages);
}

class FolderSearch : public testing::Test {
 protected:
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  CommandReply search(const std::string& query) {
    app.driver.desktop().answer_folder(DialogChoice{folder});
    return app.run("search_folder", R"({"query":")" + query + R"("})");
  }
  std::vector<fs::path> found() { return **app.state().folder_hits.lock(); }

  fs::path folder = test::temp_folder();
  EngineDriver app;
};

TEST_F(FolderSearch, SearchesThePdfFilesOfTheFolderInByteOrder) {
  const std::string one = pdf_with({"un chat"});
  test::write_at(folder / "B.pdf", pdf_with({"rien", "chat et chat", "rien", "le chat"}));
  test::write_at(folder / "a.pdf", one);
  test::write_at(folder / "Report.PDF", one);
  test::write_at(folder / "x.Pdf", one);
  test::write_at(folder / "\xc3\xa9t\xc3\xa9 chat.pdf", one);
  test::write_at(folder / "sans.pdf", pdf_with({"un chien"}));
  // Not searched: other extensions, a bare ".pdf", a folder, a link, a name
  // that is not UTF-8; and skipped quietly: a damaged and a protected file.
  test::write_at(folder / "x.pdfx", one);
  test::write_at(folder / ".pdf", one);
  test::write_at(folder / "\xff.pdf", one);
  fs::create_directory(folder / "y.pdf");
  test::write_at(folder / "y.pdf" / "inner.pdf", one);
  fs::create_symlink(folder / "a.pdf", folder / "z.pdf");
  test::write_at(folder / "casse.pdf", "%PDF-1.7\nchat\n");
  ASSERT_TRUE(test::encrypt_pdf(folder / "a.pdf", folder / "prot\xc3\xa9g\xc3\xa9.pdf", "secret"));

  const auto reply = search("  Chat ");
  EXPECT_EQ(reply.body, R"([{"idx":0,"name":"B.pdf","total":3,"first":1},)"
                        R"({"idx":1,"name":"Report.PDF","total":1,"first":0},)"
                        R"({"idx":2,"name":"a.pdf","total":1,"first":0},)"
                        R"({"idx":3,"name":"x.Pdf","total":1,"first":0},)"
                        R"({"idx":4,"name":"été chat.pdf","total":1,"first":0}])");
  ASSERT_EQ(found().size(), 5u);
  EXPECT_EQ(found()[1], folder / "Report.PDF");
  EXPECT_TRUE(app.journal().empty());
  // No engine folder is left behind.
  EXPECT_TRUE((*app.state().docs.lock())->empty());

  const auto opened = app.run("open_pdf", R"({"password":null,"retry":false,"found":4,"recent":null})");
  EXPECT_NE(opened.body.find(R"("name":"été chat.pdf")"), std::string::npos) << opened.body;
}

TEST_F(FolderSearch, BlankCancelledAndEmptySearches) {
  test::write_at(folder / "a.pdf", pdf_with({"chat"}));
  ASSERT_EQ(search("chat").body, R"([{"idx":0,"name":"a.pdf","total":1,"first":0}])");

  // No dialog for a blank or too long query, and the list stays.
  for (const std::string& query : {std::string(" \\t "), std::string(257, 'a')}) {
    EXPECT_EQ(app.run("search_folder", R"({"query":")" + query + R"("})").body, "[]");
  }
  EXPECT_EQ(app.driver.desktop().dialogs().size(), 1u);
  EXPECT_EQ(app.run("search_folder", R"({"query":"chat"})").body, "[]");  // cancelled
  EXPECT_EQ(found().size(), 1u);

  EXPECT_EQ(search("chien").body, "[]");
  EXPECT_TRUE(found().empty());
  EXPECT_EQ(code_of(app.run("open_pdf", R"({"password":null,"retry":false,"found":0,"recent":null})")), "no_such_doc");

  app.driver.desktop().answer_folder(DialogChoice{std::nullopt});
  EXPECT_EQ(code_of(app.run("search_folder", R"({"query":"chat"})")), "io");
  app.driver.desktop().answer_folder(DialogChoice{folder / "absent"});
  EXPECT_EQ(code_of(app.run("search_folder", R"({"query":"chat"})")), "io");
  CommandDriver bare;
  bare.desktop().answer_folder(DialogChoice{folder});
  testing::internal::CaptureStderr();
  EXPECT_EQ(code_of(*bare.run("search_folder", R"({"query":"chat"})")), "internal");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[interne] chemins du worker\n");
}

TEST_F(FolderSearch, AtMostThreeHundredFiles) {
  const std::string one = pdf_with({"chat"});
  for (int i = 0; i <= 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%03d.pdf", i);
    test::write_at(folder / name, one);
  }
  const auto reply = search("chat");
  EXPECT_EQ(found().size(), 300u);
  EXPECT_EQ(found().back().filename(), "p299.pdf");
  EXPECT_NE(reply.body.find(R"({"idx":299,"name":"p299.pdf","total":1,"first":0}])"), std::string::npos);
}

// A file far longer than the others is searched in page ranges by several
// engines: the totals and first pages are those of one whole search, and
// the page is told how many files are done.
TEST_F(FolderSearch, ALongFileSplitAcrossEnginesCountsAsOneSearch) {
  std::vector<std::string> long_texts(1203, "rien");
  for (const int page : {260, 499, 500, 750, 1202}) long_texts[static_cast<std::size_t>(page)] = "chat et chat";
  long_texts[1000] = "chat";
  test::write_at(folder / "long.pdf", pdf_with(long_texts));
  std::vector<std::string> late(1203, "rien");
  late[1202] = "chat";
  test::write_at(folder / "tard.pdf", pdf_with(late));  // its only hit beyond the first range
  test::write_at(folder / "court.pdf", pdf_with({"rien", "chat"}));

  app.driver.desktop().answer_folder(DialogChoice{folder});
  EXPECT_EQ(app.run("search_folder", R"({"query":"chat","req":4})").body,
            R"([{"idx":0,"name":"court.pdf","total":1,"first":1},)"
            R"({"idx":1,"name":"long.pdf","total":11,"first":260},)"
            R"({"idx":2,"name":"tard.pdf","total":1,"first":1202}])");
  std::vector<ScriptedDesktop::Event> events;
  for (auto& event : app.driver.desktop().events()) {
    if (event.name == "search-progress") events.push_back(std::move(event));
  }
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().payload, R"({"command":"search_folder","req":4,"done":0,"total":3})");
  EXPECT_EQ(events.back().payload, R"({"command":"search_folder","req":4,"done":3,"total":3})");
  EXPECT_TRUE((*app.state().search_tickets.lock())->empty());
}

}  // namespace
}  // namespace kavro::app
