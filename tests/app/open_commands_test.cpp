// Opening and closing documents through the command layer with the real
// engine: the summary, the same file under another path, passwords, the
// limit of open documents, closing, the launch queue and its events.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <future>
#include <thread>

#include "app/client/engine_errors.h"
#include "app/client/file_stamp.h"
#include "app/commands/launch_path.h"
#include "app/state/documents.h"
#include "app/state/open_document.h"
#include "reading_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::ErrorCode;
using test::code_of;
using test::EngineDriver;

// Builds the expected "fp" value apart from the application: the size in bytes, a dash, and the
// modification time in whole seconds. A file of 1200 bytes modified at second 1700000000 gives
// "1200-1700000000".
std::string fingerprint_of(const fs::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  return std::to_string(info.st_size) + "-" + std::to_string(info.st_mtim.tv_sec);
}

// GoogleTest builds a new fixture for each test, so file names may repeat between tests. The
// EngineDriver is a local of the test body and is gone before TearDown deletes the folder.
class OpenCommands : public testing::Test {
 protected:
  fs::path folder = test::temp_folder();
  // The default `{{}}` is a list holding one default page, not an empty list; the summaries below
  // show such a page as 612 by 792.
  fs::path pdf(const std::string& name, const std::vector<test::PageSpec>& pages = {{}}) {
    return test::write_at(folder / name, test::simple_pdf(pages));
  }
  void TearDown() override {
    // With an error code, remove_all reports a failure through its argument instead of throwing
    // out of TearDown.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

TEST_F(OpenCommands, FirstDocumentAnswersItsSummary) {
  EngineDriver app;
  const fs::path file = pdf("lettre.pdf", {{}, {300, 400}});
  const auto reply = app.open(file);
  ASSERT_TRUE(test::is_json(reply)) << reply.body;
  // The whole body is compared as text, so the order of the keys counts too. The path must be the
  // canonical one, while the name is the last component alone.
  EXPECT_EQ(reply.body, R"({"id":1,"pages":[{"w":612,"h":792},{"w":300,"h":400}],"name":"lettre.pdf","fp":")" +
                            fingerprint_of(file) + R"(","path":")" + fs::canonical(file).string() +
                            R"(","modified":false,"locked":false})");

  const auto dialogs = app.driver.desktop().dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, "open");
  EXPECT_EQ(dialogs[0].filter.label, "PDF");
  EXPECT_EQ(dialogs[0].filter.extensions, std::vector<std::string>{"pdf"});
  // lock() returns a wrapper around the guard: the first star unwraps it and the second reaches
  // the guarded list.
  EXPECT_EQ(**app.state().recent.lock(), std::vector<fs::path>{fs::canonical(file)});
  auto handle = find_document(app.state(), 1);
  ASSERT_TRUE(handle.has_value());
  const auto& engine = **(*handle)->lock();
  EXPECT_EQ(engine.path, fs::canonical(file));
  EXPECT_EQ(engine.page_total, 2u);
  ASSERT_TRUE(engine.stamp.has_value());
  EXPECT_EQ(engine.stamp->size, fs::file_size(file));
}

TEST_F(OpenCommands, SameFileUnderAnotherPathIsAlreadyOpen) {
  EngineDriver app;
  const fs::path file = pdf("a.pdf");
  // The folder must exist, because the path "sub/.././a.pdf" is resolved through it.
  fs::create_directory(folder / "sub");
  fs::create_symlink(file, folder / "lien.pdf");
  ASSERT_TRUE(test::is_json(app.open(file)));
  // One alias goes through a symbolic link, the other through dot components. Both must lead to
  // document 1, but the reply carries the name that was asked for: "lien.pdf" for the first,
  // "a.pdf" for the second.
  for (const fs::path& other : {folder / "lien.pdf", folder / "sub" / ".." / "." / "a.pdf"}) {
    const auto reply = app.open(other);
    EXPECT_EQ(reply.body, R"({"code":"already_open","doc":1,"message":"Ce document est déjà ouvert.","name":")" +
                              other.filename().string() + R"("})")
        << other;
  }
  // An already open file is answered without a journal line and without a second entry among the
  // documents.
  EXPECT_TRUE(app.journal().empty());
  EXPECT_EQ((*app.state().docs.lock())->size(), 1u);
}

