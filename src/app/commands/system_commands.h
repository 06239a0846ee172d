// The small inline commands of the help and error screens and of the recent
// list: the diagnostics report, the previous crash, the product's web site,
// the store flag, forgetting a recent entry, and the folder of a created file.
#pragma once

#include <string>
#include <string_view>

#include "app/commands/args.h"
#include "app/commands/context.h"
#include "app/commands/limits.h"
#include "app/commands/reply.h"

namespace kavro::app {

// The product's web site; open_site opens only addresses below it.
inline constexpr std::string_view kSiteBase = "https://kavro.ch/";
inline constexpr std::string_view kProductLine = "PDF Kavro 0.1.1";

// Replaces every occurrence of the home directory (HOME, else USERPROFILE,
// when valid UTF-8 and at least 4 bytes long) by "~".
std::string mask_home(std::string text);

// The report's text for the state and the current crash log.
std::string diagnostics_text(AppState& state);

CommandReply diagnostics_command(AppContext& app, CommandArgs& args);
CommandReply last_crash_command(AppContext& app, CommandArgs& args);
CommandReply open_site_command(AppContext& app, CommandArgs& args);
CommandReply store_install_command(AppContext& app, CommandArgs& args);
CommandReply forget_recent_command(AppContext& app, CommandArgs& args);
CommandReply qrbill_reference_command(AppContext& app, CommandArgs& args);
// show_in_folder {out}: the folder of a file a command created, in the
// desktop's file manager through the opener (no shell); no_such_doc for an
// unknown position, io when the opener cannot be started.
CommandReply show_in_folder_command(AppContext& app, CommandArgs& args);

}  // namespace kavro::app
