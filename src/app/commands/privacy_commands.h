// What an open document reveals and its clean-up: the privacy report the
// engine builds, handed to the page as it came, and the removal of the kinds
// of hidden data the user ticked, as an edit step on the working copy.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "app/commands/args.h"
#include "app/commands/context.h"
#include "app/commands/reply.h"
#include "ipc/resp.h"

namespace kavro::app {

CommandReply privacy_report_command(AppContext& app, CommandArgs& args);
CommandReply sanitize_pdf_command(AppContext& app, CommandArgs& args);

// The words a clean-up may name, each a kind of data the engine removes.
inline constexpr std::array<std::string_view, 10> kCleaningWords{
    "exif", "thumbs", "layers", "actions", "authors", "appdata", "metadata", "attachments", "notes", "source"};

// The report as the page reads it: its keys in the protocol's order, lists as
// the engine delivered them, a non-finite coordinate as null.
void write_privacy_report(std::string& out, const ipc::Report& report);

}  // namespace kavro::app
