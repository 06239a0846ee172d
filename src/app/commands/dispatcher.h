// The one entry of the page's commands: finds the command by name, reads its
// argument object, runs it inline or on a thread of its own, and hands the
// reply to the caller's channel. A failure that ends a task (an exception)
// becomes internal "tâche interrompue", a journal line and "crash.txt".
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "app/commands/command_table.h"

namespace kavro::app {

class Dispatcher {
 public:
  explicit Dispatcher(AppContext context, std::span<const CommandEntry> table = command_table());
  // Waits for the running tasks.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // False, with no reply, for a name not in the table. Otherwise the reply
  // goes to `reply`: before this returns for an inline command, an argument
  // error or a command this build lacks; later, from another thread, for a task.
  bool dispatch(std::string_view name, std::string args_json, ReplyChannel reply);

  // Blocks until no task runs.
  void wait_idle();

  AppContext& context() { return context_; }

 private:
  CommandReply run_guarded(const CommandEntry& entry, CommandArgs& args);
  void task_finished();

  AppContext context_;
  std::span<const CommandEntry> table_;
  std::mutex tasks_mutex_;
  std::condition_variable tasks_done_;
  std::size_t running_tasks_ = 0;
};

}  // namespace kavro::app