TEST_F(OpenCommands, PasswordIsAskedRetriedAndForgotten) {
  EngineDriver app;
  const fs::path secret = folder / "secret.pdf";
  ASSERT_TRUE(test::encrypt_pdf(pdf("plain.pdf"), secret, "sésame"));
  // The common end of the arguments. With `found` and `recent` null, a retry can only take its
  // path from those waiting for a password.
  const std::string retry = R"(,"retry":true,"found":null,"recent":null})";

  // Failures name the file, whether the dialog chose it or a retry took it.
  const auto asked = app.open(secret);
  EXPECT_EQ(code_of(asked), "password_required");
  EXPECT_NE(asked.body.find(R"("name":"secret.pdf")"), std::string::npos) << asked.body;
  EXPECT_EQ(**app.state().pending_password_paths.lock(), std::vector{fs::canonical(secret)});
  const auto wrong = app.run("open_pdf", R"({"password":"faux")" + retry);
  EXPECT_EQ(code_of(wrong), "bad_password");
  EXPECT_NE(wrong.body.find(R"("name":"secret.pdf")"), std::string::npos) << wrong.body;
  // A wrong password must leave the path waiting, or the next retry would have no file to try.
  EXPECT_EQ(**app.state().pending_password_paths.lock(), std::vector{fs::canonical(secret)});

  // Too long to be tried: refused before any dialog or engine.
  const auto long_password = app.run("open_pdf", R"({"password":")" + std::string(1025, 'p') + R"(")" + retry);
  EXPECT_EQ(code_of(long_password), "bad_password");
  EXPECT_EQ(long_password.body.find("name"), std::string::npos);  // refused before any file was taken

  const auto opened = app.run("open_pdf", R"({"password":"sésame")" + retry);
  ASSERT_TRUE(test::is_json(opened)) << opened.body;
  EXPECT_NE(opened.body.find(R"("name":"secret.pdf")"), std::string::npos);
  EXPECT_NE(opened.body.find(R"("locked":true)"), std::string::npos);
  // Only the successful open takes the path off the list, which is why the next retry finds
  // nothing and answers no_such_doc instead of showing a dialog.
  EXPECT_TRUE((*app.state().pending_password_paths.lock())->empty());
  EXPECT_EQ(code_of(app.run("open_pdf", R"({"password":null)" + retry)), "no_such_doc");
  EXPECT_EQ(app.driver.desktop().dialogs().size(), 1u);  // only the first open asked for a file

  const auto journal = app.journal();
  // The four lines are password_required, bad_password twice (the wrong and the overlong password)
  // and no_such_doc; the successful open adds none.
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_TRUE(journal[0].ends_with("] password_required"));
  EXPECT_TRUE(journal[3].ends_with("] no_such_doc"));
}

