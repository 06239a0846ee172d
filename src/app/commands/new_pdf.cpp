// new_pdf: a blank document built in memory, written where the user chooses
// and opened like any other file.
#include "app/commands/blank_pdf.h"
#include "app/commands/doc_command.h"
#include "app/commands/editing_commands.h"
#include "app/state/open_document.h"
#include "app/state/output_files.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::EngineError;
using ipc::ErrorCode;

// Everything that can be refused without a destination is checked before the dialog opens. The
// result has three outcomes: an error, an empty optional when the user cancels, or the summary of
// the opened document.
std::expected<std::optional<DocSummary>, EngineError> new_pdf_body(AppContext& app, const std::string& format,
                                                                   bool landscape, std::uint16_t pages) {
  const auto size = paper_size(format, landscape);
  if (!size) return std::unexpected(EngineError::of(ErrorCode::unsupported));
  auto bytes = build_blank_pdf(pages, size->first, size->second);
  if (!bytes) return std::unexpected(bytes.error());

  // With no room for one more document, nothing is asked and nothing written.
  {
    // The lock lives only in this block, so it is not held while the dialog waits for the user.
    auto open = lock_state(app.state.docs);
    if (!open) return std::unexpected(open.error());
    if ((*open)->size() >= kMaxOpenDocuments) return std::unexpected(EngineError::too_large(kLabelOpenDocuments));
  }
  auto chosen = ask_save_path(app.desktop, "document.pdf", "pdf", std::nullopt);
  if (!chosen) return std::unexpected(chosen.error());
  // Cancelling is a success without a value, not an error.
  if (!*chosen) return std::nullopt;
  const fs::path target = std::move(**chosen);
  // No document is exempt, since the new one has no id yet. The check must precede the write,
  // which would otherwise replace the file behind an open document.
  if (auto free = refuse_open_document_file(app.state, target, std::nullopt); !free) {
    return std::unexpected(free.error());
  }
  if (auto written = write_file_atomically(target, *bytes, FileKind::output); !written)
    return std::unexpected(written.error());

  // The file is already in place here, so an error from opening it leaves it on disk.
  auto summary = open_document(app.state, target, std::nullopt);
  if (!summary) return std::unexpected(summary.error());
  return std::optional<DocSummary>(std::move(*summary));
}

}  // namespace

CommandReply new_pdf_command(AppContext& app, CommandArgs& args) {
  const std::string format = args.text("format");
  const bool landscape = args.boolean("landscape");
  const std::uint16_t pages = args.u16("pages");
  // The arguments are all read first and judged once, before any of them is used.
  if (!args.ok()) return args.rejection();
  return journaled_reply(app.state, new_pdf_body(app, format, landscape, pages),
                         [](std::string& out, const std::optional<DocSummary>& summary) {
                           if (summary) {
                             write_doc_summary(out, *summary);
                           } else {
                             // The page receives a JSON null when the dialog was cancelled.
                             out = "null";
                           }
                         });
}

}  // namespace kavro::app
