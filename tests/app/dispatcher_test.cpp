// The command dispatcher through the headless driver: names, argument
// errors, error objects, the task boundary and the request journal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/commands/driver.h"
#include "app/commands/system_commands.h"
#include "app/state/crash.h"
#include "app/state/journal.h"
#include "state_support.h"

namespace kavro::app {
namespace {

using ipc::EngineError;
using ipc::ErrorCode;

TEST(CommandTable, NamesAll59CommandsOnce) {
  const auto table = command_table();
  ASSERT_EQ(table.size(), 59u);
  std::set<std::string_view> names;
  for (const auto& entry : table) names.insert(entry.name);
  EXPECT_EQ(names.size(), 59u);
  for (const auto name : {"diagnostics", "last_crash", "open_site", "store_install", "forget_recent"}) {
    const CommandEntry* entry = find_command(table, name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_NE(entry->handler, nullptr) << name;
    EXPECT_EQ(entry->mode, RunMode::inline_call) << name;
  }
  EXPECT_EQ(find_command(table, "render_page")->mode, RunMode::document_queue);
}

// The page's argument types are written from the signatures: each command
// asks for exactly the keys of its signature, in their order. Arguments that
// are no JSON make every read fail, so a command stops at its argument check.
TEST(CommandTable, CommandsReadTheKeysOfTheirSignature) {
  CommandDriver driver;
  AppContext context{driver.state(), driver.desktop(), driver.launcher(), {}};
  const auto table = command_table();
  ASSERT_EQ(table.size(), kCommandSignatures.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::vector<std::string_view> declared;
    for (std::string_view members = kCommandSignatures[i].args; !members.empty();) {
      const std::size_t end = members.find("; ");
      const std::string_view member = members.substr(0, end);
      declared.push_back(member.substr(0, member.find_first_of("?:")));
      members = end == std::string_view::npos ? std::string_view() : members.substr(end + 2);
    }
    CommandArgs args(table[i].name, "not json");
    const CommandReply reply = table[i].handler(context, args);
    EXPECT_EQ(args.keys_asked(), declared) << table[i].name;
    if (!declared.empty()) {
      EXPECT_EQ(reply.kind, CommandReply::Kind::rejected) << table[i].name;
    }
  }
}

TEST(Dispatcher, UnknownNamesAreNotHandled) {
  CommandDriver driver;
  for (const auto name : {"Open_pdf", "open_pdf ", "", "nope", "diagnostics\n"}) {
    EXPECT_FALSE(driver.run(name).has_value()) << name;
  }
}

TEST(Dispatcher, ArgumentErrorsAreTextRejections) {
  struct Case {
    const char* args;
    const char* starts_with;
  };
  const Case cases[] = {
      {"{}", "\"command forget_recent missing required key idx\""},
      {R"({"other":1})", "\"command forget_recent missing required key idx\""},
      {"null", "\"command forget_recent missing required key idx\""},
      {R"({"idx":"0"})", "\"invalid args `idx` for command `forget_recent`: "},
      {R"({"idx":-1})", "\"invalid args `idx` for command `forget_recent`: "},
      {R"({"idx":1.5})", "\"invalid args `idx` for command `forget_recent`: "},
      {R"({"idx":null})", "\"invalid args `idx` for command `forget_recent`: "},
      {R"({"idx":)", "\"invalid args for command `forget_recent`: "},
  };
  CommandDriver driver;
  for (const auto& c : cases) {
    const auto reply = driver.run("forget_recent", c.args);
    ASSERT_TRUE(reply.has_value()) << c.args;
    EXPECT_EQ(reply->kind, CommandReply::Kind::rejected) << c.args;
    EXPECT_TRUE(reply->body.starts_with(c.starts_with)) << c.args << " gave " << reply->body;
  }
  // Argument errors are no command failures: nothing is journaled.
  EXPECT_TRUE((*driver.state().journal.lock())->empty());
}

TEST(ErrorObjects, ExactJson) {
  EXPECT_EQ(error_to_invoke_value(EngineError::already_open(3)),
            R"({"code":"already_open","doc":3,"message":"Ce document est déjà ouvert."})");
  EXPECT_EQ(error_to_invoke_value(EngineError::of(ErrorCode::io)),
            R"({"code":"io","message":"Fichier introuvable ou inaccessible."})");
  EXPECT_EQ(error_to_invoke_value(EngineError::too_large("documents ouverts")),
            R"({"code":"too_large","message":"Limite dépassée : documents ouverts."})");

  std::string payload;
  write_error_payload(payload, error_payload(EngineError::already_open(7)));
  EXPECT_EQ(payload, R"({"code":"already_open","message":"Ce document est déjà ouvert.","doc":7})");
  payload.clear();
  write_error_payload(payload, error_payload(EngineError::of(ErrorCode::bad_url)));
  EXPECT_EQ(payload, R"({"code":"bad_url","message":"Lien invalide. Utilisez https://… ou un numéro de page."})");
}

TEST(ErrorObjects, InternalTextGoesOnlyToStandardError) {
  testing::internal::CaptureStderr();
  const std::string value = error_to_invoke_value(EngineError::internal("réponse \"inattendue\""));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[interne] réponse \"inattendue\"\n");
  EXPECT_EQ(value, R"({"code":"internal","message":"Erreur interne."})");
  std::string payload;
  write_error_payload(payload, error_payload(EngineError::internal("secret")));
  EXPECT_EQ(payload, R"({"code":"internal","message":"Erreur interne."})");
}

TEST(ErrorObjects, OptionalStringReplies) {
  EXPECT_EQ(reply_optional_string(std::optional<std::string>("a\"b")), CommandReply::json(R"("a\"b")"));
  EXPECT_EQ(reply_optional_string(std::optional<std::string>()), CommandReply::null());
  EXPECT_EQ(reply_optional_string(std::unexpected(EngineError::of(ErrorCode::io))).kind, CommandReply::Kind::rejected);
}

// A table of test commands that exercise the boundary and the threads.
std::promise<void>* g_release = nullptr;
std::atomic<std::thread::id> g_task_thread;

CommandReply throwing_task(AppContext&, CommandArgs&) { throw std::runtime_error("boom"); }
CommandReply panicking_inline(AppContext&, CommandArgs&) { panic("plus rien"); }
CommandReply poisoning_task(AppContext& app, CommandArgs&) {
  auto recent = app.state.recent.lock();
  (*recent)->emplace_back("/tmp/x.pdf");
  throw std::runtime_error("au milieu");
}
CommandReply waiting_task(AppContext&, CommandArgs& args) {
  const auto value = args.u64("n");
  if (!args.ok()) return args.rejection();
  g_task_thread = std::this_thread::get_id();
  g_release->get_future().wait();
  return CommandReply::json(std::to_string(value));
}
CommandReply failing_task(AppContext& app, CommandArgs&) {
  auto result = journal_error(
      app.state, std::expected<int, EngineError>(std::unexpected(EngineError::of(ErrorCode::no_such_doc))));
  return CommandReply::rejected(result.error());
}

constexpr CommandEntry kTestTable[] = {
    {"throwing", RunMode::task, &throwing_task},
    {"panicking", RunMode::inline_call, &panicking_inline},
    {"poisoning", RunMode::task, &poisoning_task},
    {"waiting", RunMode::task, &waiting_task},
    {"failing", RunMode::task, &failing_task},
    {"forget_recent", RunMode::inline_call, &forget_recent_command},
    {"later", RunMode::task, nullptr},
};

TEST(Dispatcher, KnownCommandNotInThisBuildAnswersInternal) {
  CommandDriver driver(AppDirs{}, kTestTable);
  testing::internal::CaptureStderr();
  const auto reply = driver.run("later", R"({"docId":1})");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->kind, CommandReply::Kind::rejected);
  EXPECT_EQ(reply->body, R"({"code":"internal","message":"Erreur interne."})");
  EXPECT_EQ(err, "[interne] commande non disponible\n");
  EXPECT_TRUE((*driver.state().journal.lock())->empty());
}

TEST(Dispatcher, ExceptionEndingATaskIsInterruptedJournaledAndCrashFiled) {
  const auto logs = test::temp_folder();
  CommandDriver driver(AppDirs{std::nullopt, logs}, kTestTable);
  testing::internal::CaptureStderr();
  const auto reply = driver.run("throwing");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[interne] tâche interrompue\n");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->body, R"({"code":"internal","message":"Erreur interne."})");

  const auto journal = **driver.state().journal.lock();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_TRUE(journal[0].ends_with("] internal (tâche interrompue)")) << journal[0];

  // Caught at the boundary, so the location is the dispatcher's.
  const std::string crash = test::read_at(logs / "crash.txt");
  EXPECT_TRUE(crash.starts_with("panicked at src/app/commands/dispatcher.cpp:")) << crash;
  EXPECT_TRUE(crash.ends_with(":\nboom")) << crash;
}

TEST(Dispatcher, PanicKeepsItsOwnLocationAndReplacesTheCrashFile) {
  const auto logs = test::temp_folder();
  test::write_at(logs / "crash.txt", "ancien");
  CommandDriver driver(AppDirs{std::nullopt, logs}, kTestTable);
  testing::internal::CaptureStderr();
  const auto reply = driver.run("panicking");
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->kind, CommandReply::Kind::rejected);
  const std::string crash = test::read_at(logs / "crash.txt");
  EXPECT_TRUE(crash.starts_with("panicked at tests/app/dispatcher_test.cpp:")) << crash;
  EXPECT_TRUE(crash.ends_with(":\nplus rien")) << crash;
  EXPECT_EQ(crash.find('\n'), crash.rfind('\n'));
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(logs / "crash.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Dispatcher, CrashRecordThatCannotBeWrittenGoesToStandardError) {
  // The log directory lies below a regular file.
  const auto logs = test::write_at(test::temp_folder() / "fichier", "x") / "logs";
  CommandDriver driver(AppDirs{std::nullopt, logs}, kTestTable);
  testing::internal::CaptureStderr();
  const auto reply = driver.run("panicking");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->kind, CommandReply::Kind::rejected);
  EXPECT_NE(err.find("panicked at tests/app/dispatcher_test.cpp:"), std::string::npos) << err;
  EXPECT_NE(err.find(":\nplus rien\n"), std::string::npos) << err;
}

TEST(Dispatcher, LockLeftByAnUnwoundHolderIsPoisoned) {
  CommandDriver driver(AppDirs{}, kTestTable);
  testing::internal::CaptureStderr();
  (void)driver.run("poisoning");
  const auto reply = driver.run("forget_recent", R"({"idx":0})");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->body, R"({"code":"internal","message":"Erreur interne."})");
  EXPECT_NE(err.find("[interne] verrou empoisonné\n"), std::string::npos) << err;
  // Background users skip the broken part instead.
  EXPECT_FALSE(driver.state().recent.lock().has_value());
  auto locked = lock_state(driver.state().recent);
  ASSERT_FALSE(locked.has_value());
  EXPECT_EQ(locked.error(), EngineError::internal("verrou empoisonné"));
}

TEST(Dispatcher, TasksRunOnTheirOwnThreadWhileInlineCommandsAnswer) {
  std::promise<void> release;
  g_release = &release;
  CommandDriver driver(AppDirs{}, kTestTable);
  std::promise<CommandReply> task_reply;
  ASSERT_TRUE(driver.dispatcher().dispatch("waiting", R"({"n":42})",
                                           [&](CommandReply r) { task_reply.set_value(std::move(r)); }));
  // The task is still waiting, yet an inline command answers at once.
  const auto inline_reply = driver.run("forget_recent", R"({"idx":0})");
  ASSERT_TRUE(inline_reply.has_value());
  EXPECT_EQ(inline_reply->body, R"({"code":"no_such_doc","message":"Document non ouvert."})");
  release.set_value();
  auto future = task_reply.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(future.get(), CommandReply::json("42"));
  EXPECT_NE(g_task_thread.load(), std::this_thread::get_id());
  g_release = nullptr;
}

TEST(Journal, KeepsTheLast30FailuresWithTheirCodes) {
  CommandDriver driver(AppDirs{}, kTestTable);
  for (int i = 0; i < 31; ++i) (void)driver.run("failing");
  record_journal_error(driver.state(), EngineError::internal("réponse inattendue à ListForms"));
  record_journal_error(driver.state(), EngineError::of(ErrorCode::cancelled));
  record_journal_error(driver.state(), EngineError::already_open(2));
  record_journal_error(driver.state(), EngineError::too_large("pages"));
  const auto journal = **driver.state().journal.lock();
  ASSERT_EQ(journal.size(), 30u);
  EXPECT_TRUE(journal[27].ends_with("] no_such_doc"));
  EXPECT_TRUE(journal[28].ends_with("] internal (réponse inattendue à ListForms)"));
  EXPECT_TRUE(journal[29].ends_with("] too_large"));
  EXPECT_EQ(journal_line(1234, EngineError::of(ErrorCode::io)), "[1234] io");
  EXPECT_EQ(journal_line(5, EngineError::internal("x")), "[5] internal (x)");
}

}  // namespace
}  // namespace kavro::app
