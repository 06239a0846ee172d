// scan_op: an edit step whose engine work (recognition, clean-up, margins,
// halves) grows with the pages, and so does its time limit.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/client/command_codecs.h"
#include "app/commands/choices.h"
#include "app/commands/doc_command.h"
#include "app/commands/frame.h"
#include "app/commands/limits.h"
#include "app/commands/page_commands.h"
#include "app/state/edit_step.h"

namespace kavro::app {
namespace {

using ipc::EngineError;
using ipc::ErrorCode;

}  // namespace

// The limit is linear in the page count, with the base as its floor: for 0 pages it is the base
// alone.
std::uint64_t scan_seconds(std::uint64_t pages) { return kScanBaseSeconds + kScanPageSeconds * pages; }

CommandReply scan_op_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  const std::optional<ScanOp> op = decode_choice<ScanOp>(args.text("op"));
  std::vector<std::uint16_t> indices;
  args.read("indices", [&](ipc::JsonReader& r) { return read_u16_list(r, indices); });
  if (!args.ok()) return args.rejection();
  // An unknown op and an overlong index list get the same answer, and both are refused before any
  // engine is asked.
  if (!op || indices.size() > kMaxScanIndices) {
    return CommandReply::rejected(EngineError::of(ErrorCode::unsupported));
  }
  std::uint64_t pages = indices.size();
  // An empty index list is budgeted as the whole document. The page total read here only sets the
  // time limit; the request below still carries the empty list.
  if (indices.empty()) {
    auto total = with_document(app.state, doc, [](EngineProcess& engine) -> std::expected<std::uint64_t, EngineError> {
      return engine.page_total;
    });
    if (!total) return CommandReply::rejected(total.error());
    pages = *total;
  }
  // The step hands its output name to the lambda, which builds the request around it. The lambda
  // captures op and indices by reference, so both must outlive this call.
  auto result = run_edit_step(
      app.state, doc,
      [&](const std::string& out) {
        return ipc::req::Scan{std::string(choice_name(*op)), indices, out};
      },
      scan_seconds(pages));
  if (!result) return CommandReply::rejected(result.error());
  std::string out;
  out.reserve(128);
  write_doc_summary(out, *result);
  return CommandReply::json(std::move(out));
}

}  // namespace kavro::app
