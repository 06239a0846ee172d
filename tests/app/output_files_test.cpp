// Output files: replacing through a hidden sibling, links, permissions, free
// names, temporary names, the save dialog's answers and the plain writes.
#include "app/state/output_files.h"

#include <grp.h>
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

// Runs `check` in a child process as user `uid` in the groups `groups` (the
// first its own) when the test runs as root, as the test's user otherwise;
// true when it returned true.
template <class Check>
bool as_user(uid_t uid, const std::vector<gid_t>& groups, Check check) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgroups(groups.size(), groups.data()) != 0 ||
                             ::setresgid(groups[0], groups[0], groups[0]) != 0 || ::setresuid(uid, uid, uid) != 0)) {
      ::_exit(2);
    }
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `check` as an ordinary user (root may write anything).
template <class Check>
bool as_ordinary_user(Check check) {
  return as_user(65534, {65534}, check);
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

// The access list as getfacl reads it (numeric ids), and the file's owner,
// group and mode.
std::string access_of(const fs::path& file) {
  return test::command_output("getfacl -p -n --omit-header '" + file.string() + "'") +
         test::command_output("stat -c 'owner %u group %g mode %a' '" + file.string() + "'");
}

bool setfacl(const std::string& arguments, const fs::path& path) {
  return std::system(("setfacl " + arguments + " '" + path.string() + "'").c_str()) == 0;
}

ino_t inode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_ino;
}

bool can_read(const fs::path& path) { return ::access(path.c_str(), R_OK) == 0; }

// A shared folder whose default list gives user 65534 reading and group 2000
// reading and writing: a file moved into it, with no list of its own or with
// one, keeps exactly that when it is replaced; only a new file takes the
// folder's list, as any new file there does.
TEST(PersistOutput, AReplacedFileTakesNothingFromItsFoldersDefaultList) {
  const auto folder = open_folder();
  if (!setfacl("-d -m u:65534:r,g:2000:rw", folder)) GTEST_SKIP() << "no access lists here";
  const auto bare = test::write_at(folder / "nu.pdf", "ancien");
  ASSERT_EQ(::chmod(bare.c_str(), 0640), 0);
  ASSERT_TRUE(setfacl("-b", bare));
  const auto listed = test::write_at(folder / "liste.pdf", "ancien");
  ASSERT_TRUE(setfacl("-b -m u::rw,g::-,o::-,u:1:r", listed));
  const std::string bare_before = access_of(bare);
  const std::string listed_before = access_of(listed);
  ASSERT_EQ(bare_before.find("65534"), std::string::npos) << bare_before;
  const auto source = test::write_at(test::temp_folder() / "out.tmp", "nouveau");
  ASSERT_TRUE(persist_output(source, bare).has_value());
  ASSERT_TRUE(write_file_atomically(listed, "nouveau", FileKind::output).has_value());
  EXPECT_EQ(access_of(bare), bare_before);
  EXPECT_EQ(access_of(listed), listed_before);
  EXPECT_EQ(test::read_at(bare), "nouveau");
  if (::geteuid() == 0) {
    EXPECT_TRUE(as_user(65534, {65534, 2000}, [&] { return !can_read(bare) && !can_read(listed); }));
  }
  ASSERT_TRUE(write_file_atomically(folder / "neuf.pdf", "nouveau", FileKind::output).has_value());
  EXPECT_NE(access_of(folder / "neuf.pdf").find("user:65534:r--"), std::string::npos);
  EXPECT_EQ(test::names_in(folder), (std::vector<std::string>{"liste.pdf", "neuf.pdf", "nu.pdf"}));
}

// A file of user 1001 that user 1000 may write through group 2000 is written
// in place (the same inode) and stays 1001's with its group, mode and list;
// root gives its new file to the owner instead. One the writer may not read
// is refused, unchanged: no copy of it could be kept while it is written.
TEST(PersistOutput, AnotherOwnersFileStaysTheirs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
  const auto folder = open_folder();
  ASSERT_TRUE(setfacl("-d -m u:65534:r", folder));  // whose entries no sibling takes either
  const auto source = test::write_at(folder / "out.tmp", "nouveau contenu");
  fs::permissions(source, fs::perms::all);
  fs::create_directory(folder / "liens");
  fs::permissions(folder / "liens", fs::perms::all);
  struct Case {
    const char* name;
    uid_t writer;
    mode_t mode;
    bool through_link;
    std::expected<void, EngineError> expected;
  };
  const Case cases[] = {
      {"en-place.pdf", 1000, 0660, false, {}},
      {"par-lien.pdf", 1000, 0660, true, {}},
      {"par-root.pdf", 0, 0660, false, {}},
      {"ecriture-seule.pdf", 1000, 0620, false,
       std::unexpected(EngineError::with_reason(ErrorCode::read_only, ipc::ErrorReason::other_owner))},
  };
  std::vector<std::string> names{"liens", "out.tmp"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto target = test::write_at(folder / c.name, "ancien");
    names.emplace_back(c.name);
    ASSERT_EQ(::chown(target.c_str(), 1001, 2000), 0);
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    ASSERT_TRUE(c.mode != 0660 || setfacl("-b -m u:1:r", target));
    fs::path named = target;
    if (c.through_link) {
      named = folder / "liens" / c.name;
      fs::create_symlink(target, named);
    }
    const std::string before = access_of(target);
    const ino_t inode = inode_of(target);
    const std::vector<gid_t> groups = c.writer == 0 ? std::vector<gid_t>{0} : std::vector<gid_t>{1000, 2000};
    EXPECT_TRUE(as_user(c.writer, groups, [&] { return persist_output(source, named) == c.expected; }));
    EXPECT_EQ(test::read_at(target), c.expected ? "nouveau contenu" : "ancien");
    EXPECT_EQ(access_of(target), before);
    EXPECT_EQ(inode_of(target) == inode, c.writer != 0 || !c.expected);
    EXPECT_EQ(fs::is_symlink(named), c.through_link);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(test::names_in(folder), names);
  }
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

// Another owner's file written in place on a disk that fills up under it:
// the new bytes were whole beside it, the copy of the old ones too, but the
// file itself cannot take them; the old ones go back, and nothing is left
// beside it.
TEST(PersistOutput, AFullDiskUnderAFileWrittenInPlaceLeavesItAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  if (!test::small_disks_possible()) GTEST_SKIP() << "no mount namespace for a small disk here";
  const auto folder = test::temp_folder();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // 16 pages: the new bytes take 10 beside the file, which then finds
    // fewer than 10.
    if (!test::mount_small_disk(folder.string(), 64 * 1024)) ::_exit(2);
    const auto target = test::write_at(folder / "partagé.pdf", "ancien");
    if (::chown(target.c_str(), 1001, 2000) != 0 || ::chmod(target.c_str(), 0660) != 0) ::_exit(3);
    const bool said = as_user(1000, {1000, 2000}, [&] {
      const auto placed = write_file_atomically(target, std::string(40'000, 'n'), FileKind::output);
      return !placed && placed.error().code == ErrorCode::io && placed.error().reason == ipc::ErrorReason::no_space;
    });
    struct stat info {};
    const bool kept = test::read_at(target) == "ancien" && ::stat(target.c_str(), &info) == 0 && info.st_uid == 1001 &&
                      info.st_gid == 2000 && (info.st_mode & 07777) == 0660 &&
                      test::names_in(folder) == std::vector<std::string>{"partagé.pdf"};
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