TEST_F(OpenCommands, SeveralProtectedFilesWaitEachForItsPassword) {
  EngineDriver app;
  const fs::path first = folder / "un.pdf";
  const fs::path second = folder / "deux.pdf";
  ASSERT_TRUE(test::encrypt_pdf(pdf("plain.pdf"), first, "alpha"));
  ASSERT_TRUE(test::encrypt_pdf(pdf("plain2.pdf"), second, "beta"));
  EXPECT_EQ(code_of(app.open(first)), "password_required");
  EXPECT_EQ(code_of(app.open(second)), "password_required");
  EXPECT_EQ(code_of(app.open(first)), "password_required");  // asked again: kept once, now the newest
  // The opens came as un, deux, un. The repeat moves un to the end rather than adding it twice,
  // which leaves deux, un.
  EXPECT_EQ(**app.state().pending_password_paths.lock(), (std::vector{fs::canonical(second), fs::canonical(first)}));

  // Leaves out `found` and `recent` altogether, which the command accepts just as it accepts null.
  const auto retry = [&](const std::string& password, const std::string& name) {
    return app.run("open_pdf", R"({"password":")" + password + R"(","retry":true,"name":")" + name + R"("})");
  };
  // The retry names its file: each is tried with its own password.
  EXPECT_EQ(code_of(retry("alpha", "deux.pdf")), "bad_password");
  // The newest waiting file is un.pdf, whose password is "alpha". That "alpha" failed and "beta"
  // succeeds for deux.pdf shows that the name, not the order, chose the file. Only deux.pdf then
  // leaves the list.
  const auto two = retry("beta", "deux.pdf");
  EXPECT_NE(two.body.find(R"("name":"deux.pdf")"), std::string::npos) << two.body;
  EXPECT_EQ(**app.state().pending_password_paths.lock(), std::vector{fs::canonical(first)});
  // A name that matches no waiting file does not fall back to the newest: trying "beta" on un.pdf
  // would have given bad_password instead.
  EXPECT_EQ(code_of(retry("beta", "autre.pdf")), "no_such_doc");
  // Without a name, the newest waits.
  const auto one = app.run("open_pdf", R"({"password":"alpha","retry":true})");
  EXPECT_NE(one.body.find(R"("name":"un.pdf")"), std::string::npos) << one.body;
  EXPECT_TRUE((*app.state().pending_password_paths.lock())->empty());
}

TEST_F(OpenCommands, SixteenDocumentsAtMost) {
  EngineDriver app;
  std::vector<fs::path> files;
  // Files 0 to 15 fill the sixteen places; file 16 is the one too many.
  for (int i = 0; i < 17; ++i) files.push_back(pdf("doc" + std::to_string(i) + ".pdf"));
  {
    // Sixteen opens at once: each is admitted on its own.
    std::vector<std::future<std::expected<DocSummary, ipc::EngineError>>> opens;
    for (std::size_t i = 0; i < 16; ++i) {
      // The index is captured by value because the loop changes it while the threads run. The
      // launch policy forces real threads; the default one could defer the calls until get() and
      // run them one after another.
      opens.push_back(std::async(std::launch::async, [&, i] { return open_document(app.state(), files[i], {}); }));
    }
    for (auto& open : opens) ASSERT_TRUE(open.get().has_value());
  }
  const auto refused = app.open(files[16]);
  EXPECT_EQ(refused.body,
            R"({"code":"too_large","message":"Limite dépassée : documents ouverts.","name":"doc16.pdf"})");
  // Cuts the line at its first closing bracket, so the text before it does not matter.
  EXPECT_EQ(app.journal().back().substr(app.journal().back().find(']')), "] too_large");
  // A new document is refused before anything is asked or written.
  const std::size_t dialogs = app.driver.desktop().dialogs().size();
  // An answer is prepared for the save dialog, so if the limit were checked too late the command
  // could go on and write nouveau.pdf. The unchanged dialog count and the absent file show that it
  // stopped earlier.
  app.driver.desktop().choose_save(files[16].parent_path() / "nouveau.pdf");
  EXPECT_EQ(test::code_of(app.run("new_pdf", R"({"format":"a4","landscape":false,"pages":1})")), "too_large");
  EXPECT_EQ(app.driver.desktop().dialogs().size(), dialogs);
  EXPECT_FALSE(fs::exists(files[16].parent_path() / "nouveau.pdf"));

  // Closing a document frees its place. The sixteen opens raced, so id 5 may belong to a file
  // other than doc5.pdf; the test needs only that the id is in use.
  EXPECT_EQ(app.run("close_pdf", R"({"docId":5})").body, "null");
  EXPECT_TRUE(test::is_json(app.open(files[16])));
  EXPECT_EQ((*app.state().docs.lock())->size(), 16u);
}

