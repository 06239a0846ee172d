/*
 * Reads cell references and colour attributes of a worksheet and records which cells merged ranges
 * cover. References become zero-based indexes, and a colour is resolved to a base first and tinted
 * last. MergedCells collects one span per row through cover(); finish() then sorts and joins them,
 * and covers() answers false until that has happened.
 */
#include "convert/excel/cells.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "convert/drawingml/color.h"
#include "convert/numbers/legacy_palette.h"
#include "convert/ooxml/xml.h"

namespace kavro::convert {
namespace {

// Eight letters stay far below the 64-bit limit in column_index(); further letters are ignored.
constexpr std::size_t kMaxColumnLetters = 8;

// Cell colours name the first 24 colours of the legacy palette by index; the
// later ones have no colour here.
constexpr std::size_t kIndexedCellColors = 24;

// The position is the theme index, so the order matters: 0 is "lt1", 1 is "dk1", 4 is "accent1".
constexpr std::array<std::string_view, 12> kThemeSlots = {
    "lt1", "dk1", "lt2", "dk2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6", "hlink", "folHlink"};

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// An unsigned decimal with an optional leading "+".
std::optional<std::uint64_t> unsigned_value(std::string_view text) {
  // std::from_chars doesn't accept a plus sign itself.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Rgb apply_tint(const Rgb& base, float tint) {
  const float high = std::max({base.r, base.g, base.b});
  const float low = std::min({base.r, base.g, base.b});
  const float lightness = (high + low) / 2;
  const float d = high - low;
  float hue = 0;
  float saturation = 0;
  // Greys have no spread between channels, and dividing by it would fail; they keep zero hue and
  // saturation.
  if (d >= 0.000001f) {
    saturation = lightness > 0.5f ? d / (2 - high - low) : d / (high + low);
    if (base.r == high) {
      hue = (base.g - base.b) / d + (base.g < base.b ? 6.0f : 0.0f);
    } else if (base.g == high) {
      hue = (base.b - base.r) / d + 2;
    } else {
      hue = (base.r - base.g) / d + 4;
    }
    hue /= 6;
  }
  const float tinted = tint < 0 ? lightness * (1 + tint) : lightness * (1 - tint) + tint;
  return hsl_to_rgb(hue, saturation, tinted);
}

}  // namespace

Rgb packed_rgb(std::uint32_t rrggbb) {
  return {static_cast<float>((rrggbb >> 16) & 0xFF) / 255.0f, static_cast<float>((rrggbb >> 8) & 0xFF) / 255.0f,
          static_cast<float>(rrggbb & 0xFF) / 255.0f};
}

// "B12" gives 11. A missing, zero or malformed number gives 0, the same as the first row.
std::uint64_t row_index(std::string_view reference) {
  std::size_t i = 0;
  while (i < reference.size() && is_letter(reference[i])) ++i;
  const auto value = unsigned_value(reference.substr(i));
  return value && *value > 0 ? *value - 1 : 0;
}

// Letters are base-26 digits from 1 to 26: "AB" is 1 * 26 + 2 = 28, so index 27.
std::uint64_t column_index(std::string_view reference) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < reference.size() && i < kMaxColumnLetters && is_letter(reference[i]); ++i) {
    const char upper = static_cast<char>(reference[i] & ~0x20);
    value = value * 26 + static_cast<std::uint64_t>(upper - 'A' + 1);
  }
  return value == 0 ? 0 : value - 1;
}

