// Counting a query page by page in the open document's text (FindAll) and in
// the notes of the file at the source path (SearchNotes), with the cache of
// lower-cased texts that both keep between requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ipc/resp.h"
#include "pdf/result.h"

namespace kavro::pdf {

class PdfiumDocument;

struct PageTextCache {
  // Lower-cased text per page index, once extracted and stored.
  std::vector<std::optional<std::string>> pages;
  // Lower-cased notes (page index, text) in file order; absent until built.
  std::optional<std::vector<std::pair<std::uint16_t, std::string>>> notes;

  void clear() {
    pages.clear();
    notes.reset();
  }
};

// Text as it is searched: lower-cased, every run of white space one space
// (a line's end reads as the space between two words).
std::string searched_form(std::string_view text);

// The query trimmed of Unicode white space and lower-cased; nullopt when it
// is not searched (empty, or above 256 bytes). Shared by both searches.
std::optional<std::string> normalise_query(const std::string& query);

// Non-overlapping occurrences of `query` in `text`, left to right.
std::uint64_t count_occurrences(std::string_view text, std::string_view query);

// The hits on pages [from, to), clamped to the document, by page index.
// Never fails once a document is open.
ipc::resp::Hits find_all(const PdfiumDocument& doc, PageTextCache& cache, const std::string& query,
                         std::uint16_t from = 0, std::uint16_t to = 65535);

// Fails with unsupported when the notes cannot be read from `source_path`
// (read with `password` when encrypted).
Result<ipc::resp::Hits> search_notes_arm(const std::string& source_path, PageTextCache& cache, const std::string& query,
                                         const std::optional<std::string>& password = std::nullopt);

}  // namespace kavro::pdf
