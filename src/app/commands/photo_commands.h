// Photos of paper sheets into one PDF: the photo list the user fills, the
// before/after previews on shared preview engines, and the build on an engine
// of its own.
#pragma once

#include "app/commands/args.h"
#include "app/commands/context.h"
#include "app/commands/reply.h"

namespace kavro::app {

// photos_add {} -> [{id, name}, ...], the whole photo list
CommandReply photos_add_command(AppContext& app, CommandArgs& args);
// photos_preview {id, straighten, rotate, mode} -> raw preview bytes
CommandReply photos_preview_command(AppContext& app, CommandArgs& args);
// photos_build {items: [{id, straighten, rotate}], mode, ocr} -> true, false when cancelled
CommandReply photos_build_command(AppContext& app, CommandArgs& args);
// photos_clear {} -> null
CommandReply photos_clear_command(AppContext& app, CommandArgs& args);

}  // namespace kavro::app