TEST_F(OpenCommands, TwoOpensForTheLastPlaceCannotBothPass) {
  EngineDriver app;
  // Fifteen documents leave exactly one place for the two threads below.
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(open_document(app.state(), pdf("d" + std::to_string(i) + ".pdf"), {}));
  const fs::path a = pdf("a.pdf");
  const fs::path b = pdf("b.pdf");
  auto first = std::async(std::launch::async, [&] { return open_document(app.state(), a, {}); });
  auto second = std::async(std::launch::async, [&] { return open_document(app.state(), b, {}); });
  const auto one = first.get();
  const auto two = second.get();
  // Which thread wins is not fixed, so the test requires only that the two results differ: one
  // opened, one refused.
  EXPECT_NE(one.has_value(), two.has_value());
  // Picks the refused result, whichever call it came from.
  const auto& refused = one ? two : one;
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), ipc::EngineError::too_large("documents ouverts"));
  EXPECT_EQ((*app.state().docs.lock())->size(), 16u);
}

TEST_F(OpenCommands, ClosingEndsTheEngineAndRemovesItsFolder) {
  EngineDriver app;
  ASSERT_TRUE(test::is_json(app.open(pdf("a.pdf"))));
  fs::path private_dir;
  pid_t pid = 0;
  {
    auto handle = find_document(app.state(), 1);
    ASSERT_TRUE(handle.has_value());
    auto entry = (*handle)->lock();
    // The folder and the process id are copied out under the lock, since both are checked after
    // the document is gone. The block ends before close_pdf runs, which releases the entry's lock
    // first.
    private_dir = (*entry)->private_dir;
    pid = test::pid_of(**entry);
  }
  ASSERT_TRUE(fs::is_directory(private_dir));
  EXPECT_EQ(app.run("close_pdf", R"({"docId":1})").body, "null");
  EXPECT_FALSE(fs::exists(private_dir));
  // Signal 0 delivers nothing and only checks that the process exists. It still succeeds for a
  // zombie, so a failure here means the child was waited for as well.
  EXPECT_NE(::kill(pid, 0), 0);  // ended and reaped
  EXPECT_TRUE((*app.state().doc_paths.lock())->empty());
  // Closing can be repeated: an id already closed and one never given both answer null, whereas
  // other commands such as list_annots refuse a closed id.
  EXPECT_EQ(app.run("close_pdf", R"({"docId":1})").body, "null");
  EXPECT_EQ(app.run("close_pdf", R"({"docId":99})").body, "null");
  EXPECT_EQ(code_of(app.run("list_annots", R"({"docId":1})")), "no_such_doc");
  EXPECT_TRUE(app.journal().back().ends_with("] no_such_doc"));
}

