// The commands that change a document or write one where the user chooses:
// applying pending edits, undoing the last change, saving in place or as a
// copy, saving an earlier revision, and a new blank document.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "app/commands/args.h"
#include "app/commands/context.h"
#include "app/commands/frame.h"
#include "app/commands/reply.h"
#include "ipc/error.h"

namespace kavro::app {

CommandReply apply_edits_command(AppContext& app, CommandArgs& args);
CommandReply undo_pages_command(AppContext& app, CommandArgs& args);
CommandReply redo_pages_command(AppContext& app, CommandArgs& args);
CommandReply save_pdf_command(AppContext& app, CommandArgs& args);
CommandReply save_previous_version_command(AppContext& app, CommandArgs& args);
CommandReply new_pdf_command(AppContext& app, CommandArgs& args);
CommandReply protect_pdf_command(AppContext& app, CommandArgs& args);
CommandReply unprotect_pdf_command(AppContext& app, CommandArgs& args);

}  // namespace kavro::app
