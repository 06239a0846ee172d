// Redaction zones of a save, on the displayed page (top-left origin, y
// downward, w and h never negative), shared by the stages that burn, clean
// and verify them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// Samples of a picture, columns x0..x1 and rows y0..y1 (ends excluded, row
// 0 at the top), and whether a zone painted in white covered them. Where
// the picture is drawn turned or slanted, `outline` holds the zone's own
// shape inside that box (its corners in order, in samples): only the
// samples it touches count.
struct SampleArea {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool white = false;
  std::vector<std::pair<double, double>> outline;
};

// What the redaction stage read under the zones.
struct ReadUnder {
  RedactionTerms terms;
  // A glyph under a zone could not be read (its font tells no reader what
  // it shows): the word it belongs to may stand elsewhere in the file,
  // which its terms do not find.
  bool unread = false;
};

// The entries of a marked-content span's property list that readers take in
// place of its glyphs: a replacement text, an alternate description, an
// expansion.
inline constexpr std::array<const char*, 3> kSpanTextKeys = {"ActualText", "Alt", "E"};

// What a page of the file being redacted draws: its content as the file
// stores it, decoded; nothing when that cannot be told, or when the page
// draws content held elsewhere as well.
using PageContents = std::function<std::optional<std::string>(std::uint16_t page)>;

// A picture put back on a zone page, compressed by the burning itself: the
// burnt file holds a stand-in in its place (PDFium would compress the
// pixels again, at a cost), which the stage that takes the burnt pages
// replaces with it.
struct ZonePicture {
  int width = 0, height = 0;
  bool grey = false;     // 1 byte a pixel, else 3 (RGB)
  std::string deflated;  // the rows, top down, in zlib form
};
using ZonePictures = std::vector<ZonePicture>;

// A stand-in is a grey image of one row of these many pixels: a mark, then
// the picture's place in its list (big-endian).
inline constexpr int kStandInWidth = 8;
inline constexpr std::string_view kStandInMark = "\x8bKvP";

inline std::string stand_in_pixels(std::uint32_t serial) {
  std::string pixels(kStandInMark);
  for (int shift = 24; shift >= 0; shift -= 8) pixels += static_cast<char>((serial >> shift) & 0xFF);
  return pixels;
}

inline std::optional<std::uint32_t> stand_in_serial(std::string_view pixels) {
  if (pixels.size() != kStandInWidth || !pixels.starts_with(kStandInMark)) return std::nullopt;
  std::uint32_t serial = 0;
  for (std::size_t i = kStandInMark.size(); i < pixels.size(); ++i) {
    serial = (serial << 8) | static_cast<unsigned char>(pixels[i]);
  }
  return serial;
}

// The zones in page order (a page's in request order), for work done once
// per page.
inline std::vector<const RedactZone*> zones_by_page(const std::vector<RedactZone>& zones) {
  std::vector<const RedactZone*> out;
  out.reserve(zones.size());
  for (const auto& zone : zones) out.push_back(&zone);
  std::stable_sort(out.begin(), out.end(), [](const RedactZone* a, const RedactZone* b) { return a->page < b->page; });
  return out;
}

// The zone in the page's own space, (x min, y min, x max, y max), on a page
// of visible box `b` turned by `rotation`.
inline std::array<float, 4> zone_rect(const RedactZone& z, const std::array<float, 4>& b, std::uint16_t rotation) {
  float ax = b[0] + z.x, ay = b[3] - z.y, bx = b[0] + z.x + z.w, by = b[3] - z.y - z.h;
  if (rotation == 90) ax = b[0] + z.y, ay = b[1] + z.x, bx = b[0] + z.y + z.h, by = b[1] + z.x + z.w;
  if (rotation == 180) ax = b[2] - z.x, ay = b[1] + z.y, bx = b[2] - z.x - z.w, by = b[1] + z.y + z.h;
  if (rotation == 270) ax = b[2] - z.y, ay = b[3] - z.x, bx = b[2] - z.y - z.h, by = b[3] - z.x - z.w;
  return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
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
