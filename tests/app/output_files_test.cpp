// Output files: replacing through a hidden sibling, links, permissions, free
// names, temporary names, the save dialog's answers and the plain writes.
#include "app/state/output_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <regex>

#include "app/commands/driver.h"
#include "state_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::EngineError;
using ipc::ErrorCode;

EngineError code(ErrorCode c) { return EngineError::of(c); }

// Runs `check` as an ordinary user (root may write anything) in a child
// process; true when it returned true.
template <class Check>
bool as_ordinary_user(Check check) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)) {
      ::_exit(2);
    }
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder any user may enter and write.
fs::path open_folder() {
  const auto folder = test::temp_folder();
  fs::permissions(folder, fs::perms::all);
  return folder;
}

TEST(PersistOutput, ReplacesAnExistingFileThroughAHiddenSiblingKeepingItsMode) {
  const auto folder = test::temp_folder();
  const auto source = test::write_at(folder / "out-1.tmp", "nouveau contenu");
  const auto target = test::write_at(folder / "rapport.pdf", "ancien");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(persist_output(source, target).has_value());
  EXPECT_EQ(test::read_at(target), "nouveau contenu");
  EXPECT_EQ(test::mode_of(target), 0600u);
  EXPECT_EQ(test::read_at(source), "nouveau contenu");  // the caller deletes it
  EXPECT_EQ(test::names_in(folder), (std::vector<std::string>{"out-1.tmp", "rapport.pdf"}));

  const auto fresh = folder / "neuf.pdf";
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(persist_output(source, fresh).has_value());
  ::umask(mask);
  EXPECT_EQ(test::mode_of(fresh), 0644u);
}

// The access list as getfacl reads it (numeric ids), and the file's group.
std::string access_of(const fs::path& file) {
  return test::command_output("getfacl -n --omit-header '" + file.string() + "'") +
         test::command_output("stat -c 'group %g mode %a' '" + file.string() + "'");
}

// A user who is no member of the file's group replaces it: the new file is in
// the user's group, which gets nothing, and the users the list named lose the
// file too; the notice says so. (Only root can make such a file for another
// user; elsewhere the kept case is in output_modes_test.)
TEST(PersistOutput, AGroupOrListThatCannotBeKeptGivesNoMoreThanTheFileDid) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user and group";
  const auto folder = open_folder();
  const auto target = test::write_at(folder / "partagé.pdf", "ancien");
  ASSERT_EQ(::chown(target.c_str(), 65534, 2000), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
  ASSERT_EQ(std::system(("setfacl -m u:1:rw,g::r,m::rw '" + target.string() + "'").c_str()), 0);
  const auto notices = folder / "notices";
  EXPECT_TRUE(as_ordinary_user([&] {
    set_narrowed_access_notice([&](const fs::path& file) { test::write_at(notices, file.filename().string()); });
    return write_file_atomically(target, "nouveau", FileKind::output).has_value();
  }));
  EXPECT_EQ(test::read_at(target), "nouveau");
  EXPECT_EQ(test::read_at(notices), "partagé.pdf");
  const std::string access = access_of(target);
  EXPECT_EQ(access.find("user:1:"), std::string::npos) << access;
  EXPECT_NE(access.find("group 65534 mode 604"), std::string::npos) << access;
}

TEST(PersistOutput, FailureLeavesTheOldFileAndNoTemporary) {
  const auto folder = test::temp_folder();
  const auto target = test::write_at(folder / "rapport.pdf", "ancien");
  const auto link = folder / "lien.tmp";
  fs::create_symlink(folder / "rapport.pdf", link);
  const auto fifo = folder / "tube.tmp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& source : {folder / "absent.tmp", link, fifo, fs::path(folder)}) {
    EXPECT_EQ(persist_output(source, target), std::unexpected(code(ErrorCode::io))) << source;
  }
  EXPECT_EQ(test::read_at(target), "ancien");
  EXPECT_EQ(test::names_in(folder), (std::vector<std::string>{"lien.tmp", "rapport.pdf", "tube.tmp"}));
}

