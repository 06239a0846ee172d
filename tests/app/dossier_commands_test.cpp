// The document file commands through the command layer and the real engine:
// the list kept by dossier_add (dialog, open document, the 100-file limit),
// the checks of dossier_build before any dialog, its same-file rules, a real
// build read back with qpdf and pdftotext, and dossier_clear.
#include "app/commands/dossier_commands.h"

#include <gtest/gtest.h>

#include "editing_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using test::code_of;
using test::EngineDriver;
using test::quoted;
using test::run_tool;

std::string one_page(const std::string& text) {
  return test::simple_pdf({test::PageSpec{595, 842, 0, test::text_at(72, 700, 20, text), ""}});
}

class DossierCommands : public testing::Test {
 protected:
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  std::size_t dialogs() { return app.driver.desktop().dialogs().size(); }
  std::string add(std::vector<DialogChoice> picked) {
    app.driver.desktop().answer_open_files(std::move(picked));
    const auto reply = app.run("dossier_add");
    return test::is_json(reply) ? reply.body : "rejected " + code_of(reply);
  }

  fs::path folder = test::temp_folder();
  fs::path a = test::write_at(folder / "alpha.pdf", one_page("Alpha"));
  fs::path b = test::write_at(folder / "bravo.pdf", one_page("Bravo"));
  EngineDriver app;
};

TEST_F(DossierCommands, TheListGrowsUpToOneHundredFiles) {
  EXPECT_EQ(add({}), "[]");
  EXPECT_EQ(app.driver.desktop().dialogs().back().filter.label, "PDF, Word, Excel, PowerPoint, images, texte");
  EXPECT_EQ(add({{a}, {std::nullopt}, {b}, {a}}),
            R"([{"id":0,"name":"alpha.pdf"},{"id":1,"name":"bravo.pdf"},{"id":2,"name":"alpha.pdf"}])");
  // An open document adds its own file.
  ASSERT_TRUE(test::is_json(app.open(b)));
  const auto added = app.run("dossier_add", R"({"docId":1})");
  EXPECT_NE(added.body.find(R"({"id":3,"name":"bravo.pdf"}])"), std::string::npos) << added.body;
  EXPECT_EQ(code_of(app.run("dossier_add", R"({"docId":7})")), "no_such_doc");

  EXPECT_EQ(add(std::vector<DialogChoice>(95, DialogChoice{a})).substr(0, 1), "[");  // 99 listed
  EXPECT_EQ(add(std::vector<DialogChoice>(3, DialogChoice{a})), "rejected too_large");
  const std::string full = add({{b}});
  EXPECT_NE(full.find(R"({"id":98,"name":"alpha.pdf"},{"id":99,"name":"bravo.pdf"}])"), std::string::npos);

  EXPECT_EQ(app.run("dossier_clear").body, "null");
  EXPECT_EQ(add({}), "[]");
}

TEST_F(DossierCommands, BuildChecksComeBeforeTheDialog) {
  add({{a}, {b}});
  const std::size_t before = dialogs();
  const std::string long_title(801, 't');
  for (const std::string& args : std::vector<std::string>{
           R"({"items":[],"opts":{}})",
           R"({"items":[[2,""]],"opts":{}})",
           R"({"items":[[0,"x"]],"opts":{"lang":"fr-FR-xyz"}})",
           R"({"items":[[0,")" + long_title + R"("]],"opts":{}})",
       }) {
    EXPECT_EQ(code_of(app.run("dossier_build", args)), "bad_range") << args;
  }
  EXPECT_TRUE(test::is_rejected(app.run("dossier_build", R"({"items":[[0]],"opts":{}})")));
  EXPECT_EQ(dialogs(), before);
  // Cancelled, then a part or an open document's file as destination.
  EXPECT_EQ(app.run("dossier_build", R"({"items":[[0,""]],"opts":{}})").body, "false");
  EXPECT_EQ(app.driver.desktop().dialogs().back().default_name, "dossier.pdf");
  app.driver.desktop().choose_save(a);
  EXPECT_EQ(code_of(app.run("dossier_build", R"({"items":[[0,""]],"opts":{}})")), "same_file");
  ASSERT_TRUE(test::is_json(app.open(folder / "alpha.pdf")));
  app.driver.desktop().choose_save(a);
  EXPECT_EQ(code_of(app.run("dossier_build", R"({"items":[[1,""]],"opts":{}})")), "same_file");
  EXPECT_EQ(add({}).substr(0, 2), "[{");  // the list is unchanged
}

TEST_F(DossierCommands, BuildWritesTheDocumentFileAndEmptiesTheList) {
  add({{a}, {b}});
  const fs::path target = folder / "out.pdf";
  app.driver.desktop().choose_save(target);
  const auto built = app.run(
      "dossier_build",
      R"({"items":[[1,"Second"],[0,""],[1,""]],"opts":{"title":"Report","toc":true,"numbers":true,"bookmarks":true,"lang":"xx","extra":1}})");
  ASSERT_EQ(built.body, test::created_reply(target, 0));
  EXPECT_TRUE(test::qpdf_check(target));
  const std::string text = run_tool("pdftotext -layout " + quoted(target) + " -").out;
  // Cover, contents ("xx" is sent as English), Bravo, Alpha, Bravo.
  EXPECT_NE(text.find("Report"), std::string::npos);
  EXPECT_NE(text.find("Contents"), std::string::npos) << text;
  EXPECT_NE(text.find("Second"), std::string::npos);
  EXPECT_TRUE(text.find("5 / 5") != std::string::npos || text.find("5/5") != std::string::npos) << text;
  EXPECT_EQ(run_tool("qpdf --show-npages " + quoted(target)).out, "5\n");
  EXPECT_EQ(add({}), "[]");
}

}  // namespace
}  // namespace kavro::app
