// Saving an open document in other forms: its text to one .txt file, its pages
// as JPEG images into a folder, and (convert_file) a Word, Excel or PowerPoint
// file made from it, or PDF made from chosen office files.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "app/commands/args.h"
#include "app/commands/context.h"
#include "app/commands/created_files.h"
#include "app/commands/reply.h"
#include "ipc/error.h"

namespace kavro::app {

// export_text {docId} -> the created file (write_created), false when the
// save dialog is cancelled
CommandReply export_text_command(AppContext& app, CommandArgs& args);
// export_images {docId} -> the created files (the first and their number),
// false when the folder dialog is cancelled
CommandReply export_images_command(AppContext& app, CommandArgs& args);

// The kinds "docx", "xlsx" and "pptx" of convert_file: the open document `doc`
// converted by its engine into a file the user names.
std::expected<std::optional<Created>, ipc::EngineError> convert_from_pdf_body(AppContext& app,
                                                                              std::optional<std::uint64_t> doc,
                                                                              const std::string& kind);

}  // namespace kavro::app
