// search_text: the hits in the page text and in the notes of one document,
// counted per page.
#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "app/commands/doc_command.h"
#include "app/commands/doc_records.h"
#include "app/commands/limits.h"
#include "app/commands/reading_commands.h"
#include "ipc/json_writer.h"

namespace kavro::app {
namespace {

using ipc::EngineError;


using PageTotals = std::map<std::uint16_t, std::uint64_t>;

std::expected<PageTotals, EngineError> search_document(AppState& state, std::uint64_t doc, const std::string& query) {
  return with_document(state, doc, [&](EngineProcess& engine) -> std::expected<PageTotals, EngineError> {
    PageTotals totals;
    auto text_hits =
        expect_resp<ipc::resp::Hits>(engine_request(engine, ipc::req::FindAll{query}, kFindAllSeconds), "FindAll");
    if (!text_hits) return std::unexpected(text_hits.error());
    add_page_hits(engine.page_total, totals, *text_hits);

    // The notes only add to the page text: an answer other than Hits is
    // passed over, but a failed exchange fails the search.
    auto note_hits = engine_request(engine, ipc::req::SearchNotes{query}, kSearchNotesSeconds);
    if (!note_hits) return std::unexpected(note_hits.error());
    if (const auto* json = std::get_if<reply::Json>(&*note_hits)) {
      if (const auto* hits = std::get_if<ipc::resp::Hits>(&json->resp)) add_page_hits(engine.page_total, totals, *hits);
    }
    return totals;
  });
}

void write_page_totals(std::string& out, const PageTotals& totals) {
  ipc::JsonWriter w(out);
  w.begin_array();
  for (const auto& [page, count] : totals) w.begin_object().key("page").u64(page).key("count").u64(count).end_object();
  w.end_array();
}

}  // namespace

void add_page_hits(std::uint64_t page_count, PageTotals& totals, const ipc::resp::Hits& hits) {
  for (const auto& [page, count] : hits.items) {
    if (page >= page_count) continue;
    const std::uint64_t capped = std::min(count, kMaxPairCount);
    std::uint64_t& total = totals[page];
    total = total > std::numeric_limits<std::uint64_t>::max() - capped ? std::numeric_limits<std::uint64_t>::max()
                                                                       : total + capped;
  }
}

CommandReply search_text_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  const std::string query = args.text("query");
  if (!args.ok()) return args.rejection();
  std::expected<PageTotals, EngineError> totals;
  if (query.size() > kMaxQueryBytes) {
    totals = std::unexpected(EngineError::too_large(kLabelQuery));
  } else if (const std::string_view trimmed = trim_white_space(query); trimmed.empty()) {
    return CommandReply::json("[]");
  } else if (trimmed.size() > kMaxTrimmedQueryBytes) {
    totals = std::unexpected(EngineError::too_large(kLabelQuery));
  } else {
    totals = search_document(app.state, doc, std::string(trimmed));
  }
  return journaled_reply(app.state, std::move(totals), write_page_totals);
}

}  // namespace kavro::app
