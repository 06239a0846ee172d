// Redaction zones of a save, on the displayed page (top-left origin, y
// downward, w and h never negative), shared by the stages that burn, clean
// and verify them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavro::pdf {

struct RedactZone {
  float x = 0, y = 0, w = 0, h = 0;
  std::uint16_t page = 0;  // counted from 0
  bool erase = false;      // painted white instead of black
};

// The lower-case words and zone texts read under the zones before they are
// burnt in; scrubbed from the rest of the file afterwards.
using RedactionTerms = std::vector<std::string>;

// What a page of the file being redacted draws: its content as the file
// stores it, decoded; nothing when that cannot be told, or when the page
// draws content held elsewhere as well.
using PageContents = std::function<std::optional<std::string>(std::uint16_t page)>;

// The zones in page order (a page's in request order), for work done once
// per page.
inline std::vector<const RedactZone*> zones_by_page(const std::vector<RedactZone>& zones) {
  std::vector<const RedactZone*> out;
  out.reserve(zones.size());
  for (const auto& zone : zones) out.push_back(&zone);
  std::stable_sort(out.begin(), out.end(), [](const RedactZone* a, const RedactZone* b) { return a->page < b->page; });
  return out;
}

// The pages that have a zone, in ascending order, each once.
inline std::vector<std::uint16_t> zone_pages(const std::vector<RedactZone>& zones) {
  std::vector<std::uint16_t> pages;
  pages.reserve(zones.size());
  for (const auto& zone : zones) pages.push_back(zone.page);
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  return pages;
}

}  // namespace kavro::pdf
