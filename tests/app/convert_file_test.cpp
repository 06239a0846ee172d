// convert_file toward PDF through the command layer and a real engine: kinds
// refused before any dialog, cancelled dialogs, skipped entries, the
// same-file rule, a pipe, and a text file and an image made into one PDF.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/client/engine_errors.h"
#include "app/commands/frame.h"
#include "editing_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using test::code_of;
using test::EngineDriver;
using test::quoted;
using test::run_tool;

TEST(ConvertFile, ToPdfFromChosenFiles) {
  EngineDriver app;
  ScriptedDesktop& desktop = app.driver.desktop();
  const fs::path folder = test::temp_folder();
  const fs::path text = test::write_at(folder / "notes v2.1.txt", "premi\xC3\xA8re ligne\nseconde ligne\n");
  const fs::path target = folder / "document.pdf";

  for (const char* kind : {"txt", "PDF", "", "png"}) {
    EXPECT_EQ(code_of(app.run("convert_file", std::string(R"({"docId":null,"kind":")") + kind + R"(","lang":"fr"})")),
              "unsupported")
        << kind;
  }
  EXPECT_TRUE(desktop.dialogs().empty());

  const std::string args = R"({"docId":null,"kind":"pdf","lang":"de"})";
  EXPECT_EQ(app.run("convert_file", args).body, "false");  // open dialog cancelled
  desktop.answer_open_files(std::vector<DialogChoice>{{std::nullopt}});
  EXPECT_EQ(app.run("convert_file", args).body, "false");  // nothing local: no save dialog
  EXPECT_EQ(desktop.dialogs().size(), 2u);

  desktop.answer_open_files(std::vector<DialogChoice>{{text}});
  desktop.choose_save(text);
  EXPECT_EQ(code_of(app.run("convert_file", args)), "same_file");

  // The PDF is proposed under its source's name, in its folder.
  desktop.answer_open_files(std::vector<DialogChoice>{{std::nullopt}, {text}});
  desktop.choose_save(target);
  ASSERT_EQ(app.run("convert_file", args).body, test::created_reply(target, 0));
  const auto& shown = desktop.dialogs();
  EXPECT_EQ(shown.back().default_name, "notes v2.1.pdf");
  EXPECT_EQ(shown.back().folder, folder);
  EXPECT_EQ(shown[shown.size() - 2].filter.label, "Word, Excel, PowerPoint, texte, images");
  EXPECT_EQ(shown[shown.size() - 2].filter.extensions,
            (std::vector<std::string>{"docx", "xlsx", "pptx", "txt", "png", "jpg", "jpeg"}));
  EXPECT_TRUE(test::qpdf_check(target));
  EXPECT_NE(run_tool("pdftotext " + quoted(target) + " -").out.find("premi\xC3\xA8re ligne"), std::string::npos);

  // A file the engine cannot convert leaves the destination as it was.
  const fs::path odd = test::write_at(folder / "photo.png", "not a picture");
  desktop.answer_open_files(std::vector<DialogChoice>{{odd}});
  desktop.choose_save(target);
  EXPECT_EQ(code_of(app.run("convert_file", args)), "bad_image");
  EXPECT_NE(run_tool("pdftotext " + quoted(target) + " -").out.find("seconde ligne"), std::string::npos);

  // A pipe given a document's name is refused, not waited on.
  const fs::path pipe = folder / "rapport.docx";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  desktop.answer_open_files(std::vector<DialogChoice>{{pipe}});
  desktop.choose_save(target);
  EXPECT_NE(app.run("convert_file", args).body.find(R"("code":"io","reason":"not_file")"), std::string::npos);
  fs::remove_all(folder);
}

// The conversion's own engine dying, or the disk filling up: the reply says
// which, and the destination stays as it was.
TEST(ConvertFile, FailuresSayWhatHappened) {
  const fs::path folder = test::temp_folder();
  const fs::path input = test::write_at(folder / "notes.txt", "texte");
  const fs::path target = test::write_at(folder / "document.pdf", "ancien");
  struct Case {
    const char* script;
    const char* reply;
  };
  const char* stopped =
      R"({"code":"worker_crashed","reason":"task","message":"Le moteur PDF s'est arrêté pendant ce travail : rien )"
      R"(n'a été écrit. Vos documents ne sont pas affectés."})";
  const Case cases[] = {
      {"@ToPdf:exit=1", stopped},
      {"@ToPdf:signal=9", stopped},
      {R"(@ToPdf:json={"Err":"io:no_space"})",
       R"({"code":"io","reason":"no_space","message":"Espace disque insuffisant : le fichier n'a pas pu être écrit."})"},
      {R"(@ToPdf:json={"Err":"io"})", R"({"code":"io","message":"Fichier introuvable ou inaccessible."})"},
  };
  for (const Case& c : cases) {
    EngineDriver app(test::fake_engine_path(), c.script);
    app.driver.desktop().answer_open_files(std::vector<DialogChoice>{{input}});
    app.driver.desktop().choose_save(target);
    EXPECT_EQ(app.run("convert_file", R"({"docId":null,"kind":"pdf","lang":"fr"})").body, c.reply) << c.script;
    EXPECT_EQ(test::read_at(target), "ancien") << c.script;
  }
  // A conversion past its time limit (one second here).
  EngineDriver app(test::fake_engine_path(), "@ToPdf:stall");
  const auto built = build_on_fresh_engine(
      app.state(), target,
      [&](const std::string& out) {
        return ipc::req::ToPdf{{input.string()}, out, "fr"};
      },
      1, "ToPdf");
  ASSERT_FALSE(built);
  EXPECT_EQ(error_message(built.error()),
            "Ce travail a pris trop de temps : le moteur PDF a été arrêté et rien n'a été écrit.");
  EXPECT_EQ(test::read_at(target), "ancien");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace kavro::app