TEST_F(OpenCommands, ThePathComesFromRecentThenFoundThenRetryThenTheDialog) {
  EngineDriver app;
  const fs::path recent = pdf("recent.pdf");
  const fs::path found = pdf("found.pdf");
  (*app.state().recent.lock())->push_back(recent);
  (*app.state().folder_hits.lock())->push_back(found);

  // Both indexes and the retry flag are set together, so the reply shows that `recent` comes
  // first.
  auto both = app.run("open_pdf", R"({"password":null,"retry":true,"found":0,"recent":0})");
  EXPECT_NE(both.body.find(R"("name":"recent.pdf")"), std::string::npos) << both.body;
  // No file waits for a password here, so a retry would have answered no_such_doc; getting
  // found.pdf shows that `found` comes before it.
  auto found_reply = app.run("open_pdf", R"({"password":null,"retry":true,"found":0,"recent":null})");
  EXPECT_NE(found_reply.body.find(R"("name":"found.pdf")"), std::string::npos) << found_reply.body;
  EXPECT_EQ((**app.state().folder_hits.lock()).size(), 1u);  // the list stays as it was

  // Each list holds entries only at small positions, so index 1 here and index 7 below lie past
  // the end. They are errors, and do not fall through to the dialog.
  EXPECT_EQ(code_of(app.run("open_pdf", R"({"password":null,"retry":false,"found":1,"recent":null})")), "no_such_doc");
  EXPECT_EQ(code_of(app.run("open_pdf", R"({"password":null,"retry":false,"found":null,"recent":7})")), "no_such_doc");
  EXPECT_TRUE(app.driver.desktop().dialogs().empty());

  const std::size_t journal_lines = app.journal().size();
  // With no answer prepared, the dialog counts as cancelled, which is a plain null and not an
  // error.
  EXPECT_EQ(app.run("open_pdf", R"({"password":null,"retry":false,"found":null,"recent":null})").body, "null");
  // Here the user did choose something, but it has no local path. Unlike a cancelled dialog, that
  // is an io error and is journaled.
  app.driver.desktop().answer_open(DialogChoice{std::nullopt});
  EXPECT_EQ(code_of(app.run("open_pdf", R"({"password":null,"retry":false,"found":null,"recent":null})")), "io");
  EXPECT_EQ(app.journal().size(), journal_lines + 1);  // the cancelled dialog left no line

  // Arguments are read before anything happens.
  const auto bad = app.run("open_pdf", R"({"password":null,"retry":"oui","found":null,"recent":null})");
  // The text "oui" is no boolean, so the arguments themselves are rejected: the reply has its own
  // kind, carries no error code and leaves no journal line.
  EXPECT_EQ(bad.kind, CommandReply::Kind::rejected);
  EXPECT_TRUE(code_of(bad).empty());
  EXPECT_EQ(app.journal().size(), journal_lines + 1);
}

