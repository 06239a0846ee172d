// The native dialogs as the window asks for them: texts in the page's
// language, the folder each opens on, and the file-type patterns.
#include "app/shell/dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine_harness.h"

namespace kavro::app::shell {
namespace {

namespace fs = std::filesystem;

TEST(DialogTexts, ReadFromThePagesHeader) {
  // As the page sends them: ASCII JSON, other characters escaped.
  const auto german = read_dialog_texts(
      R"({"open":"\u00d6ffnen","save":"Speichern","folder":"Ordner w\u00e4hlen","openButton":"\u00d6ffnen",)"
      R"("saveButton":"Speichern","folderButton":"W\u00e4hlen","cancel":"Abbrechen","later":1})");
  ASSERT_TRUE(german.has_value());
  EXPECT_EQ(german->open_title, "Öffnen");
  EXPECT_EQ(german->folder_title, "Ordner wählen");
  EXPECT_EQ(german->folder_button, "Wählen");
  EXPECT_EQ(german->cancel_button, "Abbrechen");

  // Members left out keep their French text.
  const auto partial = read_dialog_texts(R"({"save":"Save"})");
  ASSERT_TRUE(partial.has_value());
  EXPECT_EQ(partial->save_title, "Save");
  EXPECT_EQ(partial->open_title, "Ouvrir");

  // One bad member refuses the whole header instead of falling back to the French text. In order:
  // no text, not an object, a number, an empty text, something after the object, an object left
  // open, and half of a surrogate pair.
  for (const char* refused :
       {"", "[]", R"({"open":1})", R"({"open":""})", R"({"open":"a"} x)", R"({"open":"a")", R"({"open":"\ud800"})"}) {
    EXPECT_FALSE(read_dialog_texts(refused).has_value()) << refused;
  }
  // A text of 201 characters is refused as well, though its JSON is well formed.
  EXPECT_FALSE(read_dialog_texts(R"({"open":")" + std::string(201, 'a') + R"("})").has_value());
}

// Titles are passed on as they are, while button texts get a leading underscore, which makes their
// first letter the access key. Empty texts `{}` stand for the French defaults.
TEST(DialogRequest, TitlesAndButtonsFollowTheTexts) {
  DialogTexts english;
  english.open_title = "Open";
  english.save_title = "Save";
  english.folder_title = "Choose a folder";
  english.open_button = "Open";
  english.save_button = "Save";
  english.folder_button = "Choose";
  english.cancel_button = "Cancel";
  struct Case {
    DialogKind kind;
    DialogTexts texts;
    std::string title, accept, cancel;
  };
  const Case cases[] = {
      {DialogKind::open, {}, "Ouvrir", "_Ouvrir", "_Annuler"},
      {DialogKind::save, {}, "Enregistrer", "_Enregistrer", "_Annuler"},
      {DialogKind::folder, {}, "Choisir un dossier", "_Choisir", "_Annuler"},
      {DialogKind::open, english, "Open", "_Open", "_Cancel"},
      {DialogKind::save, english, "Save", "_Save", "_Cancel"},
      {DialogKind::folder, english, "Choose a folder", "_Choose", "_Cancel"},
  };
  for (const auto& c : cases) {
    const auto request = build_dialog_request(c.kind, c.texts, "", nullptr, {});
    EXPECT_EQ(request.title, c.title);
    EXPECT_EQ(request.accept, c.accept);
    EXPECT_EQ(request.cancel, c.cancel);
  }
  // A text's own underscore is not an access key.
  DialogTexts underscored;
  // The underscore in the text is doubled so that it shows as a character: "Save_as" becomes
  // "_Save__as", where only the S is the access key.
  underscored.save_button = "Save_as";
  EXPECT_EQ(build_dialog_request(DialogKind::save, underscored, "", nullptr, {}).accept, "_Save__as");
}

TEST(DialogRequest, FolderEachDialogOpensOn) {
  const fs::path root = test::make_temp_dir();
  const fs::path home = root / "home", last = root / "last", document = root / "docs";
  for (const auto& folder : {home, last, document}) fs::create_directories(folder);
  // This path exists but is no folder, and `root / "gone"` below is never created. Both must be
  // passed over for the next place in line.
  std::ofstream(root / "file.pdf") << "%PDF";
  struct Case {
    DialogKind kind;
    // The places are given in the order wanted, last used, home.
    DialogPlaces places;
    std::optional<fs::path> folder;
  };
  // An expected `std::nullopt` means the request names no folder at all, as when a save finds no
  // usable place.
  const Case cases[] = {
      // Save: beside the document, else the last folder used, else home.
      {DialogKind::save, {document, last, home}, document},
      {DialogKind::save, {std::nullopt, last, home}, last},
      {DialogKind::save, {root / "gone", root / "file.pdf", home}, home},
      {DialogKind::save, {fs::path("relative"), std::nullopt, std::nullopt}, std::nullopt},
      // Folder: the last folder chosen, else home; never the recent files.
      {DialogKind::folder, {std::nullopt, last, home}, last},
      {DialogKind::folder, {std::nullopt, std::nullopt, home}, home},
      {DialogKind::folder, {std::nullopt, root / "gone", home}, home},
      // Open keeps the toolkit's own start.
      {DialogKind::open, {std::nullopt, last, home}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_dialog_request(c.kind, {}, "", nullptr, c.places).folder, c.folder)
        << static_cast<int>(c.kind) << " " << (c.places.wanted ? c.places.wanted->string() : "-");
  }
  // A chosen folder is itself the answer; for a file it is the folder holding it. Neither PDF
  // named here was created, so the answer cannot depend on the file being there, which matters for
  // a save under a new name.
  EXPECT_EQ(folder_of_choice(DialogKind::folder, last), last);
  EXPECT_EQ(folder_of_choice(DialogKind::save, document / "copie.pdf"), document);
  EXPECT_EQ(folder_of_choice(DialogKind::open, document / "a.pdf"), document);
}

// Each letter of an extension becomes a pair of both cases and a digit stays as it is, so "7z"
// gives "*.7[zZ]", which matches "A.7Z" too.
TEST(DialogRequest, NameAndFilterPatternsInAnyCase) {
  const FileFilter filter{"Image", {"png", "jpeg", "7z"}};
  const auto save = build_dialog_request(DialogKind::save, {}, "document.pdf", &filter, {});
  EXPECT_EQ(save.name, "document.pdf");
  EXPECT_EQ(save.filter_label, "Image");
  EXPECT_EQ(save.patterns, (std::vector<std::string>{"*.[pP][nN][gG]", "*.[jJ][pP][eE][gG]", "*.7[zZ]"}));
  // Only a save proposes a name; the open dialog drops the one it is given.
  EXPECT_EQ(build_dialog_request(DialogKind::open, {}, "ignored", &filter, {}).name, "");
  // A filter without extensions yields no pattern at all, not a bare "*." that would match hardly
  // any file.
  const FileFilter empty{"Tout", {}};
  EXPECT_TRUE(build_dialog_request(DialogKind::open, {}, "", &empty, {}).patterns.empty());
}

}  // namespace
}  // namespace kavro::app::shell
