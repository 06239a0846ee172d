#include "app/commands/dispatcher.h"

#include <exception>
#include <source_location>
#include <system_error>
#include <thread>

#include "app/state/crash.h"
#include "app/state/journal.h"

namespace kavro::app {
namespace {

ipc::EngineError interrupted() { return ipc::EngineError::internal("tâche interrompue"); }

}  // namespace

Dispatcher::Dispatcher(AppContext context, std::span<const CommandEntry> table)
    : context_(std::move(context)), table_(table) {}

Dispatcher::~Dispatcher() { wait_idle(); }

void Dispatcher::wait_idle() {
  std::unique_lock lock(tasks_mutex_);
  tasks_done_.wait(lock, [&] { return running_tasks_ == 0; });
}

void Dispatcher::task_finished() {
  // Notified under the lock: once it is released this thread touches nothing
  // of the dispatcher, which may then be destroyed.
  std::lock_guard lock(tasks_mutex_);
  --running_tasks_;
  tasks_done_.notify_all();
}

CommandReply Dispatcher::run_guarded(const CommandEntry& entry, CommandArgs& args) {
  try {
    return entry.handler(context_, args);
  } catch (...) {
    // The task's boundary: what a panic hook and a lost task do elsewhere.
    if (context_.dirs.log_dir) {
      write_crash_file(*context_.dirs.log_dir, panic_info(std::current_exception(), std::source_location::current()));
    }
    record_journal_error(context_.state, interrupted());
    return CommandReply::rejected(interrupted());
  }
}

bool Dispatcher::dispatch(std::string_view name, std::string args_json, ReplyChannel reply) {
  const CommandEntry* entry = find_command(table_, name);
  if (entry == nullptr) return false;
  if (entry->handler == nullptr) {
    reply(CommandReply::rejected(ipc::EngineError::internal("commande non disponible")));
    return true;
  }
  auto args = std::make_unique<CommandArgs>(entry->name, std::move(args_json));
  if (!args->ok()) {
    reply(args->rejection());
    return true;
  }
  if (entry->mode == RunMode::inline_call) {
    reply(run_guarded(*entry, *args));
    return true;
  }

  {
    std::lock_guard lock(tasks_mutex_);
    ++running_tasks_;
  }
  auto job = [this, entry, args = std::move(args), reply]() mutable {
    {
      // Everything the task owns goes before the dispatcher learns it ended.
      auto channel = std::move(reply);
      auto owned = std::move(args);
      channel(run_guarded(*entry, *owned));
    }
    task_finished();
  };
  try {
    std::thread(std::move(job)).detach();
  } catch (const std::system_error&) {
    task_finished();
    record_journal_error(context_.state, interrupted());
    reply(CommandReply::rejected(interrupted()));
  }
  return true;
}

}  // namespace kavro::app
