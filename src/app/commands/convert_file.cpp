// convert_file: chosen files to one PDF on an engine of its own (kind "pdf"),
// or the open document to an office file (kinds "docx", "xlsx", "pptx").
#include "app/commands/choices.h"
#include "app/commands/created_files.h"
#include "app/commands/doc_command.h"
#include "app/commands/export_commands.h"
#include "app/commands/frame.h"
#include "app/commands/limits.h"
#include "app/commands/page_commands.h"
#include "app/state/output_files.h"
#include "app/state/paths.h"
#include "base/utf8.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::EngineError;
using ipc::ErrorCode;

std::expected<std::vector<std::string>, EngineError> input_path_list(const std::vector<DialogChoice>& picked) {
  std::vector<std::string> paths;
  for (const DialogChoice& choice : picked) {
    if (paths.size() >= kMaxConvertInputs) break;
    if (!choice.local) continue;
    if (!is_valid_utf8(choice.local->native())) return std::unexpected(EngineError::of(ErrorCode::io));
    paths.push_back(choice.local->native());
  }
  return paths;
}

using MaybeCreated = std::optional<Created>;

std::expected<MaybeCreated, EngineError> convert_to_pdf_body(AppContext& app, Language lang) {
  const auto picked = app.desktop.open_files_dialog(
      FileFilter{"Word, Excel, PowerPoint, texte, images", {"docx", "xlsx", "pptx", "txt", "png", "jpg", "jpeg"}});
  if (picked.empty()) return MaybeCreated();
  auto inputs = input_path_list(picked);
  if (!inputs) return std::unexpected(inputs.error());
  if (inputs->empty()) return MaybeCreated();
  // The PDF is proposed under the first source's name, beside it.
  const fs::path first(inputs->front());
  std::string stem = base::lossy_utf8(first.stem().native());
  if (stem.empty()) stem = "document";
  auto chosen = ask_save_path(app.desktop, stem + ".pdf", "pdf", first.parent_path());
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return MaybeCreated();
  const fs::path& destination = **chosen;
  for (const std::string& input : *inputs) {
    if (auto free = refuse_same_file(destination, input); !free) return std::unexpected(free.error());
  }
  if (auto free = refuse_open_document_file(app.state, destination, std::nullopt); !free) {
    return std::unexpected(free.error());
  }
  const std::string code(choice_name(lang));
  auto converted = build_on_fresh_engine(
      app.state, destination,
      [&](const std::string& out) {
        return ipc::req::ToPdf{*inputs, out, code};
      },
      kConvertSeconds, "ToPdf");
  if (!converted) return std::unexpected(converted.error());
  return Created{destination};
}

std::expected<MaybeCreated, EngineError> convert_file_body(AppContext& app, std::optional<std::uint64_t> doc,
                                                           std::optional<ConvertKind> kind, Language lang) {
  if (!kind) return std::unexpected(EngineError::of(ErrorCode::unsupported));
  if (*kind == ConvertKind::pdf) return convert_to_pdf_body(app, lang);
  return convert_from_pdf_body(app, doc, std::string(choice_name(*kind)));
}

}  // namespace

CommandReply convert_file_command(AppContext& app, CommandArgs& args) {
  const std::optional<std::uint64_t> doc = args.optional_u64("docId");
  const std::optional<ConvertKind> kind = decode_choice<ConvertKind>(args.text("kind"));
  // The engine's languages; anything else converts as English.
  const Language lang = decode_choice<Language>(args.optional_text("lang").value_or("")).value_or(Language::en);
  if (!args.ok()) return args.rejection();
  return journaled_reply(app.state, convert_file_body(app, doc, kind, lang), created_writer(app.state));
}

}  // namespace kavro::app
