// Text and image export and the from-PDF conversions through the command
// layer and the real doc-engine: what lands on disk, names, and refusals.
#include "app/commands/export_commands.h"

#include <gtest/gtest.h>

#include "editing_support.h"
#include "jpeg_probe.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using test::code_of;
using test::EngineDriver;

// Pages whose texts are "A", nothing, and "C".
std::string three_pages() {
  return test::simple_pdf({test::PageSpec{612, 792, 0, test::text_at(72, 700, 24, "A"), ""},
                           test::PageSpec{612, 792, 0, "", ""},
                           test::PageSpec{300, 600, 0, test::text_at(72, 500, 24, "C"), ""}});
}

class ExportCommands : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::is_json(app.open(file))); }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  std::string last_default_name() { return app.driver.desktop().dialogs().back().default_name; }

  fs::path folder = test::temp_folder();
  fs::path file = test::write_at(folder / "report.pdf", three_pages());
  EngineDriver app;
};

TEST_F(ExportCommands, TextOfEveryPageEachFollowedByTwoLineFeeds) {
  EXPECT_EQ(app.run("export_text", R"({"docId":1})").body, "false");
  EXPECT_EQ(last_default_name(), "report.txt");
  const fs::path target = folder / "out.txt";
  test::write_at(target, "old");
  app.driver.desktop().choose_save(target);
  ASSERT_EQ(app.run("export_text", R"({"docId":1})").body, test::created_reply(target, 0));
  EXPECT_EQ(test::read_at(target), "A\n\n\n\nC\n\n");
  EXPECT_EQ(test::names_in(folder), (std::vector<std::string>{"out.txt", "report.pdf"}));
  app.driver.desktop().choose_save(folder / "x.txt");
  EXPECT_EQ(code_of(app.run("export_text", R"({"docId":9})")), "no_such_doc");
  EXPECT_FALSE(fs::exists(folder / "x.txt"));
  // Onto the open document's own file, as every conversion does: refused,
  // and so is the calendar there.
  app.driver.desktop().choose_save(file);
  EXPECT_EQ(code_of(app.run("export_text", R"({"docId":1})")), "same_file");
  app.driver.desktop().choose_save(file);
  EXPECT_EQ(code_of(app.run("save_ics", R"({"name":"x","content":"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR"})")),
            "same_file");
  EXPECT_EQ(test::read_at(file), three_pages());
}

TEST_F(ExportCommands, OneJpegPerPageUnderFreeNames) {
  const fs::path out = folder / "images";
  fs::create_directory(out);
  EXPECT_EQ(app.run("export_images", R"({"docId":1})").body, "false");
  // Each run names its first image and how many it wrote.
  app.driver.desktop().answer_folder(DialogChoice{out});
  ASSERT_EQ(app.run("export_images", R"({"docId":1})").body, test::created_reply(out / "report - page 001.jpg", 0, 3));
  app.driver.desktop().answer_folder(DialogChoice{out});
  ASSERT_EQ(app.run("export_images", R"({"docId":1})").body,
            test::created_reply(out / "report - page 001 (2).jpg", 1, 3));
  EXPECT_EQ(test::names_in(out),
            (std::vector<std::string>{"report - page 001 (2).jpg", "report - page 001.jpg", "report - page 002 (2).jpg",
                                      "report - page 002.jpg", "report - page 003 (2).jpg", "report - page 003.jpg"}));
  const auto first = test::jpeg_layout(test::read_at(out / "report - page 001.jpg"));
  EXPECT_EQ(first.width, 2000);
  EXPECT_EQ(first.height, 2588);
  const auto last = test::jpeg_layout(test::read_at(out / "report - page 003.jpg"));
  EXPECT_EQ(last.width, 2000);
  EXPECT_EQ(last.height, 4000);
  app.driver.desktop().answer_folder(DialogChoice{std::nullopt});
  EXPECT_EQ(code_of(app.run("export_images", R"({"docId":1})")), "io");
}

TEST_F(ExportCommands, ConvertFromPdfKindsDialogsAndRefusals) {
  const std::size_t before = app.driver.desktop().dialogs().size();
  for (const char* kind : {"txt", "DOCX", "Pdf", "", "jpg"}) {
    EXPECT_EQ(code_of(app.run("convert_file", R"({"docId":1,"kind":")" + std::string(kind) + "\"}")), "unsupported")
        << kind;
  }
  EXPECT_EQ(app.driver.desktop().dialogs().size(), before);

  app.driver.desktop().choose_save(folder / "a.xlsx");
  EXPECT_EQ(code_of(app.run("convert_file", R"({"docId":null,"kind":"xlsx","lang":null})")), "no_such_doc");
  EXPECT_EQ(last_default_name(), "document.xlsx");
  EXPECT_FALSE(fs::exists(folder / "a.xlsx"));

  app.driver.desktop().choose_save(file);
  EXPECT_EQ(code_of(app.run("convert_file", R"({"docId":1,"kind":"pptx"})")), "same_file");
  EXPECT_EQ(test::read_at(file), three_pages());

  app.driver.desktop().choose_save(folder / "report.docx");
  ASSERT_EQ(app.run("convert_file", R"({"docId":1,"kind":"docx","lang":"de"})").body,
            test::created_reply(folder / "report.docx", 0));
  EXPECT_EQ(last_default_name(), "report.docx");
  const std::string summary = test::run_tool(std::string(KAVRO_SOURCE_DIR) + "/tests/frompdf/office_summary.py docx " +
                                             test::quoted(folder / "report.docx"))
                                  .out;
  EXPECT_NE(summary.find("P:A\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("OK"), std::string::npos) << summary;
  EXPECT_TRUE(test::names_matching(test::private_dir_of(app.state(), 1), "out-.*").empty());
}

}  // namespace
}  // namespace kavro::app
