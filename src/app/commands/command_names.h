// The front end's commands, in name order, with their arguments and reply as
// the page types them: the one list that the command table follows and from
// which the build writes the page's typed command door. A command reads its
// arguments in the order listed here (a test holds each command to it).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kavro::app {

struct CommandSignature {
  std::string_view name;
  // The members of the argument object, "key: type" separated by "; ", a key
  // the page may leave out marked "key?"; the types are the page's: its
  // wire records, the choices of choices.h by their page names, or the
  // records the commands compose (frontend/src/app/types.ts).
  std::string_view args;
  // The reply's page type; "Uint8Array" for a raw reply.
  std::string_view reply;
};

inline constexpr std::string_view kRawReply = "Uint8Array";

// The pending edits as apply_edits and save_pdf read them.
#define KAVRO_EDIT_ARGS "add: Ann[]; remove: ObjectRef[]; fields: FieldValue[]; texts: TextEdit[]"

inline constexpr std::array<CommandSignature, 59> kCommandSignatures{{
    {"apply_edits", "docId: number; " KAVRO_EDIT_ARGS, "DocSummary"},
    {"close_pdf", "docId: number", "null"},
    // sizes before and after, and the file written; null when cancelled
    {"compress_pdf", "docId: number; level: number; name?: string", "[number, number, Created] | null"},
    {"convert_file", "docId?: number | null; kind: ConvertKind; lang?: Language", "Created | false"},
    {"decorate_pages", "docId: number; decor: Decor; indices: number[]", "DocSummary"},
    {"diagnostics", "", "string"},
    {"doc_props", "docId: number", "DocPropsReply"},
    {"dossier_add", "docId?: number | null", "ListedFile[]"},
    {"dossier_build", "items: [number, string][]; opts: DossierOptions", "Created | false"},
    {"dossier_clear", "", "null"},
    {"export_images", "docId: number", "Created | false"},
    {"export_text", "docId: number", "Created | false"},
    {"extract_pages", "docId: number; range: string; name?: string", "Created | false"},
    {"forget_recent", "idx: number", "null"},
    {"image_bytes", "id: number", kRawReply},
    {"impose_pdf", "docId: number; mode: ImposeMode; big: boolean; name?: string", "Created | false"},
    {"insert_pages", "docId: number; at: number", "DocSummary | null"},
    {"last_crash", "", "string | null"},
    {"list_annots", "docId: number", "Existing[]"},
    {"list_forms", "docId: number", "FormField[]"},
    {"merge_pdfs", "docId: number; name?: string", "Created | false"},
    {"new_pdf", "format: NewPdfRequest[\"format\"]; landscape: boolean; pages: number", "DocSummary | null"},
    // `name`: the protected file a retry is for; `out`: a file a command
    // created, by its position in that command's reply
    {"open_pdf",
     "password?: string | null; retry: boolean; name?: string; found?: number | null; recent?: number | null; "
     "out?: number | null",
     "DocSummary | null"},
    {"open_site", "url: string", "null"},
    {"outline", "docId: number", "OutlineItem[]"},
    {"page_chars", "docId: number; page: number", "Ch[]"},
    {"page_op", "docId: number; op: PageOp; indices: number[]; to: number; margins: number[]", "DocSummary"},
    {"photos_add", "", "ListedFile[]"},
    {"photos_build", "items: PhotoChoice[]; mode: PhotoMode; ocr: boolean", "Created | false"},
    {"photos_clear", "", "null"},
    {"photos_preview", "id: number; straighten: boolean; rotate: number; mode: PhotoMode", kRawReply},
    {"pick_image", "", "number | null"},
    {"print_view", "", "null"},
    {"privacy_report", "docId: number", "Report"},
    {"protect_pdf", "docId: number; user: string; owner: string", "DocSummary | null"},
    {"qrbill_add", "docId: number; bill: Bill; lang: Language; place: BillPlace; page: number", "DocSummary"},
    {"qrbill_check", "bill: Bill", "Issue[]"},
    {"qrbill_read", "docId: number; pages: number[]", "Found[]"},
    {"qrbill_reference", "kind: ReferenceKind; input: string", "string | null"},
    {"recent_files", "", "RecentEntry[]"},
    {"redo_pages", "docId: number", "DocSummary"},
    {"render_page", "docId: number; index: number; widthPx: number; req: number", kRawReply},
    {"render_print", "docId: number; index: number; widthPx: number", kRawReply},
    {"sanitize_pdf", "docId: number; what: string[]", "DocSummary"},
    {"save_ics", "name: string; content: string", "boolean"},
    // 0: a dialog was cancelled, 1: a copy was written, 2: saved over the file;
    // 3 and 4: as 1 and 2, and a glyph under a redaction zone could not be
    // read (the word it belongs to may stand elsewhere in the file)
    {"save_pdf", "docId: number; " KAVRO_EDIT_ARGS "; copy: boolean; name?: string", "0 | 1 | 2 | 3 | 4"},
    {"save_previous_version", "docId: number; end: number; name?: string", "Created | false"},
    {"scan_op", "docId: number; op: ScanOp; indices: number[]", "DocSummary"},
    // `req`: the search's ticket, which a newer one of the same search overtakes
    {"search_folder", "query: string; req?: number", "FolderMatch[]"},
    {"search_text", "docId: number; query: string; req?: number", "PageHitCount[]"},
    {"set_doc_props", "docId: number; title: string; author: string; subject: string; keywords: string", "DocSummary"},
    {"show_in_folder", "out: number", "null"},
    // 0 when the folder dialog was cancelled
    {"split_pdf", "docId: number; every: number; label: string", "Created | 0"},
    {"store_install", "", "boolean"},
    {"system_fonts", "", "string[]"},
    {"take_launch_files", "", "LaunchResult"},
    {"text_blocks", "docId: number; page: number", "Block[]"},
    // `redo` false: the undone state is not kept for redo
    {"undo_pages", "docId: number; redo?: boolean", "DocSummary"},
    {"unprotect_pdf", "docId: number", "DocSummary"},
}};

#undef KAVRO_EDIT_ARGS

inline constexpr std::array<std::string_view, kCommandSignatures.size()> kCommandNames = [] {
  std::array<std::string_view, kCommandSignatures.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kCommandSignatures[i].name;
  return names;
}();

}  // namespace kavro::app
