// The commands that bring documents in and take them out, and those that
// read what an open document holds without changing it (set_doc_props, the
// one change among them, goes through the edit step). Each reads its
// arguments before any work and answers through the shared document pattern
// of doc_command.h.
#pragma once

#include <cstdint>
#include <map>

#include "app/commands/args.h"
#include "app/commands/context.h"
#include "app/commands/reply.h"
#include "ipc/resp.h"

namespace kavro::app {

// Opening, launch files, closing.
CommandReply open_pdf_command(AppContext& app, CommandArgs& args);
CommandReply take_launch_files_command(AppContext& app, CommandArgs& args);
CommandReply close_pdf_command(AppContext& app, CommandArgs& args);

// Queries of one document.
CommandReply list_forms_command(AppContext& app, CommandArgs& args);
CommandReply list_annots_command(AppContext& app, CommandArgs& args);
CommandReply page_chars_command(AppContext& app, CommandArgs& args);
CommandReply text_blocks_command(AppContext& app, CommandArgs& args);
CommandReply doc_props_command(AppContext& app, CommandArgs& args);
CommandReply set_doc_props_command(AppContext& app, CommandArgs& args);
CommandReply outline_command(AppContext& app, CommandArgs& args);

// Page images. A render_page request becomes the newest for its page and
// width when it is queued.
void render_page_queued(AppContext& app, CommandArgs& args);
CommandReply render_page_command(AppContext& app, CommandArgs& args);
CommandReply render_print_command(AppContext& app, CommandArgs& args);

// Search in a document and in a folder.
CommandReply search_text_command(AppContext& app, CommandArgs& args);
CommandReply search_folder_command(AppContext& app, CommandArgs& args);

// Images picked for stamps.
CommandReply pick_image_command(AppContext& app, CommandArgs& args);
CommandReply image_bytes_command(AppContext& app, CommandArgs& args);

// The recent list and printing.
CommandReply recent_files_command(AppContext& app, CommandArgs& args);
CommandReply print_view_command(AppContext& app, CommandArgs& args);

// Hit counts per page: adds one Hits list to `totals`, skipping pages at or
// beyond `page_count`, capping each pair's count at 1,000,000 and saturating
// the sums.
void add_page_hits(std::uint64_t page_count, std::map<std::uint16_t, std::uint64_t>& totals,
                   const ipc::resp::Hits& hits);

}  // namespace kavro::app
