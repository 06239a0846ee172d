// page_op, insert_pages and decorate_pages: edit steps. The engine writes the
// changed document into its private directory; it becomes the working copy
// with one undo entry, and the reply is the document's new summary.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/client/command_codecs.h"
#include "app/commands/choices.h"
#include "app/commands/frame.h"
#include "app/commands/limits.h"
#include "app/commands/page_commands.h"
#include "app/state/edit_step.h"
#include "app/state/journal.h"
#include "app/state/paths.h"

namespace kavro::app {
namespace {

using ipc::EngineError;
using ipc::ErrorCode;

// The edit step journals its own failures.
CommandReply summary_reply(const std::expected<DocSummary, EngineError>& result) {
  if (!result) return CommandReply::rejected(result.error());
  std::string out;
  out.reserve(128);
  write_doc_summary(out, *result);
  return CommandReply::json(std::move(out));
}

CommandReply refused(ErrorCode code) { return CommandReply::rejected(EngineError::of(code)); }

// The file to insert, from the open dialog: nullopt when cancelled; io for a
// choice that is not a local UTF-8 path.
std::expected<std::optional<std::string>, EngineError> ask_pdf_to_insert(Desktop& desktop) {
  const auto choice = desktop.open_dialog(FileFilter{"PDF", {"pdf"}});
  if (!choice) return std::optional<std::string>();
  if (!choice->local || !is_valid_utf8(choice->local->native())) {
    return std::unexpected(EngineError::of(ErrorCode::io));
  }
  return std::optional<std::string>(choice->local->native());
}

}  // namespace

CommandReply page_op_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  const std::optional<PageOp> op = decode_choice<PageOp>(args.text("op"));
  std::vector<std::uint16_t> indices;
  args.read("indices", [&](ipc::JsonReader& r) { return read_u16_list(r, indices); });
  const std::uint16_t to = args.u16("to");
  std::vector<float> margins;
  args.read("margins", [&](ipc::JsonReader& r) { return read_f32_list(r, margins); });
  if (!args.ok()) return args.rejection();
  // The engine checks the pages against the document; these only bound what is sent.
  if (!op || indices.size() > kMaxPageIndices || margins.size() > kMaxCropMargins) {
    return refused(ErrorCode::unsupported);
  }
  // A number beyond a float reads as infinite: no request carries it.
  if (!std::all_of(margins.begin(), margins.end(), [](float m) { return std::isfinite(m); })) {
    return refused(ErrorCode::bad_range);
  }
  return summary_reply(run_edit_step(
      app.state, doc,
      [&](const std::string& out) {
        return ipc::req::PageOp{std::string(choice_name(*op)), indices, to, margins, out};
      },
      kPageOpSeconds));
}

CommandReply insert_pages_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  const std::uint16_t at = args.u16("at");
  if (!args.ok()) return args.rejection();
  auto other = ask_pdf_to_insert(app.desktop);
  if (!other) {
    record_journal_error(app.state, other.error());
    return CommandReply::rejected(other.error());
  }
  if (!*other) return CommandReply::null();
  // `at` is judged against the pages the engine holds now, under the same
  // lock as the request: at the end appends, beyond it nothing is sent.
  const EditCheck within = [at](const EngineProcess& engine) -> std::expected<void, EngineError> {
    if (at > engine.page_total) return std::unexpected(EngineError::of(ErrorCode::bad_range));
    return {};
  };
  return summary_reply(run_edit_step(
      app.state, doc,
      [&](const std::string& out) {
        return ipc::req::Insert{**other, at, out};
      },
      kInsertSeconds, within));
}

CommandReply decorate_pages_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  ipc::Decor decor;
  args.read("decor", [&](ipc::JsonReader& r) { return read_decor(r, decor); });
  std::vector<std::uint16_t> indices;
  args.read("indices", [&](ipc::JsonReader& r) { return read_u16_list(r, indices); });
  if (!args.ok()) return args.rejection();
  // Byte bounds only: what the engine can stamp is the engine's to say.
  if (decor.kind.size() > kMaxDecorKindBytes || decor.text.size() > kMaxDecorTextBytes ||
      decor.pos.size() > kMaxDecorPosBytes || decor.color.size() > kMaxDecorColorBytes ||
      indices.size() > kMaxPageIndices) {
    return refused(ErrorCode::unsupported);
  }
  return summary_reply(run_edit_step(
      app.state, doc,
      [&](const std::string& out) {
        return ipc::req::Decorate{decor, indices, out};
      },
      kDecorateSeconds));
}

}  // namespace kavro::app
