// The page and document commands: page operations and inserting another PDF
// (edit steps), extracting, merging, imposing and compressing into a file the
// user chooses (exports), splitting into a folder, page decorations (an edit
// step) and the system's font families (a fresh engine).
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "app/commands/args.h"
#include "app/commands/context.h"
#include "app/commands/reply.h"
#include "ipc/error.h"

namespace kavro::app {

// page_op {docId, op, indices, to, margins} -> DocSummary
CommandReply page_op_command(AppContext& app, CommandArgs& args);
// insert_pages {docId, at} -> DocSummary, null when the dialog is cancelled
CommandReply insert_pages_command(AppContext& app, CommandArgs& args);
// extract_pages {docId, range} -> true, false when cancelled
CommandReply extract_pages_command(AppContext& app, CommandArgs& args);
// split_pdf {docId, every, label} -> the number of parts written, 0 when cancelled
CommandReply split_pdf_command(AppContext& app, CommandArgs& args);
// merge_pdfs {docId} -> true, false when either dialog is cancelled
CommandReply merge_pdfs_command(AppContext& app, CommandArgs& args);
CommandReply convert_file_command(AppContext& app, CommandArgs& args);
// impose_pdf {docId, mode, big} -> true, false when cancelled
CommandReply impose_pdf_command(AppContext& app, CommandArgs& args);
// decorate_pages {docId, decor, indices} -> DocSummary
CommandReply decorate_pages_command(AppContext& app, CommandArgs& args);
// compress_pdf {docId, level} -> [before, after], null when cancelled
CommandReply compress_pdf_command(AppContext& app, CommandArgs& args);
// scan_op {docId, op, indices} -> DocSummary
CommandReply scan_op_command(AppContext& app, CommandArgs& args);
// The time limit of a scan of `pages` pages.
std::uint64_t scan_seconds(std::uint64_t pages);
// system_fonts {} -> [family, ...]
CommandReply system_fonts_command(AppContext& app, CommandArgs& args);

// The 0-based pages of a page-range text ("1-3, 5"), ascending and each once,
// against `page_count` (taken as at most 65,535); bad_range when invalid.
std::expected<std::vector<std::uint16_t>, ipc::EngineError> parse_page_range(std::string_view text,
                                                                             std::uint64_t page_count);

// The part label of split_pdf: its letters, digits and spaces, at most 30.
std::string split_label(std::string_view label);

}  // namespace kavro::app
