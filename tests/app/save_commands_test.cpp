// save_pdf and save_previous_version through the command layer: in place
// (the own file takes the working copy, only when nobody changed it and the
// user may write it), as a copy, an earlier revision, and what an engine that
// answers wrongly or dies may and may not do to the user's files.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "app/commands/blank_pdf.h"
#include "app/state/undo.h"
#include "editing_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using test::code_of;
using test::EngineDriver;

class SaveCommands : public testing::Test {
 protected:
  fs::path folder = test::temp_folder();
  fs::path file = test::write_at(folder / "lettre.pdf", test::simple_pdf({test::PageSpec{}}));
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

TEST_F(SaveCommands, InPlaceWritesTheWorkingCopyOverTheOwnFile) {
  EngineDriver app;
  ASSERT_TRUE(test::is_json(app.open(file)));
  ASSERT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Enregistré"))));
  const std::string edited = test::read_at(*test::working_copy_of(app.state(), 1));
  const auto copy = *test::working_copy_of(app.state(), 1);

  EXPECT_EQ(app.run("save_pdf", test::save_args(1, false)).body, "2");
  EXPECT_EQ(test::read_at(file), edited);
  EXPECT_TRUE(test::qpdf_check(file));
  EXPECT_EQ(test::title_of(file), "Enregistré");
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(test::working_copy_of(app.state(), 1).has_value());
  EXPECT_TRUE(test::undo_list_of(app.state(), 1).empty());
  EXPECT_EQ(test::names_in(folder), std::vector<std::string>{"lettre.pdf"});  // no sibling left

  // The stamp was renewed and the engine holds the saved file: the next
  // change and save go through.
  const auto changed = app.run("set_doc_props", test::title_args(1, "Deuxième"));
  EXPECT_NE(changed.body.find(R"("undo":true,"modified":true)"), std::string::npos) << changed.body;
  EXPECT_EQ(app.run("save_pdf", test::save_args(1, false)).body, "2");
  EXPECT_EQ(test::title_of(file), "Deuxième");
  // Nothing to write: Close, reopen, still 2.
  EXPECT_EQ(app.run("save_pdf", test::save_args(1, false)).body, "2");
  EXPECT_TRUE(app.journal().empty());

  // The properties name the saved file as an opening would, so the page can
  // key what it keeps for this document to the file now on disk.
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  const std::string fp = std::to_string(info.st_size) + "-" + std::to_string(info.st_mtim.tv_sec);
  EXPECT_NE(app.run("doc_props", R"({"docId":1})").body.find(R"("fp":")" + fp + R"("})"), std::string::npos);
  ASSERT_EQ(app.run("close_pdf", R"({"docId":1})").body, "null");
  EXPECT_NE(app.open(file).body.find(R"("fp":")" + fp + R"(")"), std::string::npos);
}

// The summary says the file is signed while the file on disk is, whatever
// its working copy holds; once saved into, it is signed no more. A copy
// saved elsewhere leaves the signed file as it was.
TEST_F(SaveCommands, SignaturesFollowTheOwnFileNotItsWorkingCopy) {
  const std::string signed_file = test::signed_layout_pdf();
  test::write_at(file, signed_file);
  EngineDriver app;
  const auto opened = app.open(file);
  EXPECT_NE(opened.body.find(R"("signatures":true)"), std::string::npos) << opened.body;
  const auto changed = app.run("set_doc_props", test::title_args(1, "Modifié"));
  EXPECT_NE(changed.body.find(R"("signatures":true)"), std::string::npos) << changed.body;

  const fs::path copy = folder / "copie.pdf";
  app.driver.desktop().choose_save(copy);
  EXPECT_EQ(app.run("save_pdf", test::save_args(1, true)).body, "1");
  EXPECT_EQ(test::read_at(file), signed_file);
  EXPECT_EQ(test::title_of(copy), "Modifié");

  EXPECT_EQ(app.run("save_pdf", test::save_args(1, false)).body, "2");
  EXPECT_NE(test::read_at(file), signed_file);
  const auto after = app.run("set_doc_props", test::title_args(1, "Encore"));
  EXPECT_EQ(after.body.find("signatures"), std::string::npos) << after.body;
}

TEST_F(SaveCommands, OwnFileChangedOutsideLosesNothing) {
  EngineDriver app;
  ASSERT_TRUE(test::is_json(app.open(file)));
  ASSERT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Modifié"))));
  const std::string outside = test::simple_pdf({test::PageSpec{}, test::PageSpec{}});
  test::write_at(file, outside);

  EXPECT_EQ(code_of(app.run("save_pdf", test::save_args(1, false))), "file_changed");
  EXPECT_EQ(test::read_at(file), outside);
  const auto copy = test::working_copy_of(app.state(), 1);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(test::title_of(*copy), "Modifié");
  EXPECT_EQ(test::undo_list_of(app.state(), 1).size(), 1u);
  // The engine holds the working copy again.
  EXPECT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Encore"))));
  EXPECT_EQ(test::title_of(*copy), "Encore");
  ASSERT_EQ(app.journal().size(), 1u);
  EXPECT_TRUE(app.journal()[0].ends_with("] file_changed"));
}

// A backup program's hard link or a permission change moves only the file's
// status-change time: the content decides. A rewrite that keeps the size and
// puts the modification time back is still refused.
TEST_F(SaveCommands, StatusChangeAloneIsNoChangeOfTheFile) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> outside;
    bool saved;
  };
  const auto rewrite_keeping_times = [](const fs::path& path) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::string bytes = test::read_at(path);
    bytes[bytes.size() / 2] = bytes[bytes.size() / 2] == 'x' ? 'y' : 'x';
    {
      std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  const std::vector<Case> cases = {
      {"hard link",
       [links = 0](const fs::path& path) mutable {
         fs::create_hard_link(path, path.parent_path() / ("sauvegarde-" + std::to_string(++links) + ".pdf"));
       },
       true},
      {"permissions",
       [](const fs::path& path) { fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write); }, true},
      {"rewritten, times put back", rewrite_keeping_times, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path own = test::write_at(folder / (std::string(c.name) + ".pdf"), test::simple_pdf({test::PageSpec{}}));
    EngineDriver app;
    ASSERT_TRUE(test::is_json(app.open(own)));
    ASSERT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Sauvé"))));
    struct stat before {};
    ASSERT_EQ(::stat(own.c_str(), &before), 0);
    c.outside(own);
    struct stat after {};
    ASSERT_EQ(::stat(own.c_str(), &after), 0);
    ASSERT_NE(after.st_ctim.tv_nsec + after.st_ctim.tv_sec * 1'000'000'000L,
              before.st_ctim.tv_nsec + before.st_ctim.tv_sec * 1'000'000'000L);
    const auto reply = app.run("save_pdf", test::save_args(1, false));
    if (c.saved) {
      EXPECT_EQ(reply.body, "2");
      EXPECT_EQ(test::title_of(own), "Sauvé");
      // The saved file is stamped again: the next save after another link goes through.
      c.outside(own);
      ASSERT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Encore"))));
      EXPECT_EQ(app.run("save_pdf", test::save_args(1, false)).body, "2");
      EXPECT_EQ(test::title_of(own), "Encore");
    } else {
      EXPECT_EQ(code_of(reply), "file_changed");
    }
  }
}

// A read-only own file for an ordinary user (root writes any file, so the
// save runs in a child process that has dropped to nobody).
TEST_F(SaveCommands, ReadOnlyOwnFileForAnOrdinaryUser) {
  // The ordinary user must reach the file: when the build tree lies in a
  // private home, the document goes to the system's temporary directory.
  bool reachable = true;
  for (fs::path at = folder.parent_path(); at != at.parent_path(); at = at.parent_path()) {
    struct stat info {};
    reachable = reachable && ::stat(at.c_str(), &info) == 0 && (info.st_mode & S_IXOTH) != 0;
  }
  if (!reachable) {
    std::string name = "/tmp/kavro-lecture-XXXXXX";
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    fs::remove_all(folder);
    folder = name;
    file = test::write_at(folder / "lettre.pdf", test::simple_pdf({test::PageSpec{}}));
  }
  fs::permissions(folder, fs::perms::all);
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EngineDriver app;
  ASSERT_TRUE(test::is_json(app.open(file)));
  ASSERT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Protégé"))));
  const std::string original = test::read_at(file);

  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                             ::setresuid(65534, 65534, 65534) != 0)) {
      ::_exit(2);
    }
    const auto reply = app.run("save_pdf", test::save_args(1, false));
    // _exit: the engine belongs to the parent, which goes on with it.
    ::_exit(code_of(reply) == "read_only" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot drop to an ordinary user here (setgroups/setresuid refused)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not answer read_only";

  EXPECT_EQ(test::read_at(file), original);
  EXPECT_EQ(test::names_in(folder), std::vector<std::string>{"lettre.pdf"});
  const auto copy = test::working_copy_of(app.state(), 1);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(test::title_of(*copy), "Protégé");
  EXPECT_EQ(test::undo_list_of(app.state(), 1).size(), 1u);
  // The child's save reopened the working copy in the shared engine.
  EXPECT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Encore"))));
}

