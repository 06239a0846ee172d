// The command frame where faults must be provoked: engines that die or stall
// during an export or an edit step, replies of the wrong kind before a file is
// put in place, symbolic links as destinations, and a disk that fills up.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <future>

#include "app/commands/frame.h"
#include "app/commands/page_commands.h"
#include "editing_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::ErrorCode;
using test::code_of;
using test::EngineDriver;

class ScriptedDocument : public testing::Test {
 protected:
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  // A document opened on the fake engine and edited once, so that it has a
  // working copy and an undo entry to lose.
  void open_edited(EngineDriver& app) {
    ASSERT_TRUE(test::is_json(app.open(file)));
    ASSERT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Titre"))));
    copy = test::working_copy_of(app.state(), 1).value_or(fs::path());
    ASSERT_FALSE(copy.empty());
    ASSERT_EQ(test::undo_list_of(app.state(), 1).size(), 1u);
  }
  void expect_kept(EngineDriver& app) {
    ASSERT_TRUE(test::is_open(app.state(), 1));
    EXPECT_EQ(test::working_copy_of(app.state(), 1), copy);
    EXPECT_EQ(test::read_at(copy), test::read_at(file));
    EXPECT_EQ(test::undo_list_of(app.state(), 1).size(), 1u);
  }

  fs::path folder = test::temp_folder();
  fs::path file = test::write_at(folder / "doc.pdf", "%PDF-1.7 scripted");
  fs::path copy;
};

TEST_F(ScriptedDocument, AnExportWhoseEngineEndsKeepsTheUnsavedDocument) {
  struct Case {
    const char* action;
    ErrorCode error;
  };
  for (const Case c : {Case{"exit=1", ErrorCode::worker_crashed}, Case{"stall", ErrorCode::worker_timeout}}) {
    SCOPED_TRACE(c.action);
    EngineDriver app(test::fake_engine_path(),
                     std::string("@Open:opened=2;Reopen:opened=2;SetInfo:copy,done;Extract:") + c.action);
    open_edited(app);
    const fs::path target = folder / "extrait.pdf";
    const auto result = run_export<ipc::resp::Done>(
        app.state(), 1, target,
        [](const std::string& out) {
          return ipc::req::Extract{{0}, out};
        },
        1, "Extract");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, c.error);
    EXPECT_FALSE(result.error().doc_closed);
    EXPECT_FALSE(fs::exists(target));
    expect_kept(app);
  }
  // The same through the command, as the user meets it.
  EngineDriver app(test::fake_engine_path(), "@Open:opened=2;Reopen:opened=2;SetInfo:copy,done;Merge:exit=1");
  open_edited(app);
  app.driver.desktop().answer_open_files(std::vector<DialogChoice>{{file}});
  app.driver.desktop().choose_save(folder / "fusion.pdf");
  EXPECT_EQ(code_of(app.run("merge_pdfs", R"({"docId":1})")), "worker_crashed");
  expect_kept(app);
  EXPECT_TRUE(test::is_json(app.run("undo_pages", R"({"docId":1})")));
}

TEST_F(ScriptedDocument, AnEditStepWhoseExchangeFailsAnswersThatFailure) {
  struct Case {
    const char* action;
    ErrorCode error;
  };
  for (const Case c : {Case{"exit=1", ErrorCode::worker_crashed}, Case{"stall", ErrorCode::worker_timeout}}) {
    SCOPED_TRACE(c.action);
    EngineDriver app(test::fake_engine_path(),
                     std::string("@Open:opened=2;Reopen:opened=2;SetInfo:copy,done;PageOp:") + c.action);
    open_edited(app);
    const auto result = run_edit_step(
        app.state(), 1,
        [](const std::string& out) {
          return ipc::req::PageOp{"rotate", {0}, 0, {}, out};
        },
        1);
    ASSERT_FALSE(result.has_value());
    // A time-out stays a time-out: nothing was sent to the engine it ended.
    EXPECT_EQ(result.error().code, c.error);
    expect_kept(app);
    const auto journal = app.journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_TRUE(journal.back().ends_with("] " + std::string(ipc::wire_code(c.error)))) << journal.back();
  }
}

TEST_F(ScriptedDocument, AnUnexpectedReplyLeavesTheChosenFileUntouched) {
  // The engine writes a file but answers Done (compress wants Sizes), or raw
  // bytes where Done is due: the user's file keeps its old content.
  const fs::path target = test::write_at(folder / "ancien.pdf", "old content");
  EngineDriver app(
      test::fake_engine_path(),
      "@Open:opened=2;Reopen:opened=2;Compress:copy,done;Impose:copy,raw=3;Extract:copy,json={\"Fonts\":[]}");
  ASSERT_TRUE(test::is_json(app.open(file)));
  const std::vector<std::pair<const char*, std::string>> commands{
      {"compress_pdf", R"({"docId":1,"level":2})"},
      {"impose_pdf", R"({"docId":1,"mode":"2up","big":false})"},
      {"extract_pages", R"({"docId":1,"range":"1"})"},
  };
  for (const auto& [command, args] : commands) {
    SCOPED_TRACE(command);
    app.driver.desktop().choose_save(target);
    const auto reply = app.run(command, args);
    EXPECT_EQ(code_of(reply), "internal") << reply.body;
    EXPECT_EQ(test::read_at(target), "old content");
    EXPECT_TRUE(test::names_matching(test::private_dir_of(app.state(), 1), "out-.*").empty());
  }
  EXPECT_EQ(test::names_in(folder), (std::vector<std::string>{"ancien.pdf", "doc.pdf"}));
}

