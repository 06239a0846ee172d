// The names of the front end's commands, in name order: the one list that
// the command table follows and the page's command wrappers are checked against.
#pragma once

#include <array>
#include <string_view>

namespace kavro::app {

inline constexpr std::array<std::string_view, 58> kCommandNames{
    "apply_edits",       "close_pdf",
    "compress_pdf",      "convert_file",
    "decorate_pages",    "diagnostics",
    "doc_props",         "dossier_add",
    "dossier_build",     "dossier_clear",
    "export_images",     "export_text",
    "extract_pages",     "forget_recent",
    "image_bytes",       "impose_pdf",
    "insert_pages",      "last_crash",
    "list_annots",       "list_forms",
    "merge_pdfs",        "new_pdf",
    "open_pdf",          "open_site",
    "outline",           "page_chars",
    "page_op",           "photos_add",
    "photos_build",      "photos_clear",
    "photos_preview",    "pick_image",
    "print_view",        "privacy_report",
    "protect_pdf",       "qrbill_add",
    "qrbill_check",      "qrbill_read",
    "qrbill_reference",  "recent_files",
    "render_page",       "render_print",
    "sanitize_pdf",      "save_ics",
    "save_pdf",          "save_previous_version",
    "scan_op",           "search_folder",
    "search_text",       "set_doc_props",
    "show_in_folder",    "split_pdf",
    "store_install",     "system_fonts",
    "take_launch_files", "text_blocks",
    "undo_pages",        "unprotect_pdf",
};

}  // namespace kavro::app