TEST_F(SaveCommands, CopyGoesWhereTheUserChoseAndChangesNothingElse) {
  EngineDriver app;
  ASSERT_TRUE(test::is_json(app.open(file)));
  ASSERT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Copie"))));
  const auto copy = *test::working_copy_of(app.state(), 1);
  const std::string edited = test::read_at(copy);
  const auto undo = test::undo_list_of(app.state(), 1);
  const auto target = folder / "copie.pdf";

  app.driver.desktop().choose_save(target);
  EXPECT_EQ(app.run("save_pdf", test::save_args(1, true)).body, "1");
  // The engine rewrote the working copy into the chosen file.
  EXPECT_TRUE(test::qpdf_check(target));
  EXPECT_EQ(test::title_of(target), "Copie");
  EXPECT_EQ(test::read_at(copy), edited);
  EXPECT_EQ(test::working_copy_of(app.state(), 1), copy);
  EXPECT_EQ(test::undo_list_of(app.state(), 1), undo);
  EXPECT_EQ(test::names_in(folder), (std::vector<std::string>{"copie.pdf", "lettre.pdf"}));
  EXPECT_TRUE(test::names_matching(test::private_dir_of(app.state(), 1), "out-.*").empty());
  const auto dialog = app.driver.desktop().dialogs().back();
  EXPECT_EQ(dialog.kind, "save");
  EXPECT_EQ(dialog.default_name, "document.pdf");
  EXPECT_EQ(dialog.filter.extensions, std::vector<std::string>{"pdf"});
  EXPECT_EQ(dialog.folder, folder);  // opens beside the document

  // Cancelled: 0, nothing journaled.
  EXPECT_EQ(app.run("save_pdf", test::save_args(1, true)).body, "0");
  EXPECT_TRUE(app.journal().empty());
}

