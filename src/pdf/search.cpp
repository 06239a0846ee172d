#include "pdf/search.h"

#include <algorithm>
#include <string_view>

#include "base/unicode.h"
#include "base/utf8.h"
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

// Every run of white space made one space: a line's end (CR LF in the page
// text) reads as the space between two words, and a phrase wrapped onto the
// next line is found as it reads.
std::string single_spaced(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool space = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const char32_t c = base::next_utf8(text, at);
    if (is_white_space(c)) {
      space = true;
      continue;
    }
    if (space) out += ' ';
    space = false;
    out.append(text.substr(start, at - start));
  }
  if (space) out += ' ';
  return out;
}

// The text a page is searched in: its words split at a line's end joined
// again.
std::string searched_text(std::string_view page) {
  std::string text(page);
  std::erase(text, kLineEndHyphen);
  return searched_form(text);
}

}  // namespace

std::string searched_form(std::string_view text) { return single_spaced(base::lower_case(text)); }

std::optional<std::string> normalise_query(const std::string& query) {
  std::string lowered = searched_form(trim_white_space(query));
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
