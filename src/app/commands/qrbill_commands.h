// The QR-bill commands of the front end's dialog: reading the bills printed
// in a document, adding one to it, and checking a bill while it is typed.
#pragma once

#include "app/commands/args.h"
#include "app/commands/context.h"
#include "app/commands/reply.h"

namespace kavro::app {

CommandReply qrbill_read_command(AppContext& app, CommandArgs& args);
CommandReply qrbill_add_command(AppContext& app, CommandArgs& args);
CommandReply qrbill_check_command(AppContext& app, CommandArgs& args);

}  // namespace kavro::app