TEST_F(SaveCommands, CopyOntoTheOwnFileSavesInPlace) {
  // Open; apply_edits; Save (in place, with edits); Reopen.
  EngineDriver app(test::fake_engine_path(), "opened=1;copy,done;opened=1;copy,done;opened=1");
  ASSERT_TRUE(test::is_json(app.open(file)));
  ASSERT_TRUE(test::is_json(app.run("apply_edits", test::no_edits(1))));
  test::write_at(*test::working_copy_of(app.state(), 1), "%PDF-1.7 état modifié");
  fs::create_symlink(file, folder / "lien.pdf");

  app.driver.desktop().choose_save(folder / "lien.pdf");
  EXPECT_EQ(app.run("save_pdf", R"({"docId":1,"add":[],"remove":[[4,0]],"fields":[],"texts":[],"copy":true})").body,
            "2");
  EXPECT_EQ(test::read_at(file), "%PDF-1.7 état modifié");
  EXPECT_TRUE(fs::is_symlink(folder / "lien.pdf"));
  EXPECT_FALSE(test::working_copy_of(app.state(), 1).has_value());
  EXPECT_TRUE(test::undo_list_of(app.state(), 1).empty());
  EXPECT_TRUE(test::names_matching(test::private_dir_of(app.state(), 1), "save-.*").empty());
}

