// protect_pdf and unprotect_pdf with the real engine: a protected copy where
// the user chose, the own file protected and reopened with its new password,
// a failed write that keeps the old one, the password checks before any
// dialog, the decrypted working copy, and no secret in any log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/client/supervision.h"
#include "app/commands/system_commands.h"
#include "editing_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using test::code_of;
using test::EngineDriver;

// The passwords are pasted in without JSON escaping, so they must not contain quotes or
// backslashes. An omitted owner is sent as an empty string, not left out.
std::string protect_args(const std::string& user, const std::string& owner = "") {
  return R"({"docId":1,"user":")" + user + R"(","owner":")" + owner + R"("})";
}

// Gives nullopt for an unknown document as well as for an open one without a password, so that
// result alone does not prove that the document is open. The password is copied out before the
// temporary lock is released.
std::optional<std::string> password_of(AppState& state, std::uint64_t doc) {
  auto handle = find_document(state, doc);
  if (!handle) return std::nullopt;
  return (**(*handle)->lock()).password;
}

// The password sits between single quotes on a shell command line, so it must not contain one
// itself. Only exit status 0 counts as opening.
bool opens_with(const fs::path& file, const std::string& password) {
  return test::run_tool("qpdf --check --password='" + password + "' " + test::quoted(file)).status == 0;
}

