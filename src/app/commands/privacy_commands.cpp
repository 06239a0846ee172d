/*
 * Answers two requests about an open document: one queries the engine for a privacy report and
 * serialises it, the other runs the engine's sanitising request as an edit step and replies with
 * the resulting document summary. Both read their arguments first and reject malformed ones before
 * the document is touched. The report's result goes through journaled_reply, while a failed
 * clean-up becomes a rejection directly.
 */
#include "app/commands/privacy_commands.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/commands/doc_command.h"
#include "app/commands/limits.h"
#include "app/state/edit_step.h"
#include "ipc/json_writer.h"
#include "ipc/record_codec.h"

namespace kavro::app {
namespace {

using ipc::EngineError;
using ipc::ErrorCode;

// The match is exact and case-sensitive: "exif" is found, "Exif" is not.
bool is_cleaning_word(const std::string& word) {
  return std::ranges::find(kCleaningWords, std::string_view(word)) != kCleaningWords.end();
}

}  // namespace

void write_privacy_report(std::string& out, const ipc::Report& report) {
  ipc::JsonWriter w(out);
  ipc::codec::write_value(w, report, ipc::FloatForm::shortest);
}

CommandReply privacy_report_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  if (!args.ok()) return args.rejection();
  auto report = query_document<ipc::resp::Privacy>(app.state, doc, ipc::req::Privacy{}, kPrivacySeconds, "Privacy");
  return journaled_reply(app.state, std::move(report), [](std::string& out, const ipc::resp::Privacy& reply) {
    write_privacy_report(out, reply.report);
  });
}

CommandReply sanitize_pdf_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  std::vector<std::string> what;
  args.read("what", [&](ipc::JsonReader& r) { return ipc::codec::read(r, what, {}, {.expected = "a list of texts"}); });
  if (!args.ok()) return args.rejection();
  // Refused before any work, and not journaled: the page only sends known words.
  if (what.size() > kMaxCleaningWords) return CommandReply::rejected(EngineError::of(ErrorCode::unsupported));
  // One unknown word refuses the whole request: {"exif", "foo"} removes nothing. all_of holds for
  // an empty list, so that passes.
  if (!std::ranges::all_of(what, is_cleaning_word))
    return CommandReply::rejected(EngineError::of(ErrorCode::unsupported));
  // Repeated words and an empty list reach the engine as they are.
  auto summary = run_edit_step(
      app.state, doc,
      [&](const std::string& out) {
        return ipc::Req(ipc::req::Sanitize{what, out});
      },
      kSanitizeSeconds);
  if (!summary) return CommandReply::rejected(summary.error());
  std::string out;
  write_doc_summary(out, *summary);
  return CommandReply::json(std::move(out));
}

}  // namespace kavro::app
