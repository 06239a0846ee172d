// The one entry of the page's commands: finds the command by name, reads its
// argument object, runs it inline, on a thread of its own or in its
// document's queue, and hands the reply to the caller's channel. A failure that ends a task (an exception)
// becomes internal "tâche interrompue", a journal line and "crash.txt".
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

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
  struct Queued {
    const CommandEntry* entry;
    std::unique_ptr<CommandArgs> args;
    ReplyChannel reply;
  };

  CommandReply run_guarded(const CommandEntry& entry, CommandArgs& args);
  void task_finished();
  // Starts a thread for the job; false (nothing started) when none can be had.
  template <class Job>
  static bool start_thread(Job&& job) {
    try {
      std::thread(std::forward<Job>(job)).detach();
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }
  void enqueue(std::uint64_t doc, Queued queued);
  // The queue's thread: runs its commands until the queue is empty.
  void drain_queue(std::uint64_t doc, Queued first);

  AppContext context_;
  std::span<const CommandEntry> table_;
  std::mutex tasks_mutex_;
  std::condition_variable tasks_done_;
  std::size_t running_tasks_ = 0;  // queued commands included
  // Commands waiting per document; a document has an entry while its
  // thread runs.
  std::map<std::uint64_t, std::deque<Queued>> queues_;
};

}  // namespace kavro::app