class ProtectCommands : public testing::Test {
 protected:
  fs::path folder = test::temp_folder();
  fs::path file = test::write_at(folder / "lettre.pdf", test::simple_pdf({test::PageSpec{}, test::PageSpec{}}));
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

TEST_F(ProtectCommands, AnotherFileGetsTheProtectedCopyAndTheDocumentStaysAsItWas) {
  EngineDriver app;
  ASSERT_TRUE(test::is_json(app.open(file)));
  // The edit makes the working copy differ from the file on disk. Its title is the marker that
  // pdfinfo looks for in the protected copy, which shows which of the two was used.
  ASSERT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Confidentiel"))));
  // Copy and undo list are noted before the command, to be compared afterwards. The dereference
  // relies on the edit above having made a working copy.
  const auto copy = *test::working_copy_of(app.state(), 1);
  const auto undo = test::undo_list_of(app.state(), 1);
  const fs::path target = folder / "protégé.pdf";

  // Sets the answer before the command opens its dialog. It serves one dialog only: the second
  // protect_pdf below gets none and counts as cancelled.
  app.driver.desktop().choose_save(target);
  const auto reply = app.run("protect_pdf", protect_args("ouvrir", "gerer"));
  ASSERT_TRUE(test::is_json(reply)) << reply.body;
  EXPECT_NE(reply.body.find(R"("undo":true,"modified":true)"), std::string::npos) << reply.body;
  // The suggested name comes from the document's own file, not from the chosen target.
  EXPECT_EQ(app.driver.desktop().dialogs().back().default_name, "lettre.pdf");
  // Made from the working copy, and openable only with a password.
  EXPECT_FALSE(test::qpdf_check(target));
  EXPECT_TRUE(opens_with(target, "ouvrir"));
  EXPECT_TRUE(opens_with(target, "gerer"));
  EXPECT_NE(test::run_tool("pdfinfo -upw ouvrir " + test::quoted(target)).out.find("Confidentiel"), std::string::npos);
  // The document is untouched: own file, working copy, undo list, password.
  EXPECT_TRUE(test::qpdf_check(file));
  EXPECT_EQ(test::working_copy_of(app.state(), 1), copy);
  EXPECT_EQ(test::undo_list_of(app.state(), 1), undo);
  EXPECT_EQ(password_of(app.state(), 1), std::nullopt);
  EXPECT_TRUE(test::names_matching(test::private_dir_of(app.state(), 1), "lock-.*").empty());
  // A further edit shows that the engine still works on the unprotected document.
  EXPECT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Encore"))));

  // Cancelled: null, nothing written or journaled.
  EXPECT_EQ(app.run("protect_pdf", protect_args("ouvrir")).body, "null");
  EXPECT_TRUE(app.journal().empty());
}

TEST_F(ProtectCommands, TheOwnFileBecomesProtectedAndIsReopenedWithItsPassword) {
  EngineDriver app;
  ASSERT_TRUE(test::is_json(app.open(file)));
  // Gives the document a working copy and an undo step, so the checks below that both are gone
  // have something to prove.
  ASSERT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Avant"))));

  // Choosing the document's own path is what makes protect_pdf replace the file and reopen it,
  // instead of leaving a copy elsewhere.
  app.driver.desktop().choose_save(file);
  const auto reply = app.run("protect_pdf", protect_args("clé"));
  ASSERT_TRUE(test::is_json(reply)) << reply.body;
  EXPECT_NE(reply.body.find(R"("modified":false)"), std::string::npos) << reply.body;
  EXPECT_EQ(reply.body.find(R"("undo":true)"), std::string::npos) << reply.body;
  EXPECT_FALSE(test::qpdf_check(file));
  EXPECT_TRUE(opens_with(file, "clé"));
  EXPECT_FALSE(test::working_copy_of(app.state(), 1).has_value());
  EXPECT_TRUE(test::undo_list_of(app.state(), 1).empty());
  EXPECT_EQ(password_of(app.state(), 1), "clé");
  // The exact listing also rules out a temporary or backup file left beside the document.
  EXPECT_EQ(test::names_in(folder), std::vector<std::string>{"lettre.pdf"});
  // The engine holds the protected file: pages still render.
  EXPECT_TRUE(test::is_json(app.run("doc_props", R"({"docId":1})")));
}

TEST_F(ProtectCommands, AFailedWriteKeepsThePreviousPassword) {
  // Opened with a password, decrypted as an edit, then protected again into
  // its own file after another program changed that file.
  const fs::path locked = folder / "verrou.pdf";
  ASSERT_TRUE(test::encrypt_pdf(file, locked, "ancien"));
  EngineDriver app;
  // The second argument is raw JSON, so the quotes belong to it.
  ASSERT_TRUE(test::is_json(app.open(locked, R"("ancien")")));
  // Decrypting clears the stored password. The state that the failed write must preserve is
  // therefore "no password", neither "ancien" nor "nouveau".
  ASSERT_TRUE(test::is_json(app.run("unprotect_pdf", R"({"docId":1})")));
  EXPECT_EQ(password_of(app.state(), 1), std::nullopt);
  const std::string outside = test::simple_pdf({test::PageSpec{}});
  // The file on disk no longer matches the one that was opened, which is what leads to
  // file_changed below.
  test::write_at(locked, outside);

  app.driver.desktop().choose_save(locked);
  EXPECT_EQ(code_of(app.run("protect_pdf", protect_args("nouveau"))), "file_changed");
  EXPECT_EQ(test::read_at(locked), outside);
  EXPECT_EQ(password_of(app.state(), 1), std::nullopt);
  // The decrypted working copy survives the refusal, so the user's work is still there to save
  // elsewhere.
  EXPECT_TRUE(test::working_copy_of(app.state(), 1).has_value());
  EXPECT_TRUE(test::is_json(app.run("doc_props", R"({"docId":1})")));
}

TEST_F(ProtectCommands, PasswordsAreCheckedBeforeAnyDialog) {
  // Each "é" takes two bytes in UTF-8, so this is 254 bytes long. A limit of 127 counted in bytes
  // would refuse it.
  std::string e127;
  for (int i = 0; i < 127; ++i) e127 += "é";
  EngineDriver app;
  ASSERT_TRUE(test::is_json(app.open(file)));
  const std::size_t dialogs = app.driver.desktop().dialogs().size();
  // In turn: no password at all, an owner password without a user password, a user password of 128
  // characters, and an owner password of 128 beside a valid user password.
  for (const auto& args :
       {protect_args(""), protect_args("", "gerer"), protect_args(e127 + "é"), protect_args("u", e127 + "é")}) {
    EXPECT_EQ(code_of(app.run("protect_pdf", args)), "bad_password");
  }
  EXPECT_EQ(app.driver.desktop().dialogs().size(), dialogs);
  EXPECT_TRUE(app.journal().empty());
  // 127 characters of two bytes each pass the checks (the dialog is cancelled).
  EXPECT_EQ(app.run("protect_pdf", protect_args(e127, e127)).body, "null");
  // One more dialog than before shows that the command got past the checks, and that "null" came
  // from the cancelled dialog.
  EXPECT_EQ(app.driver.desktop().dialogs().size(), dialogs + 1);
}

TEST_F(ProtectCommands, UnprotectMakesAWorkingCopyWithoutEncryption) {
  const fs::path locked = folder / "verrou.pdf";
  ASSERT_TRUE(test::encrypt_pdf(file, locked, "secret"));
  const std::string before = test::read_at(locked);
  EngineDriver app;
  ASSERT_TRUE(test::is_json(app.open(locked, R"("secret")")));
  const auto reply = app.run("unprotect_pdf", R"({"docId":1})");
  ASSERT_TRUE(test::is_json(reply)) << reply.body;
  EXPECT_NE(reply.body.find(R"("undo":true,"modified":true,"locked":false)"), std::string::npos) << reply.body;
  const auto copy = test::working_copy_of(app.state(), 1);
  ASSERT_TRUE(copy.has_value());
  // No password is given to this check, so it passes only if the copy opens without one.
  EXPECT_TRUE(test::qpdf_check(*copy));
  EXPECT_EQ(password_of(app.state(), 1), std::nullopt);
  EXPECT_EQ(test::read_at(locked), before);  // until it is saved
  // Later reopenings send no password and still work.
  EXPECT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Ouvert"))));
}

TEST_F(ProtectCommands, NoSecretReachesTheLogs) {
  const std::string secret = "Secret-Du-Test-4711";
  // What this process writes on standard error while the commands run.
  const fs::path err_file = folder / "stderr.txt";
  // Flushed first, so that earlier text still goes to the real standard error and not into the
  // file.
  std::fflush(stderr);
  // Kept to restore descriptor 2 at the end. Redirecting the descriptor, not just the stream, also
  // catches output written without stdio.
  const int saved = ::dup(2);
  const int sink = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(sink, 0);
  ::dup2(sink, 2);
  ::close(sink);
  std::string logs;
  {
    // The inner block ends the driver's life while standard error is still redirected, so anything
    // written during its shutdown is captured too.
    EngineDriver app;
    const fs::path locked = folder / "verrou.pdf";
    ASSERT_TRUE(test::encrypt_pdf(file, locked, secret));
    ASSERT_TRUE(test::is_json(app.open(file)));
    app.driver.desktop().choose_save(folder / "copie.pdf");
    ASSERT_TRUE(test::is_json(app.run("protect_pdf", protect_args(secret, secret + "-proprio"))));
    // Refusals: an encrypted source, a wrong password at opening.
    ASSERT_TRUE(test::is_json(app.open(locked, "\"" + secret + "\"")));
    app.driver.desktop().choose_save(folder / "autre.pdf");
    // Document 2 is still encrypted, and protect_pdf refuses such a source. The earlier test that
    // protects a locked file again runs unprotect_pdf first.
    EXPECT_EQ(code_of(app.run("protect_pdf", R"({"docId":2,"user":")" + secret + R"(","owner":""})")), "unsupported");
    const fs::path other = folder / "autre-verrou.pdf";
    ASSERT_TRUE(test::encrypt_pdf(file, other, secret));
    // The wrong password contains the secret, so a log that quoted the rejected input would be
    // caught as well.
    EXPECT_FALSE(test::is_json(app.open(other, "\"" + secret + "x\"")));
    for (const auto& line : app.journal()) logs += line + "\n";
    logs += app.run("diagnostics").body;
    for (const auto& line : engine_crash_log()) logs += line + "\n";
    // The ids of the two documents opened successfully above. A document without captured engine
    // output is skipped.
    for (std::uint64_t doc : {1u, 2u}) {
      auto handle = find_document(app.state(), doc);
      if (!handle) continue;
      auto entry = (*handle)->lock();
      if (!(**entry).stderr_tail) continue;
      if (auto text = (**entry).stderr_tail->lock()) logs += **text;
    }
  }
  // Flushed before descriptor 2 is put back, so that pending text still lands in the file read
  // below.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  logs += test::read_at(err_file);
  // Searching for the beginning of the secret also finds it cut short after that part, or with
  // "-proprio" or "x" added.
  EXPECT_EQ(logs.find("Secret-Du-Test"), std::string::npos) << logs;
}

}  // namespace
}  // namespace kavro::app