TEST_F(OpenCommands, FoldersAndPipesAreRefusedBeforeAnythingReadsThem) {
  EngineDriver app;
  // A recent file replaced by a FIFO, and one replaced by a folder.
  const fs::path pipe = folder / "tube.pdf";
  // Opening a FIFO for reading normally blocks until a writer comes, so code that opens the path
  // without care would hang here.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_directory(folder / "dossier.pdf");
  *app.state().recent.lock().value() = {pipe, folder / "dossier.pdf"};

  // The commands run on another thread so that this one can notice when they block.
  auto replies = std::async(std::launch::async, [&] {
    std::vector<std::string> bodies;
    for (const char* index : {"0", "1"}) {
      bodies.push_back(
          app.run("open_pdf", std::string(R"({"password":null,"retry":false,"found":null,"recent":)") + index + "}")
              .body);
    }
    // The digest of the own file, read again before every save, must not wait either.
    bodies.push_back(file_digest(pipe, 1024) ? "digest" : "no digest");
    return bodies;
  });
  if (replies.wait_for(std::chrono::milliseconds(test::wait_ms(10'000))) != std::future_status::ready) {
    // A writer releases the blocked reader, so the test ends and says why.
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    FAIL() << "a reader waits on the FIFO";
  }
  // The reason is not_regular in the code but "not_file" in the JSON. The message is taken from
  // the application so that the test does not depend on its wording.
  const std::string message =
      error_message(ipc::EngineError::with_reason(ErrorCode::io, ipc::ErrorReason::not_regular));
  EXPECT_EQ(
      replies.get(),
      (std::vector<std::string>{
          R"({"code":"io","reason":"not_file","message":")" + message + R"(","name":"tube.pdf"})",
          R"({"code":"io","reason":"not_file","message":")" + message + R"(","name":"dossier.pdf"})", "no digest"}));
  EXPECT_TRUE((*app.state().docs.lock())->empty());
  EXPECT_FALSE(is_launch_pdf(pipe));
}

TEST_F(OpenCommands, EngineRefusalsLeaveNoDocument) {
  // What the fake engine is told to do, the error that open_document must return, and whether the
  // path must then wait for a password.
  struct Case {
    const char* script;
    ErrorCode code;
    bool pending;
  };
  const Case cases[] = {
      {R"(json={"Err":"corrupted"})", ErrorCode::corrupted, false},
      {R"(json={"Err":"password_required"})", ErrorCode::password_required, true},
      {"done", ErrorCode::internal, false},
      {"raw=4", ErrorCode::internal, false},
      {"exit=3", ErrorCode::worker_crashed, false},
  };
  const fs::path file = pdf("a.pdf");
  for (const auto& c : cases) {
    // A new application for each case keeps the lists checked below from carrying over.
    EngineDriver app(test::fake_engine_path(), c.script);
    const auto opened = open_document(app.state(), file, std::nullopt);
    ASSERT_FALSE(opened.has_value()) << c.script;
    EXPECT_EQ(opened.error().code, c.code) << c.script;
    // Two scripts, "done" and "raw=4", end in the same internal error; its detail tells that the
    // answer to Open was not the expected one.
    if (c.code == ErrorCode::internal) {
      EXPECT_EQ(opened.error().detail, "réponse inattendue à Open");
    }
    // Only password_required keeps the path, since only then can the same file be tried again with
    // a password.
    EXPECT_EQ(!(*app.state().pending_password_paths.lock())->empty(), c.pending) << c.script;
    EXPECT_TRUE((*app.state().docs.lock())->empty());
    EXPECT_TRUE((*app.state().recent.lock())->empty());
  }
  // A state that no EngineDriver has set up: the open must return an internal error before it can
  // start an engine.
  AppState bare;
  EXPECT_EQ(open_document(bare, file, std::nullopt).error(), ipc::EngineError::internal("chemins du worker"));
}

TEST_F(OpenCommands, LaunchFilesWaitUntilTheFrontEndTakesThem) {
  EngineDriver app;
  const fs::path good = pdf("bon.pdf");
  const fs::path broken = test::write_at(folder / "casse.pdf", "%PDF-1.7\nrien\n");
  // Nobody has called take_launch_files yet, so both paths are only queued and no event is sent.
  open_or_queue_paths(app.state(), app.driver.desktop(), {good, broken});
  EXPECT_TRUE(app.driver.desktop().events().empty());

  const auto taken = app.run("take_launch_files");
  ASSERT_TRUE(test::is_json(taken)) << taken.body;
  // One reply carries both outcomes: bon.pdf opens as document 1 and the broken file goes to
  // `errors`, without stopping the other.
  EXPECT_EQ(taken.body, R"({"docs":[{"id":1,"pages":[{"w":612,"h":792}],"name":"bon.pdf","fp":")" +
                            fingerprint_of(good) + R"(","path":")" + fs::canonical(good).string() +
                            R"(","modified":false,"locked":false}],"errors":[{"code":"corrupted","message":")" +
                            error_message(ipc::EngineError::of(ErrorCode::corrupted)) + R"(","name":"casse.pdf"}]})");
  EXPECT_TRUE(app.journal().empty());
  const auto announced = app.driver.desktop().events();
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(announced[0].payload, R"({"name":"bon.pdf"})");
  EXPECT_EQ(announced[1].payload, R"({"name":"casse.pdf"})");
  // The first call emptied the queue, so a second one finds nothing and opens nothing again.
  EXPECT_EQ(app.run("take_launch_files").body, R"({"docs":[],"errors":[]})");

  // Ready now: files are opened at once and reported by events.
  const fs::path later = pdf("plus-tard.pdf");
  open_or_queue_paths(app.state(), app.driver.desktop(), {later, good});
  // Each file is announced before it is opened, so its tab can show at once.
  ASSERT_TRUE(test::eventually([&] { return app.driver.desktop().events().size() == 6; }));
  auto events = app.driver.desktop().events();
  // Drops the two announcements made by take_launch_files. Of the six events, the four left are an
  // opening and a result for each of the two files, in the order given.
  events.erase(events.begin(), events.begin() + 2);
  EXPECT_EQ(events[0].name, "pdf-opening");
  EXPECT_EQ(events[0].payload, R"({"name":"plus-tard.pdf"})");
  EXPECT_EQ(events[1].name, "pdf-opened");
  EXPECT_NE(events[1].payload.find(R"("name":"plus-tard.pdf")"), std::string::npos);
  EXPECT_EQ(events[2].name, "pdf-opening");
  EXPECT_EQ(events[3].name, "pdf-error");
  // The event puts `message` before `doc`, the reverse of the reply to open_pdf, and the
  // comparison is by text.
  EXPECT_EQ(events[3].payload,
            R"({"code":"already_open","message":"Ce document est déjà ouvert.","doc":1,"name":"bon.pdf"})");
  // Two files came in one call, yet focus is asked for once; the call that only queued its files
  // did not ask for it.
  EXPECT_EQ(app.driver.desktop().focus_requests(), 1);
  EXPECT_TRUE(app.journal().empty());
}