// A disk that fills up under the copy: the error says so, and the old file
// stays as it was, with no temporary beside it.
TEST(PersistOutput, AFullDiskSaysSo) {
  if (!test::small_disks_possible()) GTEST_SKIP() << "no mount namespace for a small disk here";
  const auto folder = test::temp_folder();
  const auto source = test::write_at(test::temp_folder() / "out-1.tmp", std::string(200'000, 'x'));
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!test::mount_small_disk(folder.string(), 64 * 1024)) ::_exit(2);
    const auto target = test::write_at(folder / "rapport.pdf", "ancien");
    const auto placed = persist_output(source, target);
    const bool said =
        !placed && placed.error().code == ErrorCode::io && placed.error().reason == ipc::ErrorReason::no_space;
    const bool kept =
        test::read_at(target) == "ancien" && test::names_in(folder) == std::vector<std::string>{"rapport.pdf"};
    ::_exit(said && kept ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(PersistOutput, SymbolicLinkDestinationReplacesItsFileAndStaysALink) {
  const auto folder = test::temp_folder();
  const auto real_folder = test::temp_folder();
  const auto real = test::write_at(real_folder / "vrai.pdf", "ancien");
  const auto link = folder / "lien.pdf";
  fs::create_symlink(real, link);
  const auto source = test::write_at(folder / "out.tmp", "nouveau");
  ASSERT_TRUE(persist_output(source, link).has_value());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(test::read_at(real), "nouveau");
  EXPECT_EQ(test::names_in(real_folder), std::vector<std::string>{"vrai.pdf"});

  fs::create_symlink(folder / "nulle-part.pdf", folder / "casse.pdf");
  EXPECT_EQ(persist_output(source, folder / "casse.pdf"), std::unexpected(code(ErrorCode::io)));
  EXPECT_EQ(persist_output(source, real_folder), std::unexpected(code(ErrorCode::io)));
}

TEST(PersistOutput, ReadOnlyDestinationIsRefusedAndUnchanged) {
  const auto folder = open_folder();
  const auto source = test::write_at(folder / "out.tmp", "nouveau");
  const auto target = test::write_at(folder / "fige.pdf", "ancien");
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(source, fs::perms::all);
  const auto link = folder / "lien.pdf";
  fs::create_symlink(target, link);
  EXPECT_TRUE(as_ordinary_user([&] {
    const auto refused = std::unexpected(code(ErrorCode::read_only));
    return persist_output(source, target) == refused && persist_output(source, link) == refused &&
           check_writable(target) == refused && write_file_replacing(target, "x", kOutputFileMode) == refused &&
           check_writable(link).has_value() && check_writable(folder / "absent").has_value();
  }));
  EXPECT_EQ(test::read_at(target), "ancien");
}

TEST(OutputNames, FreeNamesAndTemporaryNames) {
  const auto folder = test::temp_folder();
  EXPECT_EQ(unique_output_path(folder, "a", "pdf"), folder / "a.pdf");
  test::write_at(folder / "a.pdf", "");
  test::write_at(folder / "a (2).pdf", "");
  EXPECT_EQ(unique_output_path(folder, "a", "pdf"), folder / "a (3).pdf");
  fs::create_symlink(folder / "nulle-part", folder / "a (3).pdf");  // a dangling link is taken too
  EXPECT_EQ(unique_output_path(folder, "a", "pdf"), folder / "a (4).pdf");
  test::write_at(folder / "b.txt", "");
  for (int n = 2; n <= 999; ++n) test::write_at(folder / ("b (" + std::to_string(n) + ").txt"), "");
  EXPECT_EQ(unique_output_path(folder, "b", "txt"), std::unexpected(code(ErrorCode::file_exists)));

  const std::regex hex("[0-9a-f]{16}");
  const auto temp = temp_path_in("/w/priv", "doc").filename().string();
  EXPECT_TRUE(std::regex_match(temp, std::regex("doc-[0-9a-f]{16}\\.tmp"))) << temp;
  EXPECT_EQ(temp_path_in("/w/priv", "doc").parent_path(), "/w/priv");

  const std::string long_name(60, 'x');
  const auto sibling = sibling_temp_path("/d/" + long_name + ".pdf", "txt");
  EXPECT_EQ(sibling.parent_path(), "/d");
  EXPECT_TRUE(
      std::regex_match(sibling.filename().string(), std::regex("\\." + std::string(40, 'x') + "\\.txt-[0-9a-f]{16}")))
      << sibling;
  EXPECT_TRUE(
      std::regex_match(sibling_temp_path("/", "new").filename().string(), std::regex("\\.pdf\\.new-[0-9a-f]{16}")));
  EXPECT_NE(temp_path_in("/w", "out"), temp_path_in("/w", "out"));
}

TEST(SaveDialog, AnswersAsTheUserGaveThem) {
  const auto folder = test::temp_folder();
  test::write_at(folder / "existe.pdf", "");
  struct Case {
    std::optional<DialogChoice> answer;
    std::expected<std::optional<fs::path>, EngineError> expected;
  };
  const Case cases[] = {
      {std::nullopt, std::optional<fs::path>()},
      {DialogChoice{folder / "rapport"}, std::optional<fs::path>(folder / "rapport.pdf")},
      {DialogChoice{folder / "existe"}, std::unexpected(code(ErrorCode::file_exists))},
      {DialogChoice{folder / "existe.pdf"}, std::optional<fs::path>(folder / "existe.pdf")},
      {DialogChoice{folder / "rapport.txt"}, std::optional<fs::path>(folder / "rapport.txt")},
      {DialogChoice{folder / ".profile"}, std::optional<fs::path>(folder / ".profile.pdf")},
      {DialogChoice{folder / "fin."}, std::optional<fs::path>(folder / "fin.")},
      {DialogChoice{std::nullopt}, std::unexpected(code(ErrorCode::io))},
      {DialogChoice{folder / "bad\xff"}, std::unexpected(code(ErrorCode::io))},
  };
  ScriptedDesktop desktop;
  for (const auto& c : cases) {
    desktop.answer_save(c.answer);
    EXPECT_EQ(ask_save_path(desktop, "document.pdf", "pdf", std::nullopt), c.expected)
        << (c.answer && c.answer->local ? c.answer->local->string() : "-");
  }
  const auto asked = desktop.dialogs();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].kind, "save");
  EXPECT_EQ(asked[0].default_name, "document.pdf");
  EXPECT_EQ(asked[0].filter.label, "pdf");
  EXPECT_EQ(asked[0].filter.extensions, std::vector<std::string>{"pdf"});
}

TEST(PlainWrites, ReplacingAndAtomicWrites) {
  const auto folder = test::temp_folder();
  const auto file = test::write_at(folder / "crash.txt", "ancien texte plus long");
  ASSERT_TRUE(write_file_replacing(file, "neuf", kPrivateFileMode).has_value());
  EXPECT_EQ(test::read_at(file), "neuf");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(file, folder / "lien.txt");
  EXPECT_EQ(write_file_replacing(folder / "lien.txt", "x", kPrivateFileMode), std::unexpected(code(ErrorCode::io)));
  EXPECT_EQ(write_file_replacing(folder, "x", kPrivateFileMode), std::unexpected(code(ErrorCode::io)));
  EXPECT_EQ(test::read_at(file), "neuf");

  ASSERT_TRUE(write_file_atomically(folder / "recent.json", "[]", FileKind::record).has_value());
  // The application's own record is narrowed whatever it was, and a link in
  // its place is replaced, not followed.
  ASSERT_EQ(::chmod((folder / "recent.json").c_str(), 0644), 0);
  ASSERT_TRUE(write_file_atomically(folder / "recent.json", "[\"a\"]", FileKind::record).has_value());
  EXPECT_EQ(test::read_at(folder / "recent.json"), "[\"a\"]");
  EXPECT_EQ(fs::status(folder / "recent.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(file, folder / "record.json");
  ASSERT_TRUE(write_file_atomically(folder / "record.json", "[]", FileKind::record).has_value());
  EXPECT_FALSE(fs::is_symlink(folder / "record.json"));
  EXPECT_EQ(test::read_at(file), "neuf");
  fs::remove(folder / "record.json");
  // An output keeps the usual mode less the umask.
  const mode_t umask_now = ::umask(022);
  ::umask(umask_now);
  ASSERT_TRUE(write_file_atomically(folder / "sortie.pdf", "%PDF", FileKind::output).has_value());
  EXPECT_EQ(static_cast<mode_t>(fs::status(folder / "sortie.pdf").permissions()), 0666 & ~umask_now);
  fs::remove(folder / "sortie.pdf");
  EXPECT_EQ(write_file_atomically(folder / "absent" / "recent.json", "[]", FileKind::record),
            std::unexpected(code(ErrorCode::io)));
  // A target that cannot be replaced (a folder) stays, and so does nothing else.
  fs::create_directory(folder / "dossier");
  test::write_at(folder / "dossier" / "x", "");
  EXPECT_EQ(write_file_atomically(folder / "dossier", "[]", FileKind::record), std::unexpected(code(ErrorCode::io)));
  EXPECT_EQ(test::names_in(folder), (std::vector<std::string>{"crash.txt", "dossier", "lien.txt", "recent.json"}));
}

TEST(DossierParts, ListedWithPositionAndName) {
  AppState state;
  **state.dossier.lock() = {"/d/a.pdf", "/d/sous/b.docx", "/"};
  const auto parts = list_dossier_parts(state);
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(*parts, (std::vector<ListedFile>{{0, "a.pdf"}, {1, "b.docx"}, {2, ""}}));
}

}  // namespace
}  // namespace kavro::app
