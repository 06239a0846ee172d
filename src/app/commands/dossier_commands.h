// The document file's list of files and its build: dossier_add fills the
// list (from a dialog or an open document's file), dossier_build assembles
// the document file on an engine of its own, dossier_clear empties the list.
#pragma once

#include "app/commands/args.h"
#include "app/commands/context.h"
#include "app/commands/reply.h"

namespace kavro::app {

// dossier_add {docId?} -> [ListedFile]
CommandReply dossier_add_command(AppContext& app, CommandArgs& args);
// dossier_build {items: [[id, title]], opts} -> true, or false when cancelled
CommandReply dossier_build_command(AppContext& app, CommandArgs& args);
// dossier_clear {} -> null
CommandReply dossier_clear_command(AppContext& app, CommandArgs& args);

}  // namespace kavro::app
