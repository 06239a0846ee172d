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
  if (entry->mode == RunMode::document_queue) {
    // A missing or bad id is the command's first failure, which it answers
    // when it runs; it queues under 0.
    const std::uint64_t doc = args->u64("docId");
    if (entry->on_queued != nullptr) entry->on_queued(context_, *args);
    enqueue(doc, Queued{entry, std::move(args), std::move(reply)});
    return true;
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
  if (!start_thread(std::move(job))) {
    task_finished();
    record_journal_error(context_.state, interrupted());
    reply(CommandReply::rejected(interrupted()));
  }
  return true;
}

void Dispatcher::enqueue(std::uint64_t doc, Queued queued) {
  std::unique_lock lock(tasks_mutex_);
  if (const auto it = queues_.find(doc); it != queues_.end()) {
    it->second.push_back(std::move(queued));
    return;
  }
  queues_[doc];
  lock.unlock();
  // Shared: a thread that cannot start destroys its copy of the job.
  auto first = std::make_shared<Queued>(std::move(queued));
  if (start_thread([this, doc, first] { drain_queue(doc, std::move(*first)); })) return;

  // No thread: this command and any that joined meanwhile fail.
  lock.lock();
  std::deque<Queued> stranded = std::move(queues_[doc]);
  queues_.erase(doc);
  lock.unlock();
  stranded.push_front(std::move(*first));
  for (auto& item : stranded) {
    record_journal_error(context_.state, interrupted());
    item.reply(CommandReply::rejected(interrupted()));
    task_finished();
  }
}

void Dispatcher::drain_queue(std::uint64_t doc, Queued first) {
  Queued current = std::move(first);
  for (;;) {
    {
      // Everything the command owns goes before the dispatcher learns it ended.
      Queued done = std::move(current);
      done.reply(run_guarded(*done.entry, *done.args));
    }
    std::lock_guard lock(tasks_mutex_);
    --running_tasks_;
    auto& waiting = queues_[doc];
    if (waiting.empty()) {
      queues_.erase(doc);
      // Notified under the lock: once it is released this thread touches
      // nothing of the dispatcher, which may then be destroyed.
      tasks_done_.notify_all();
      return;
    }
    current = std::move(waiting.front());
    waiting.pop_front();
  }
}

}  // namespace kavro::app
