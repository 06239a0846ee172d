// The 58 commands of the front end by name: how each runs and the function
// that carries it out. A name whose function is not there yet is still known,
// so the page can tell an unknown name from a command this build lacks.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "app/commands/args.h"
#include "app/commands/command_names.h"
#include "app/commands/context.h"
#include "app/commands/reply.h"

namespace kavro::app {

enum class RunMode : std::uint8_t {
  inline_call,     // on the thread that delivers the call, before dispatch returns
  task,            // on a thread of its own; the reply comes later
  document_queue,  // in arrival order on the one thread of its document ("docId"),
                   // so requests waiting for a busy engine hold no thread each
};

// Reads its arguments, does the work and gives the reply; every failure is a
// reply (a rejection), never an exception, except a failure that ends the task.
using CommandHandler = CommandReply (*)(AppContext& app, CommandArgs& args);
// Runs on the delivering thread as a document_queue command joins its queue,
// before it waits there.
using QueuedHook = void (*)(AppContext& app, CommandArgs& args);

struct CommandEntry {
  std::string_view name;
  RunMode mode;
  CommandHandler handler;          // null: not available in this build
  QueuedHook on_queued = nullptr;  // optional
};

inline constexpr std::size_t kCommandCount = kCommandNames.size();

std::span<const CommandEntry> command_table();

// Exact, case-sensitive look-up; null for a name not in the table.
const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name);

}  // namespace kavro::app