TEST_F(OpenCommands, LaunchPathTakesEightPdfFilesAtMost) {
  std::vector<fs::path> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(pdf("f" + std::to_string(i) + ".pdf"));
  fs::create_directory(folder / "dossier.pdf");
  // In order: a folder with the right extension, a wrong last extension, a name that is nothing
  // but the extension, a longer extension, a missing file and a parent folder.
  const std::vector<fs::path> refused{folder / "dossier.pdf", pdf("report.pdf.txt"), pdf(".pdf"),
                                      pdf("x.pdfx"),          folder / "absent.pdf", folder / ".."};
  for (const auto& path : refused) EXPECT_FALSE(is_launch_pdf(path)) << path;
  // The extension is compared without regard to case.
  EXPECT_TRUE(is_launch_pdf(pdf("REPORT.Pdf")));

  EngineDriver app;
  std::vector<fs::path> three(ten.begin(), ten.begin() + 3);
  std::vector<fs::path> seven(refused.begin(), refused.end());
  // Holds the six refused paths and then the seven remaining PDF files. Had refused paths taken
  // places, the first three files and these six would have filled the queue before f3.pdf.
  seven.insert(seven.end(), ten.begin() + 3, ten.end());
  open_or_queue_paths(app.state(), app.driver.desktop(), three);
  open_or_queue_paths(app.state(), app.driver.desktop(), seven);
  const auto queued = (*app.state().launch.lock())->paths;
  // The limit spans calls: three files from the first and five of the seven from the second make
  // eight, f0 to f7; the last two are dropped.
  EXPECT_EQ(queued, std::vector<fs::path>(ten.begin(), ten.begin() + 8));

  // The same limit must hold when all ten arrive in a single call.
  AppState other;
  open_or_queue_paths(other, app.driver.desktop(), ten);
  EXPECT_EQ((*other.launch.lock())->paths, std::vector<fs::path>(ten.begin(), ten.begin() + 8));
  EXPECT_EQ(app.driver.desktop().focus_requests(), 0);
}

TEST(SecondStart, ArgumentsAreTakenFromItsWorkingDirectory) {
  // Relative arguments are joined to the given directory and absolute ones stay as they are. The
  // ".." is kept, not resolved; path comparison is lexical, so "/home/u/c.pdf" would not be equal.
  EXPECT_EQ(second_start_paths({"a.pdf", "/abs/b.pdf", "../c.pdf"}, "/home/u/docs"),
            (std::vector<fs::path>{"/home/u/docs/a.pdf", "/abs/b.pdf", "/home/u/docs/../c.pdf"}));
  EXPECT_TRUE(second_start_paths({}, "/").empty());
}

}  // namespace
}  // namespace kavro::app
