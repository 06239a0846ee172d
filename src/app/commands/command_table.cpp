#include "app/commands/command_table.h"

#include <array>

#include "app/commands/calendar_file.h"
#include "app/commands/command_names.h"
#include "app/commands/dossier_commands.h"
#include "app/commands/editing_commands.h"
#include "app/commands/export_commands.h"
#include "app/commands/page_commands.h"
#include "app/commands/photo_commands.h"
#include "app/commands/privacy_commands.h"
#include "app/commands/qrbill_commands.h"
#include "app/commands/reading_commands.h"
#include "app/commands/system_commands.h"

namespace kavro::app {
namespace {

constexpr RunMode kInline = RunMode::inline_call;
constexpr RunMode kTask = RunMode::task;
constexpr RunMode kQueued = RunMode::document_queue;

// In name order. A command whose function lands later gets it here.
constexpr std::array<CommandEntry, kCommandCount> kCommands{{
    {"apply_edits", kTask, &apply_edits_command},
    {"close_pdf", kTask, &close_pdf_command},
    {"compress_pdf", kTask, &compress_pdf_command},
    {"convert_file", kTask, &convert_file_command},
    {"decorate_pages", kTask, &decorate_pages_command},
    {"diagnostics", kInline, &diagnostics_command},
    {"doc_props", kTask, &doc_props_command},
    {"dossier_add", kTask, &dossier_add_command},
    {"dossier_build", kTask, &dossier_build_command},
    {"dossier_clear", kInline, &dossier_clear_command},
    {"export_images", kTask, &export_images_command},
    {"export_text", kTask, &export_text_command},
    {"extract_pages", kTask, &extract_pages_command},
    {"forget_recent", kInline, &forget_recent_command},
    {"image_bytes", kTask, &image_bytes_command},
    {"impose_pdf", kTask, &impose_pdf_command},
    {"insert_pages", kTask, &insert_pages_command},
    {"last_crash", kInline, &last_crash_command},
    {"list_annots", kTask, &list_annots_command},
    {"list_forms", kTask, &list_forms_command},
    {"merge_pdfs", kTask, &merge_pdfs_command},
    {"new_pdf", kTask, &new_pdf_command},
    {"open_pdf", kTask, &open_pdf_command},
    {"open_site", kInline, &open_site_command},
    {"outline", kTask, &outline_command},
    {"page_chars", kTask, &page_chars_command},
    {"page_op", kTask, &page_op_command},
    {"photos_add", kTask, &photos_add_command},
    {"photos_build", kTask, &photos_build_command},
    {"photos_clear", kInline, &photos_clear_command},
    {"photos_preview", kTask, &photos_preview_command},
    {"pick_image", kTask, &pick_image_command},
    {"print_view", kInline, &print_view_command},
    {"privacy_report", kTask, &privacy_report_command},
    {"protect_pdf", kTask, &protect_pdf_command},
    {"qrbill_add", kTask, &qrbill_add_command},
    {"qrbill_check", kInline, &qrbill_check_command},
    {"qrbill_read", kTask, &qrbill_read_command},
    {"qrbill_reference", kInline, &qrbill_reference_command},
    {"recent_files", kInline, &recent_files_command},
    {"redo_pages", kTask, &redo_pages_command},
    {"render_page", kQueued, &render_page_command, &render_page_queued},
    {"render_print", kQueued, &render_print_command},
    {"sanitize_pdf", kTask, &sanitize_pdf_command},
    {"save_ics", kTask, &save_ics_command},
    {"save_pdf", kTask, &save_pdf_command},
    {"save_previous_version", kTask, &save_previous_version_command},
    {"scan_op", kTask, &scan_op_command},
    {"search_folder", kTask, &search_folder_command},
    {"search_text", kTask, &search_text_command},
    {"set_doc_props", kTask, &set_doc_props_command},
    {"show_in_folder", kInline, &show_in_folder_command},
    {"split_pdf", kTask, &split_pdf_command},
    {"store_install", kInline, &store_install_command},
    {"system_fonts", kTask, &system_fonts_command},
    {"take_launch_files", kTask, &take_launch_files_command},
    {"text_blocks", kTask, &text_blocks_command},
    {"undo_pages", kTask, &undo_pages_command},
    {"unprotect_pdf", kTask, &unprotect_pdf_command},
}};

// The page's command list is generated from kCommandNames: the table must name the same commands in the same order.
static_assert([] {
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    if (kCommands[i].name != kCommandNames[i]) return false;
  }
  return true;
}());

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name) {
  for (const auto& entry : table) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace kavro::app