TEST_F(SaveCommands, CopyOverAnotherOpenDocumentIsRefused) {
  EngineDriver app(test::fake_engine_path(), "opened=1");
  const auto other = test::write_at(folder / "autre.pdf", test::simple_pdf({test::PageSpec{}}));
  ASSERT_TRUE(test::is_json(app.open(file)));
  ASSERT_TRUE(test::is_json(app.open(other)));
  const std::string before = test::read_at(other);

  app.driver.desktop().choose_save(other);
  EXPECT_EQ(code_of(app.run("save_pdf", test::save_args(1, true))), "same_file");
  EXPECT_EQ(test::read_at(other), before);
  // Not open: the dialog comes first, then no_such_doc.
  app.driver.desktop().choose_save(folder / "neuf.pdf");
  EXPECT_EQ(code_of(app.run("save_pdf", test::save_args(5, true))), "no_such_doc");
  EXPECT_FALSE(fs::exists(folder / "neuf.pdf"));
}

// A reply other than Done never lets the temporary file reach the user's.
TEST_F(SaveCommands, UnexpectedReplyWritesNothing) {
  EngineDriver app(test::fake_engine_path(), "opened=1;copy,raw=3;opened=1;copy,json={\"Text\":\"x\"};opened=1");
  ASSERT_TRUE(test::is_json(app.open(file)));
  const auto target = test::write_at(folder / "cible.pdf", "ancien contenu");

  app.driver.desktop().choose_save(target);
  EXPECT_EQ(code_of(app.run("save_pdf", test::save_args(1, true))), "internal");
  app.driver.desktop().choose_save(target);
  EXPECT_EQ(code_of(app.run("save_previous_version", R"({"docId":1,"end":100})")), "internal");
  EXPECT_EQ(test::read_at(target), "ancien contenu");
  EXPECT_TRUE(test::names_matching(test::private_dir_of(app.state(), 1), "out-.*").empty());
  EXPECT_EQ(test::names_in(folder), (std::vector<std::string>{"cible.pdf", "lettre.pdf"}));
  const auto journal = app.journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_TRUE(journal[0].ends_with("] internal (réponse inattendue)")) << journal[0];
  EXPECT_TRUE(test::is_open(app.state(), 1));
}

// The file is written; the engine then fails to open it again. The save
// happened and is reported so; a new engine takes the document over.
TEST_F(SaveCommands, WrittenFileIsSavedEvenWhenTheReopeningFails) {
  struct Case {
    const char* script;
    bool copy;
    const char* reply;
  };
  for (const Case c : {Case{"opened=1;copy,done;opened=1;done;exit=3", false, "2"},
                       Case{"opened=1;copy,done;opened=1;copy,done;json={\"Err\":\"corrupted\"}", true, "1"}}) {
    SCOPED_TRACE(c.script);
    EngineDriver app(test::fake_engine_path(), c.script);
    ASSERT_TRUE(test::is_json(app.open(file)));
    ASSERT_TRUE(test::is_json(app.run("apply_edits", test::no_edits(1))));
    const std::string edited = "%PDF-1.7 modifié";
    test::write_at(*test::working_copy_of(app.state(), 1), edited);
    const auto target = folder / "copie.pdf";
    if (c.copy) app.driver.desktop().choose_save(target);

    EXPECT_EQ(app.run("save_pdf", test::save_args(1, c.copy)).body, c.reply);
    EXPECT_EQ(test::read_at(c.copy ? target : file), edited);
    EXPECT_TRUE(test::is_open(app.state(), 1));
    // A save in place ends the undo history; a copy keeps it.
    EXPECT_EQ(test::undo_list_of(app.state(), 1).size(), c.copy ? 1u : 0u);
    const auto journal = app.journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_TRUE(journal[0].ends_with("] worker_crashed")) << journal[0];
    fs::remove(target);
  }
}

