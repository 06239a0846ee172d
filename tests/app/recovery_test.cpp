// A document whose engine is killed or stalls in the middle of a render, a
// query or an edit carries on with a new engine: the request reports
// worker_crashed or worker_timeout, the edit and the undo history stay, the
// next render works and no working copy is deleted. Only a document that no
// new engine can open is closed, and its working copy is kept on disk.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

#include "app/commands/doc_command.h"
#include "app/state/edit_step.h"
#include "editing_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::EngineError;
using ipc::ErrorCode;
using test::EngineDriver;

using Outcome = std::expected<void, EngineError>;

template <class T>
Outcome outcome_of(const std::expected<T, EngineError>& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

// The three kinds of work, as the commands do them, under a time limit the
// test chooses.
Outcome render(AppState& state, std::uint64_t seconds) {
  return outcome_of(with_document(state, 1, [&](EngineProcess& engine) {
    return expect_bytes(engine_request(engine, ipc::req::Render{0, 200}, seconds), "Render");
  }));
}

Outcome query(AppState& state, std::uint64_t seconds) {
  return outcome_of(query_document<ipc::resp::Outline>(state, 1, ipc::req::Outline{}, seconds, "Outline"));
}

Outcome edit(AppState& state, std::uint64_t seconds) {
  return outcome_of(run_edit_step(
      state, 1,
      [](const std::string& out) {
        return ipc::Req(ipc::req::SetInfo{"Titre", "", "", "", out});
      },
      seconds));
}

struct Work {
  const char* name;
  Outcome (*run)(AppState&, std::uint64_t);
};
constexpr Work kWork[] = {{"render", render}, {"query", query}, {"edit", edit}};

pid_t engine_pid(AppState& state) {
  auto handle = find_document(state, 1);
  if (!handle) return -1;
  auto engine = (*handle)->lock();
  return (**(**engine).child->lock())->pid();
}

// Passes what is written on to the engine's pipe, counting the writes.
class CountingSink final : public RequestSink {
 public:
  CountingSink(std::unique_ptr<RequestSink> pipe, std::shared_ptr<std::atomic<int>> writes)
      : pipe_(std::move(pipe)), writes_(std::move(writes)) {}
  std::expected<void, std::string> write_all(std::string_view bytes) override {
    auto written = pipe_->write_all(bytes);
    ++*writes_;
    return written;
  }

 private:
  std::unique_ptr<RequestSink> pipe_;
  std::shared_ptr<std::atomic<int>> writes_;
};

// Stops the engine of document 1, runs `work` and, for a kill, sends
// SIGKILL once a whole request (its length, then its body) waits in the
// pipe for its answer; a stopped engine is left to its time limit.
template <class Run>
auto with_stopped_engine(AppState& state, bool kill, Run run) {
  auto writes = std::make_shared<std::atomic<int>>(0);
  pid_t pid = -1;
  {
    auto handle = find_document(state, 1);
    EXPECT_TRUE(handle.has_value());
    auto engine = (*handle)->lock();
    pid = (**(**engine).child->lock())->pid();
    (**engine).stdin_pipe = std::make_unique<CountingSink>(std::move((**engine).stdin_pipe), writes);
  }
  EXPECT_GT(pid, 0);
  ::kill(pid, SIGSTOP);
  auto running = std::async(std::launch::async, run);
  if (kill) {
    EXPECT_TRUE(test::eventually([&] { return *writes >= 2; }));
    ::kill(pid, SIGKILL);
  }
  return running.get();
}

Outcome with_fault(AppState& state, const Work& work, bool kill) {
  return with_stopped_engine(state, kill, [&] { return work.run(state, kill ? 30 : 1); });
}

// Opens the file, makes one edit (a working copy and an undo entry), then
// kills and stops the engine during each kind of work.
void exercise(EngineDriver& app, const fs::path& file) {
  ASSERT_TRUE(test::is_json(app.open(file)));
  ASSERT_TRUE(edit(app.state(), 30).has_value());
  const auto copy = test::working_copy_of(app.state(), 1);
  ASSERT_TRUE(copy.has_value());
  const std::string edited = test::read_at(*copy);
  ASSERT_FALSE(edited.empty());

  for (const bool kill : {true, false}) {
    for (const Work& work : kWork) {
      SCOPED_TRACE(std::string(work.name) + (kill ? " killed" : " stopped"));
      const pid_t before = engine_pid(app.state());
      const Outcome failed = with_fault(app.state(), work, kill);
      ASSERT_FALSE(failed.has_value());
      EXPECT_EQ(failed.error().code, kill ? ErrorCode::worker_crashed : ErrorCode::worker_timeout);
      EXPECT_FALSE(failed.error().doc_closed);

      ASSERT_TRUE(test::is_open(app.state(), 1));
      EXPECT_NE(engine_pid(app.state()), before);
      EXPECT_EQ(test::working_copy_of(app.state(), 1), copy);
      EXPECT_EQ(test::read_at(*copy), edited);
      EXPECT_EQ(test::undo_list_of(app.state(), 1).size(), 1u);
      EXPECT_TRUE(render(app.state(), 30).has_value());
    }
  }
  // The undo history survived every fault: undoing gives the file back.
  EXPECT_TRUE(test::is_json(app.run("undo_pages", R"({"docId":1})")));
  EXPECT_FALSE(test::working_copy_of(app.state(), 1).has_value());
  EXPECT_FALSE(fs::exists(*copy));
}

TEST(EngineRecovery, ScriptedEngineKilledOrStoppedDuringRenderQueryAndEdit) {
  const fs::path file = test::write_at(test::temp_folder() / "doc.pdf", "%PDF-1.7 scripted");
  // Every engine started answers by request, whatever came before.
  EngineDriver app(test::fake_engine_path(),
                   "@Open:opened=1;Reopen:opened=1;Render:raw=10;Outline:json={\"Outline\":[]};SetInfo:copy,done");
  exercise(app, file);
}

TEST(EngineRecovery, RealEngineKilledOrStoppedDuringRenderQueryAndEdit) {
  const fs::path file = test::write_at(test::temp_folder() / "lettre.pdf", test::simple_pdf({test::PageSpec{}}));
  EngineDriver app;
  exercise(app, file);
}

TEST(EngineRecovery, AnEngineKilledDuringASaveKeepsTheDocumentAndWritesNothing) {
  const fs::path folder = test::temp_folder();
  const fs::path file = test::write_at(folder / "doc.pdf", "%PDF-1.7 scripted");
  EngineDriver app(test::fake_engine_path(),
                   "@Open:opened=1;Reopen:opened=1;Render:raw=10;SetInfo:copy,done;Save:copy,done;Close:done");
  ASSERT_TRUE(test::is_json(app.open(file)));
  ASSERT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Titre"))));
  const auto copy = test::working_copy_of(app.state(), 1);
  ASSERT_TRUE(copy.has_value());
  const fs::path target = folder / "copie.pdf";

  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "copy");
    if (!in_place) app.driver.desktop().choose_save(target);
    const auto saved =
        with_stopped_engine(app.state(), true, [&] { return app.run("save_pdf", test::save_args(1, !in_place)); });
    EXPECT_EQ(test::code_of(saved), "worker_crashed");
    ASSERT_TRUE(test::is_open(app.state(), 1));
    EXPECT_EQ(test::working_copy_of(app.state(), 1), copy);
    EXPECT_EQ(test::undo_list_of(app.state(), 1).size(), 1u);
    EXPECT_TRUE(render(app.state(), 30).has_value());
  }
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(test::read_at(file), "%PDF-1.7 scripted");
}

