#include "pdf/search.h"

#include <algorithm>
#include <string_view>

#include "base/bidi.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "pdf/document.h"
#include "pdf/limits.h"
#include "pdf/text.h"
#include "pdf/unicode.h"

namespace kavro::pdf {
namespace {

// A hyphen that ends a line inside a word, in the text searched: PDFium's
// own mark for it (a soft hyphen of the page is stored so too). A word
// broken there is found whole ("infor-" / "mation" as "information"), and a
// compound broken after its own hyphen with it ("Whitcombe-" / "Hollis" as
// "whitcombe-hollis").
constexpr char kBrokenAt = static_cast<char>(kLineEndHyphen);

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

// The text a page is searched in, its line-end hyphens marked.
std::string searched_text(std::string_view page) {
  const std::string text = searched_form(page);
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const char32_t c = base::next_utf8(text, at);
    if (c == kLineEndHyphen || c == kSoftHyphen) {
      out += kBrokenAt;
      // The white space after it is the line's end it stands for.
      if (at < text.size() && text[at] == ' ') ++at;
    } else {
      out.append(text, start, at - start);
    }
  }
  return out;
}

// The length of the text that `query` matches at `at`, or npos: a line-end
// hyphen is matched by a hyphen of the query, or passed over.
std::size_t match_at(std::string_view text, std::string_view query, std::size_t at) {
  std::size_t t = at;
  for (std::size_t q = 0; q < query.size();) {
    if (t < text.size() && text[t] == query[q]) {
      ++t, ++q;
    } else if (t < text.size() && text[t] == kBrokenAt) {
      if (query[q] == '-') ++q;
      ++t;
    } else {
      return std::string_view::npos;
    }
  }
  return t - at;
}

// Non-overlapping occurrences in a page's searched text, left to right.
std::uint64_t count_in_page(std::string_view text, std::string_view query) {
  if (text.find(kBrokenAt) == std::string_view::npos) return count_occurrences(text, query);
  std::uint64_t count = 0;
  for (std::size_t at = text.find(query.front()); at != std::string_view::npos; at = text.find(query.front(), at)) {
    const std::size_t length = match_at(text, query, at);
    if (length == std::string_view::npos) {
      ++at;
    } else {
      ++count;
      at += length;
    }
  }
  return count;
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
      count = count_in_page(*stored, *needle);
    } else {
      // A page whose text cannot be extracted counts as empty and is kept so.
      auto extracted = page_text(doc, index);
      // Right-to-left text is searched in the order it is typed.
      if (extracted && base::has_right_to_left(base::decode_utf8_lossy(*extracted))) {
        extracted = reading_text(doc, index);
      }
      std::string text = extracted ? searched_text(*extracted) : std::string();
      count = count_in_page(text, *needle);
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