// An engine that could not read a glyph under a zone says so: the reply
// tells the page (3 for a copy, 4 in place), and the file is written all
// the same.
TEST_F(SaveCommands, AGlyphUnreadUnderAZoneIsToldWithTheSave) {
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy);
    EngineDriver app(test::fake_engine_path(),
                     R"(@Open:opened=1;Reopen:opened=1;Save:copy,json={"Saved":{"unread":true}})");
    ASSERT_TRUE(test::is_json(app.open(file)));
    const auto target = folder / "copie.pdf";
    if (copy) app.driver.desktop().choose_save(target);
    const std::string zone = R"({"k":"rd","page":0,"x":10,"y":10,"w":20,"h":20,"mode":"black"})";
    EXPECT_EQ(app.run("save_pdf", R"({"docId":1,"add":[)" + zone + R"(],"remove":[],"fields":[],"texts":[],"copy":)" +
                                      (copy ? "true" : "false") + "}")
                  .body,
              copy ? "3" : "4");
    EXPECT_TRUE(test::qpdf_check(copy ? target : file));
    EXPECT_TRUE(app.journal().empty());
  }
}

TEST_F(SaveCommands, EarlierRevisionCutAtItsEnd) {
  // A blank document, then an incremental update that gives it a title.
  const std::string base = *build_blank_pdf(1, 612, 792);
  const std::size_t base_xref = std::stoul(base.substr(base.rfind("startxref\n") + 10));
  std::string update = "\n7 0 obj\n<</Title (Deuxieme)>>\nendobj\n";
  const std::size_t object = base.size() + 1;
  const std::size_t xref = base.size() + update.size();
  char entry[21];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", object);
  update += "xref\n7 1\n" + std::string(entry) + "trailer\n<</Size 8 /Root 4 0 R /Info 7 0 R /Prev " +
            std::to_string(base_xref) + ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  test::write_at(file, base + update);
  ASSERT_TRUE(test::qpdf_check(file));
  ASSERT_EQ(test::title_of(file), "Deuxieme");

  // Open; PrevVersion writes the first `end` bytes.
  EngineDriver app(test::fake_engine_path(), "opened=1;copy,done;json={\"Err\":\"bad_range\"}");
  ASSERT_TRUE(test::is_json(app.open(file)));
  const auto target = folder / "ancienne.pdf";
  app.driver.desktop().choose_save(target);
  EXPECT_EQ(app.run("save_previous_version", R"({"docId":1,"end":)" + std::to_string(base.size()) + "}").body,
            test::created_reply(target, 0));
  EXPECT_EQ(test::read_at(target), base);
  EXPECT_TRUE(test::qpdf_check(target));
  EXPECT_EQ(test::title_of(target), "");
  EXPECT_TRUE(test::names_matching(test::private_dir_of(app.state(), 1), "out-.*").empty());
  const auto dialog = app.driver.desktop().dialogs().back();
  EXPECT_EQ(dialog.default_name, "version-precedente.pdf");
  EXPECT_EQ(dialog.folder, folder);

  // Not a revision end: the engine refuses and nothing is written.
  const auto other = folder / "autre.pdf";
  app.driver.desktop().choose_save(other);
  EXPECT_EQ(code_of(app.run("save_previous_version", R"({"docId":1,"end":5})")), "bad_range");
  EXPECT_FALSE(fs::exists(other));

  // The open document's own file, also through a link: refused before any
  // request; cancelled: false, even for a document that is not open.
  fs::create_symlink(file, folder / "lien.pdf");
  for (const fs::path& own : {file, folder / "lien.pdf"}) {
    app.driver.desktop().choose_save(own);
    EXPECT_EQ(code_of(app.run("save_previous_version", R"({"docId":1,"end":10})")), "same_file");
  }
  EXPECT_EQ(test::read_at(file), base + update);
  EXPECT_EQ(app.run("save_previous_version", R"({"docId":42,"end":10})").body, "false");
  EXPECT_EQ(app.journal().size(), 3u);
}

}  // namespace
}  // namespace kavro::app
