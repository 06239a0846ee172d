// search_text: the hits in the page text and in the notes of one document,
// counted per page.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "app/commands/doc_command.h"
#include "app/commands/doc_records.h"
#include "app/commands/limits.h"
#include "app/commands/reading_commands.h"
#include "app/commands/search_progress.h"
#include "ipc/json_writer.h"

namespace kavro::app {
namespace {

using ipc::EngineError;

using PageTotals = std::map<std::uint16_t, std::uint64_t>;

// The seconds left of `limit` since `start`, at least 1.
std::uint64_t seconds_left(std::chrono::steady_clock::time_point start, std::uint64_t limit) {
  // The steady clock keeps wall-clock changes out of the budget. The cast cuts to whole seconds,
  // so 1.9 s spent counts as 1.
  const auto spent = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  const auto used = static_cast<std::uint64_t>(std::max<std::int64_t>(spent.count(), 0));
  // Testing first keeps the unsigned subtraction from wrapping: with a limit of 10, 3 used leaves
  // 7, while 9 or 12 used gives 1.
  return used + 1 >= limit ? 1 : limit - used;
}

// Searches the pages slice by slice, then the notes, and adds both into one map. The first error
// drops the partial totals.
std::expected<PageTotals, EngineError> search_document(AppContext& app, std::uint64_t doc, const std::string& query,
                                                       const SearchTicket& ticket, std::uint64_t req) {
  return with_document(app.state, doc, [&](EngineProcess& engine) -> std::expected<PageTotals, EngineError> {
    PageTotals totals;
    const std::uint64_t pages = engine.page_total;
    SearchProgress progress(app.desktop, "search_text", req, doc, pages);
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t from = 0; from < pages; from += kSlicePages) {
      // Asking before each slice means an overtaken search sends no further slice; one already
      // with the engine is finished first.
      if (auto held = ticket.check(); !held) return std::unexpected(held.error());
      // The range is half-open and the last slice may be shorter: if slices held 50 pages, 120
      // pages would go as 0-50, 50-100 and 100-120.
      const std::uint64_t to = std::min(pages, from + kSlicePages);
      const ipc::req::FindAll slice{query, static_cast<std::uint16_t>(from), static_cast<std::uint16_t>(to)};
      // All slices draw on one budget counted from start, so a slow early slice leaves less time
      // for the later ones.
      auto text_hits =
          expect_resp<ipc::resp::Hits>(engine_request(engine, slice, seconds_left(start, kFindAllSeconds)), "FindAll");
      if (!text_hits) return std::unexpected(text_hits.error());
      add_page_hits(pages, totals, *text_hits);
      // The last slice brings the count to the total, so the page sees a full bar before the notes
      // are searched.
      progress.advance(to - from);
    }

    // The notes only add to the page text: an answer other than Hits is
    // passed over, but a failed exchange fails the search.
    if (auto held = ticket.check(); !held) return std::unexpected(held.error());
    auto note_hits = engine_request(engine, ipc::req::SearchNotes{query}, kSearchNotesSeconds);
    if (!note_hits) return std::unexpected(note_hits.error());
    if (const auto* json = std::get_if<reply::Json>(&*note_hits)) {
      if (const auto* hits = std::get_if<ipc::resp::Hits>(&json->resp)) add_page_hits(pages, totals, *hits);
    }
    return totals;
  });
}

// The map is sorted, so pages come out in ascending order; no hits give an empty array.
void write_page_totals(std::string& out, const PageTotals& totals) {
  ipc::JsonWriter w(out);
  w.begin_array();
  for (const auto& [page, count] : totals) w.begin_object().key("page").u64(page).key("count").u64(count).end_object();
  w.end_array();
}

}  // namespace

void add_page_hits(std::uint64_t page_count, PageTotals& totals, const ipc::resp::Hits& hits) {
  for (const auto& [page, count] : hits.items) {
    // Page numbers count from 0: with 10 pages, 9 is kept and 10 is skipped.
    if (page >= page_count) continue;
    const std::uint64_t capped = std::min(count, kMaxPairCount);
    std::uint64_t& total = totals[page];
    // The sum sticks at the largest value instead of wrapping. A page's first hit starts from the
    // 0 that operator[] inserts, and 3 text hits plus 2 in notes give 5.
    total = total > std::numeric_limits<std::uint64_t>::max() - capped ? std::numeric_limits<std::uint64_t>::max()
                                                                       : total + capped;
  }
}

CommandReply search_text_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  const std::string query = args.text("query");
  const std::optional<std::uint64_t> req = args.optional_u64("req");
  if (!args.ok()) return args.rejection();
  // Taken before anything else, so that a blank query cancels a running search.
  auto ticket = SearchTicket::take(app.state, doc, req);
  std::expected<PageTotals, EngineError> totals;
  // Errors are put into totals rather than returned, so that they reach journaled_reply as a
  // failed search does.
  if (!ticket) {
    totals = std::unexpected(ticket.error());
  } else if (query.size() > kMaxQueryBytes) {
    totals = std::unexpected(EngineError::too_large(kLabelQuery));
  } else if (const std::string_view trimmed = trim_white_space(query); trimmed.empty()) {
    return CommandReply::json("[]");
  } else if (trimmed.size() > kMaxTrimmedQueryBytes) {
    totals = std::unexpected(EngineError::too_large(kLabelQuery));
  } else {
    // Without a request number the progress events carry 0. The ticket stays alive in this
    // function until the reply is built.
    totals = search_document(app, doc, std::string(trimmed), *ticket, req.value_or(0));
  }
  return journaled_reply(app.state, std::move(totals), write_page_totals);
}

}  // namespace kavro::app
