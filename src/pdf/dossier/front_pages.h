// The front pages of a document file: the cover and the table of contents,
// set in the standard Helvetica faces (text they cannot show in the fonts of
// the font registry, embedded), the part titles they show, the rectangles
// that become contents links, and the small PDF that holds these pages until
// they are merged in front of the parts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/subset.h"
#include "ipc/records.h"
#include "pdf/result.h"

namespace kavro::pdf {

struct TocEntry {
  std::string title;
  std::size_t start = 0;  // 0-based page of the part in the document file
};

// In points, origin at the bottom left of the contents page `page`; `entry`
// is the 0-based index of the part it leads to.
struct TocLink {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::size_t page = 0;
  std::size_t entry = 0;
};

struct TocPages {
  std::vector<std::string> contents;
  std::vector<TocLink> links;
};

inline constexpr std::size_t kTocEntriesPerPage = 26;

// One title per part: its own title cleaned, else the stem of its file name.
std::vector<std::string> clean_part_titles(const std::vector<ipc::Part>& parts);
std::vector<TocEntry> toc_entries(const std::vector<std::string>& titles, const std::vector<std::size_t>& starts);
std::string toc_title(std::string_view lang);

// Glyphs of registry fonts are recorded in `subsets`, which write_front_pages
// then embeds.
TocPages toc_page_content(const std::vector<TocEntry>& entries, std::string_view lang, fonts::FontSubsets& subsets);
std::string cover_page_content(const ipc::Options& opts, fonts::FontSubsets& subsets);

// Greedy lines no wider than the usable width at `size`; a single word wider
// than that stays alone on its line, uncut.
std::vector<std::string> wrap_words(std::string_view text, bool bold, float size);
// Helvetica at 11 pt; a text cut short ends in "…".
std::string truncate_to_width(std::string_view text, float max_width);

// One A4 page per content, in order; io when the file cannot be written.
Status write_front_pages(const std::vector<std::string>& contents, const fonts::FontSubsets& subsets,
                         const std::string& out);

}  // namespace kavro::pdf