// "rgb" wins over "theme", which wins over "indexed". A malformed "rgb" or unknown theme slot ends
// the search, but a "theme" that isn't a number falls through to "indexed".
std::optional<Rgb> read_cell_color(std::string_view attributes, const ThemeColors& theme) {
  std::optional<Rgb> base;
  if (const auto rgb = xml_attr(attributes, "rgb")) {
    if (!is_hex_color(*rgb)) return std::nullopt;
    base = parse_rgb_hex(*rgb);
  } else if (const auto slot = xml_attr(attributes, "theme"); slot && unsigned_value(*slot)) {
    const std::uint64_t index = *unsigned_value(*slot);
    if (index >= kThemeSlots.size()) return std::nullopt;
    const auto found = theme.find(kThemeSlots[index]);
    if (found == theme.end()) return std::nullopt;
    base = found->second;
  } else {
    const auto indexed = xml_attr(attributes, "indexed");
    const auto index = indexed ? unsigned_value(*indexed) : std::nullopt;
    if (!index || *index >= kIndexedCellColors) return std::nullopt;
    base = packed_rgb(kLegacyPalette[*index]);
  }
  float tint = 0;
  if (const auto text = xml_attr(attributes, "tint")) {
    // strtof needs a terminated string, which a view doesn't promise.
    const std::string copy(*text);
    char* end = nullptr;
    const float parsed = std::strtof(copy.c_str(), &end);
    if (end != copy.c_str() && *end == '\0' && std::isfinite(parsed)) tint = std::clamp(parsed, -1.0f, 1.0f);
  }
  return tint == 0 ? *base : apply_tint(*base, tint);
}

// The caps keep the highest row index within 32 bits and the highest column index within 16, as
// the spans store them.
MergedCells::MergedCells(std::uint64_t rows, std::uint64_t columns)
    : rows_(static_cast<std::uint32_t>(std::min<std::uint64_t>(rows, UINT32_MAX))),
      columns_(static_cast<std::uint32_t>(std::min<std::uint64_t>(columns, UINT16_MAX + 1))) {}

// Both ends are inclusive: with 10 rows, 8 to 20 covers 2. The first test also keeps rows_ - 1
// from wrapping on an empty sheet.
std::uint64_t MergedCells::rows_to_cover(std::uint64_t first_row, std::uint64_t last_row) const {
  if (first_row >= rows_ || last_row < first_row) return 0;
  return std::min<std::uint64_t>(last_row, rows_ - 1) - first_row + 1;
}

void MergedCells::reserve(std::uint64_t rows) { spans_.reserve(spans_.size() + rows); }

void MergedCells::cover(std::uint64_t first_row, std::uint64_t last_row, std::uint64_t first_column,
                        std::uint64_t last_column) {
  // Must precede the casts, which would otherwise wrap a large column into a valid one.
  if (last_column < first_column || first_column >= columns_) return;
  const auto first = static_cast<std::uint16_t>(first_column);
  const auto last = static_cast<std::uint16_t>(std::min<std::uint64_t>(last_column, columns_ - 1));
  const std::uint64_t count = rows_to_cover(first_row, last_row);
  for (std::uint64_t row = first_row; row < first_row + count; ++row) {
    spans_.push_back({static_cast<std::uint32_t>(row), first, last});
  }
  finished_ = false;
}

// Compacts in place, as `kept` never passes `i`. In one row, 1-2, 3-5 and 9-9 become 1-5 and 9-9.
void MergedCells::finish() {
  std::sort(spans_.begin(), spans_.end(),
            [](const Span& a, const Span& b) { return a.row != b.row ? a.row < b.row : a.first < b.first; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < spans_.size(); ++i) {
    const Span span = spans_[i];
    if (kept > 0) {
      Span& previous = spans_[kept - 1];
      // Overlapping or touching intervals of one row become one.
      if (previous.row == span.row && span.first <= previous.last + 1U) {
        // A span may lie inside the previous one, so the larger end is kept.
        previous.last = std::max(previous.last, span.last);
        continue;
      }
    }
    spans_[kept++] = span;
  }
  spans_.resize(kept);
  spans_.shrink_to_fit();
  finished_ = true;
}

bool MergedCells::covers(std::uint64_t row, std::uint64_t column) const {
  if (!finished_ || row >= rows_ || column >= columns_) return false;
  const Span key{static_cast<std::uint32_t>(row), static_cast<std::uint16_t>(column), 0};
  const auto after = std::upper_bound(spans_.begin(), spans_.end(), key, [](const Span& a, const Span& b) {
    return a.row != b.row ? a.row < b.row : a.first < b.first;
  });
  if (after == spans_.begin()) return false;
  // Spans of a row are disjoint after finish(), so only the last one starting at or before the
  // column can hold it. With 1-5 and 9-9, column 4 is covered and 7 isn't.
  const Span& span = *(after - 1);
  return span.row == key.row && key.first <= span.last;
}

}  // namespace kavro::convert