TEST_F(ScriptedDocument, CompressionStrengthIsClampedToOneToThree) {
  // The engine answers the level it was sent as the "before" size.
  EngineDriver app(test::fake_engine_path(), "@Open:opened=1;Reopen:opened=1;Compress:copy,sizes=level");
  ASSERT_TRUE(test::is_json(app.open(file)));
  std::uint64_t created = 0;
  for (const auto& [level, sent] : std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {2, 2}, {3, 3}, {200, 3}}) {
    SCOPED_TRACE(level);
    app.driver.desktop().choose_save(folder / "petit.pdf");
    const auto reply = app.run("compress_pdf", R"({"docId":1,"level":)" + std::to_string(level) + "}");
    EXPECT_EQ(reply.body,
              "[" + std::to_string(sent) + ",0," + test::created_reply(folder / "petit.pdf", created++) + "]");
  }
}

TEST(SymbolicLinks, WritingThroughALinkKeepsTheLink) {
  const fs::path folder = test::temp_folder();
  std::vector<test::PageSpec> pages(3, test::PageSpec{});
  const fs::path real = test::write_at(folder / "vrai.pdf", test::simple_pdf(pages));
  const fs::path link = folder / "lien.pdf";
  fs::create_symlink(real, link);
  EngineDriver app;
  ASSERT_TRUE(test::is_json(app.open(link)));

  // Saving in place writes the file the link points to.
  ASSERT_TRUE(test::is_json(app.run("page_op", R"({"docId":1,"op":"delete","indices":[0],"to":0,"margins":[]})")));
  ASSERT_EQ(app.run("save_pdf", test::save_args(1, false)).body, "2");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(test::run_tool("qpdf --show-npages " + test::quoted(real)).out, "2\n");

  // An export chosen onto a link replaces the linked file.
  const fs::path other = test::write_at(folder / "autre.pdf", "old");
  const fs::path other_link = folder / "autre-lien.pdf";
  fs::create_symlink(other, other_link);
  app.driver.desktop().choose_save(other_link);
  ASSERT_EQ(app.run("extract_pages", R"({"docId":1,"range":"2"})").body, test::created_reply(other_link, 0));
  EXPECT_TRUE(fs::is_symlink(other_link));
  EXPECT_TRUE(test::qpdf_check(other));
  fs::remove_all(folder);
}

TEST(ChosenFiles, AFullDiskNeverDestroysTheOldFile) {
  const fs::path folder = test::temp_folder();
  const fs::path target = test::write_at(folder / "echeances.ics", "BEGIN:VCALENDAR old");
  // A file-size limit stands in for a full disk: the write fails part-way.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto written = write_chosen_file(target, std::string(100'000, 'x'));
    ::_exit(written ? 0 : written.error().code == ErrorCode::io ? 1 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(test::read_at(target), "BEGIN:VCALENDAR old");
  EXPECT_EQ(test::names_in(folder), std::vector<std::string>{"echeances.ics"});

  ASSERT_TRUE(write_chosen_file(target, "BEGIN:VCALENDAR new").has_value());
  EXPECT_EQ(test::read_at(target), "BEGIN:VCALENDAR new");
  fs::remove_all(folder);
}

TEST(SystemFonts, OneInventoryPerRunKeptOnceAnswered) {
  const fs::path folder = test::temp_folder();
  const fs::path broken = folder / "broken";
  test::write_at(broken, "");
  // While `broken` exists every engine started ends at once.
  EngineDriver app(test::fake_engine_path(), "@SystemFonts:exitif=" + broken.string() + ",fonts=6000");
  EXPECT_EQ(code_of(app.run("system_fonts")), "worker_crashed");
  EXPECT_TRUE(app.journal().empty());

  fs::remove(broken);
  const auto first = app.run("system_fonts");
  ASSERT_TRUE(test::is_json(first)) << first.body.substr(0, 200);
  EXPECT_TRUE(first.body.starts_with(R"(["F0","F1",)"));
  EXPECT_TRUE(first.body.ends_with(R"(,"F4999"])"));

  // Cached: no engine is started again (one would now end at once).
  test::write_at(broken, "");
  EXPECT_EQ(app.run("system_fonts").body, first.body);
  fs::remove_all(folder);
}

TEST(SystemFonts, ACallDuringAnInventoryGetsNoneAtOnce) {
  EngineDriver app(test::fake_engine_path(), "@SystemFonts:sleep=1500,fonts=2");
  auto first = std::async(std::launch::async, [&] { return app.run("system_fonts"); });
  ASSERT_TRUE(test::eventually([&] { return app.state().font_inventory_running.load(); }));
  EXPECT_EQ(app.run("system_fonts").body, "[]");
  EXPECT_EQ(first.get().body, R"(["F0","F1"])");
  EXPECT_FALSE(app.state().font_inventory_running.load());
}

TEST(SystemFonts, AnErrOrOtherReplyCachesNoFonts) {
  EngineDriver app(test::fake_engine_path(), R"(@SystemFonts:json={"Err":"corrupted"})");
  EXPECT_EQ(app.run("system_fonts").body, "[]");
  EXPECT_EQ(app.run("system_fonts").body, "[]");
  // Without engine paths there is nothing to start.
  CommandDriver bare;
  EXPECT_EQ(code_of(*bare.run("system_fonts")), "internal");
}

TEST(SystemFonts, TheRealEngineListsFamilies) {
  EngineDriver app;
  const auto reply = app.run("system_fonts");
  ASSERT_TRUE(test::is_json(reply)) << reply.body;
  EXPECT_TRUE(reply.body.starts_with("[") && reply.body.ends_with("]"));
}

}  // namespace
}  // namespace kavro::app
