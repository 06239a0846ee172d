#include "app/commands/command_table.h"

#include <array>

#include "app/commands/system_commands.h"

namespace kavro::app {
namespace {

constexpr RunMode kInline = RunMode::inline_call;
constexpr RunMode kTask = RunMode::task;

// In name order. A command whose function lands later gets it here.
constexpr std::array<CommandEntry, kCommandCount> kCommands{{
    {"apply_edits", kTask, nullptr},
    {"close_pdf", kTask, nullptr},
    {"compress_pdf", kTask, nullptr},
    {"convert_file", kTask, nullptr},
    {"decorate_pages", kTask, nullptr},
    {"diagnostics", kInline, &diagnostics_command},
    {"doc_props", kTask, nullptr},
    {"dossier_add", kTask, nullptr},
    {"dossier_build", kTask, nullptr},
    {"dossier_clear", kInline, nullptr},
    {"export_images", kTask, nullptr},
    {"export_text", kTask, nullptr},
    {"extract_pages", kTask, nullptr},
    {"forget_recent", kInline, &forget_recent_command},
    {"image_bytes", kTask, nullptr},
    {"impose_pdf", kTask, nullptr},
    {"insert_pages", kTask, nullptr},
    {"last_crash", kInline, &last_crash_command},
    {"list_annots", kTask, nullptr},
    {"list_forms", kTask, nullptr},
    {"merge_pdfs", kTask, nullptr},
    {"new_pdf", kTask, nullptr},
    {"open_pdf", kTask, nullptr},
    {"open_site", kInline, &open_site_command},
    {"outline", kTask, nullptr},
    {"page_chars", kTask, nullptr},
    {"page_op", kTask, nullptr},
    {"photos_add", kTask, nullptr},
    {"photos_build", kTask, nullptr},
    {"photos_clear", kInline, nullptr},
    {"photos_preview", kTask, nullptr},
    {"pick_image", kTask, nullptr},
    {"print_view", kInline, nullptr},
    {"privacy_report", kTask, nullptr},
    {"protect_pdf", kTask, nullptr},
    {"qrbill_add", kTask, nullptr},
    {"qrbill_check", kInline, nullptr},
    {"qrbill_read", kTask, nullptr},
    {"qrbill_reference", kInline, nullptr},
    {"recent_files", kInline, nullptr},
    {"render_page", kTask, nullptr},
    {"render_print", kTask, nullptr},
    {"sanitize_pdf", kTask, nullptr},
    {"save_ics", kTask, nullptr},
    {"save_pdf", kTask, nullptr},
    {"save_previous_version", kTask, nullptr},
    {"scan_op", kTask, nullptr},
    {"search_folder", kTask, nullptr},
    {"search_text", kTask, nullptr},
    {"set_doc_props", kTask, nullptr},
    {"split_pdf", kTask, nullptr},
    {"store_install", kInline, &store_install_command},
    {"system_fonts", kTask, nullptr},
    {"take_launch_files", kTask, nullptr},
    {"text_blocks", kTask, nullptr},
    {"undo_pages", kTask, nullptr},
    {"unprotect_pdf", kTask, nullptr},
}};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name) {
  for (const auto& entry : table) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace kavro::app