TEST(EngineRecovery, ADocumentNoEngineCanOpenIsClosedAndItsWorkingCopyKept) {
  const fs::path folder = test::temp_folder();
  const fs::path file = test::write_at(folder / "doc.pdf", "%PDF-1.7 scripted");
  const fs::path broken = folder / "broken";
  EngineDriver app(test::fake_engine_path(),
                   "@Open:opened=1;Reopen:exitif=" + broken.string() + ",opened=1;Render:raw=10;SetInfo:copy,done");
  ASSERT_TRUE(test::is_json(app.open(file)));
  ASSERT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Titre"))));
  const auto copy = test::working_copy_of(app.state(), 1);
  ASSERT_TRUE(copy.has_value());

  test::write_at(broken, "");
  ::kill(engine_pid(app.state()), SIGKILL);
  const auto reply = app.run("render_page", R"({"docId":1,"index":0,"widthPx":200,"req":1})");
  EXPECT_EQ(test::code_of(reply), "worker_crashed");
  // The rejection says the document is gone and where its changes are.
  EXPECT_NE(reply.body.find(R"("closed":true,"detail":")" + copy->string() + "\""), std::string::npos) << reply.body;
  EXPECT_FALSE(test::is_open(app.state(), 1));
  EXPECT_EQ(test::read_at(*copy), test::read_at(file));
  const auto journal = app.journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_TRUE(journal.back().ends_with("] worker_crashed (" + copy->string() + ")")) << journal.back();
  fs::remove(*copy);
}

TEST(EngineRecovery, NothingIsSentToAnEngineThatTimedOut) {
  // A save in place that times out reopens nothing: the answer is the time-out,
  // never the crash a second request to the killed engine would give.
  const fs::path file = test::write_at(test::temp_folder() / "doc.pdf", "%PDF-1.7 scripted");
  EngineDriver app(test::fake_engine_path(), "@Open:opened=1;Reopen:opened=1;Save:sleep=5000,copy,done");
  ASSERT_TRUE(test::is_json(app.open(file)));
  const auto handle = find_document(app.state(), 1);
  ASSERT_TRUE(handle.has_value());
  auto engine = (*handle)->lock();
  ipc::req::Save request;
  request.out = (test::temp_folder() / "out.pdf").string();
  EXPECT_EQ(engine_request(**engine, request, 1).error().code, ErrorCode::worker_timeout);
  EXPECT_EQ(engine_request(**engine, ipc::req::Close{}, 30).error().code, ErrorCode::worker_timeout);
  EXPECT_EQ(reopen_document(**engine).error().code, ErrorCode::worker_timeout);
}

}  // namespace
}  // namespace kavro::app
