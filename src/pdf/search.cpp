#include "pdf/search.h"

#include <algorithm>
#include <string_view>

#include "base/unicode.h"
#include "pdf/document.h"
#include "pdf/limits.h"
#include "pdf/text.h"
#include "pdf/unicode.h"

namespace kavro::pdf {
namespace {

// PDFium's page text stands U+0002 for a hyphen that ends a line inside a word
// ("infor-" / "mation"), with no line break after it: dropped, the word is
// found whole, as a reader sees it.
constexpr char kLineEndHyphen = '\x02';

// The text a page is searched in: lower-cased, its words split at a line's
// end joined again.
std::string searched_text(std::string_view page) {
  std::string text = base::lower_case(page);
  std::erase(text, kLineEndHyphen);
  return text;
}

}  // namespace

std::optional<std::string> normalise_query(const std::string& query) {
  std::string lowered = base::lower_case(trim_white_space(query));
  if (lowered.empty() || lowered.size() > kMaxQueryBytes) return std::nullopt;
  return lowered;
}

// Non-overlapping occurrences, left to right.
std::uint64_t count_occurrences(std::string_view text, std::string_view query) {
  std::uint64_t count = 0;
  for (std::size_t at = text.find(query); at != std::string_view::npos; at = text.find(query, at + query.size())) {
    ++count;
  }
  return count;
}

ipc::resp::Hits find_all(const PdfiumDocument& doc, PageTextCache& cache, const std::string& query, std::uint16_t from,
                         std::uint16_t to) {
  ipc::resp::Hits hits;
  const std::optional<std::string> needle = normalise_query(query);
  if (!needle) return hits;

  const std::uint16_t pages = page_count(doc);
  cache.pages.resize(pages);
  std::size_t total = 0;
  for (const auto& stored : cache.pages) {
    if (stored) total += stored->size();
  }

  for (std::uint16_t index = from; index < std::min(pages, to); ++index) {
    auto& stored = cache.pages[index];
    std::uint64_t count;
    if (stored) {
      count = count_occurrences(*stored, *needle);
    } else {
      // A page whose text cannot be extracted counts as empty and is kept so.
      auto extracted = page_text(doc, index);
      std::string text = extracted ? searched_text(*extracted) : std::string();
      count = count_occurrences(text, *needle);
      if (total + text.size() <= kPageTextBudget) {
        total += text.size();
        stored = std::move(text);
      }
    }
    if (count > 0) hits.items.emplace_back(index, count);
  }
  return hits;
}

}  // namespace kavro::pdf
