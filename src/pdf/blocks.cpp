#include "pdf/blocks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/utf8.h"
#include "pdf/accents.h"
#include "pdf/document.h"
#include "pdf/font_style.h"
#include "pdf/geometry.h"
#include "pdf/limits.h"
#include "pdf/object_texts.h"
#include "pdf/pdfium.h"
#include "pdf/unicode.h"

namespace kavro::pdf {
namespace {

constexpr int kPageObjectText = 1;
constexpr int kRenderInvisible = 3;
constexpr int kRenderClipOnly = 7;
constexpr int kSegmentMoveTo = 2;
// Path objects and their segments read for the rules between cells.
constexpr int kMaxRuleObjects = 20'000;
constexpr int kMaxRuleSegments = 200'000;
// Gaps, in parts of the text's size: wider parts any two objects into
// blocks; where a table's cells part, a number from its neighbour, and any
// two objects.
constexpr float kBlockGap = 1.5f;
constexpr float kNumberGap = 0.45f;
constexpr float kCellGap = 0.8f;
constexpr float kGutterGap = 0.75f;
// The least white space between two glyphs' advances, in parts of their
// size, that reads as a space: kerning moves a glyph by a few hundredths of
// an em, the narrowest space (a no-break one grouping thousands) is an
// eighth.
constexpr float kPenSpace = 0.1f;
// Characters of a page read to cut objects at their wide spaces.
constexpr int kMaxSplitChars = 2'000'000;

struct TextItem {
  std::string text;
  std::string font;
  std::uint32_t id = 0;
  std::vector<std::uint32_t> more_ids;  // objects of glyphs set on after it as one word
  // Where its glyphs' advances start and end, where known (see Pen).
  float pen_left = std::numeric_limits<float>::quiet_NaN();
  float pen_right = std::numeric_limits<float>::quiet_NaN();
  float left = 0, right = 0, bottom = 0, top = 0;
  float size = 0;
  std::uint32_t color = 0;
  bool embedded = false;

  float centre() const { return (bottom + top) / 2; }
};

// A vertical stroke drawn on the page, in PDF space.
struct VerticalRule {
  float x = 0, bottom = 0, top = 0;
};

// IEEE 754 total order: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::uint32_t total_order_key(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  return (bits & 0x8000'0000u) != 0 ? ~bits : bits | 0x8000'0000u;
}

bool total_order_less(float a, float b) { return total_order_key(a) < total_order_key(b); }

// A NaN operand yields the other one.
float nan_min(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
float nan_max(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

// Sizes below 1 (and NaN) still leave some room for gaps and line height.
float at_least_one(float size) { return nan_max(size, 1.0f); }

std::string object_text(const ObjectTexts& texts, FPDF_PAGEOBJECT object) {
  const std::vector<unsigned short>& units = texts.of(object);
  std::string text = utf16_to_utf8_lossy(units.data(), units.size());
  strip_trailing_nuls(text);
  return text;
}

std::vector<TextItem> collect_items(const PdfiumCall& api, FPDF_PAGE page, FPDF_TEXTPAGE text_page, TextLayer layer,
                                    TextOrder order) {
  const bool recognised = layer == TextLayer::recognised;
  const ObjectTexts texts(api, text_page, order);
  std::vector<TextItem> items;
  for (int index = 0;; ++index) {
    FPDF_PAGEOBJECT object = api->FPDFPage_GetObject(page, index);
    if (object == nullptr) break;
    if (api->FPDFPageObj_GetType(object) != kPageObjectText) continue;
    const int mode = api->FPDFTextObj_GetTextRenderMode(object);
    if (mode == kRenderClipOnly || (mode == kRenderInvisible) != recognised) continue;

    TextItem item;
    item.id = static_cast<std::uint32_t>(index);
    FsQuadPointsF quad{};
    if (!api->FPDFPageObj_GetRotatedBounds(object, &quad)) continue;
    item.left = nan_min(nan_min(quad.x1, quad.x2), nan_min(quad.x3, quad.x4));
    item.right = nan_max(nan_max(quad.x1, quad.x2), nan_max(quad.x3, quad.x4));
    item.bottom = nan_min(nan_min(quad.y1, quad.y2), nan_min(quad.y3, quad.y4));
    item.top = nan_max(nan_max(quad.y1, quad.y2), nan_max(quad.y3, quad.y4));
    item.text = object_text(texts, object);
    if (trim_white_space(item.text).empty()) continue;

    float font_size = 0;
    if (!api->FPDFTextObj_GetFontSize(object, &font_size)) font_size = 0;
    FsMatrix matrix{};
    const float d = api->FPDFPageObj_GetMatrix(object, &matrix) ? matrix.d : 0.0f;
    item.size = font_size * d;

    if (!recognised) {
      FPDF_FONT font = api->FPDFTextObj_GetFont(object);
      item.font = font_base_name(api, font);
      // PDFium answers -1 for a missing font; anything but 0 counts as embedded.
      item.embedded = font == nullptr || api->FPDFFont_GetIsEmbedded(font) != 0;
      unsigned int r = 0, g = 0, b = 0, a = 0;
      if (api->FPDFPageObj_GetFillColor(object, &r, &g, &b, &a) && r <= 255 && g <= 255 && b <= 255 && a <= 255) {
        item.color = r * 65536 + g * 256 + b;
      }
    }

    items.push_back(std::move(item));
    if (items.size() >= kMaxTextItems) break;
  }
  return items;
}

// Where an object's glyphs stand: from the first one's origin to where the
// last one's advance ends (spaces left out), and the baseline. Glyph boxes are ink, which
// leaves a gap between two letters with straight stems a tenth of an em
// apart; the advance leaves none.
struct Pen {
  float left = 0, right = 0, baseline = 0;
  int render_mode = 0;
};

// Objects that each set part of one word, the next glyph standing where
// the previous one's advance ended (a producer placing every glyph with a
// move of its own), joined into one item as if drawn in one string: read
// apart, their ink gaps would cut the words ("Rec h n u ng") and set a
// currency sign apart from its amount.
std::vector<TextItem> join_glyph_runs(const PdfiumCall& api, FPDF_PAGE page, FPDF_TEXTPAGE text_page,
                                      std::vector<TextItem> items) {
  // Only a page with objects of a single glyph is read for its glyphs' pens.
  const auto single = [](const TextItem& item) { return decode_utf8_lossy(item.text).size() == 1; };
  if (items.size() < 2 || std::ranges::none_of(items, single)) return items;
  std::unordered_map<FPDF_PAGEOBJECT, std::size_t> item_of;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (FPDF_PAGEOBJECT object = api->FPDFPage_GetObject(page, static_cast<int>(items[i].id))) item_of[object] = i;
  }
  std::vector<std::optional<Pen>> pens(items.size());
  // The first and last of each item's characters on the text page, and
  // whether the last is white space.
  std::vector<std::optional<std::pair<int, int>>> chars(items.size());
  std::vector<bool> ends_in_space(items.size(), false);
  // Only objects read in one piece, left to right, on one baseline.
  std::vector<bool> plain(items.size(), true);
  const int count = std::min(api->FPDFText_CountChars(text_page), kMaxSplitChars);
  for (int c = 0; c < count; ++c) {
    const auto found = item_of.find(api->FPDFText_GetTextObject(text_page, c));
    if (found == item_of.end() || api->FPDFText_IsGenerated(text_page, c) == 1) continue;
    const std::size_t i = found->second;
    if (!chars[i]) chars[i] = {c, c};
    chars[i]->second = c;
    // A space drawn at an object's end is the gap to the next word, not
    // part of its pen.
    ends_in_space[i] = is_white_space(static_cast<char32_t>(api->FPDFText_GetUnicode(text_page, c)));
    if (ends_in_space[i]) continue;
    FsRectF loose{};
    double x = 0, y = 0;
    if (!api->FPDFText_GetLooseCharBox(text_page, c, &loose) || !api->FPDFText_GetCharOrigin(text_page, c, &x, &y)) {
      plain[i] = false;
      continue;
    }
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    if (!std::isfinite(loose.left) || !std::isfinite(loose.right) || !std::isfinite(fx) || !std::isfinite(fy)) {
      plain[i] = false;
      continue;
    }
    auto& pen = pens[i];
    if (!pen) {
      pen = Pen{fx, loose.right, fy, api->FPDFTextObj_GetTextRenderMode(found->first)};
    } else if (std::fabs(fy - pen->baseline) > 0.02f * at_least_one(std::fabs(items[i].size)) ||
               fx < pen->right - 0.5f) {
      plain[i] = false;
    } else {
      pen->right = std::max(pen->right, loose.right);
    }
  }
  // `x` (the word so far, its last glyph's pen at `a`) and the glyph `b`.
  const auto joins = [&](const TextItem& x, std::size_t a, std::size_t b) {
    if (!plain[a] || !plain[b] || !pens[a] || !pens[b] || ends_in_space[a]) return false;
    // Read next to each other: no space between, drawn or put in by the
    // text page.
    if (!chars[a] || !chars[b] || chars[b]->first != chars[a]->second + 1) return false;
    const TextItem& y = items[b];
    const float size = at_least_one(std::fabs(x.size));
    if (x.font != y.font || x.color != y.color || !(std::fabs(x.size - y.size) <= 0.01f * size)) return false;
    if (pens[a]->render_mode != pens[b]->render_mode) return false;
    if (!(std::fabs(pens[b]->baseline - pens[a]->baseline) <= 0.02f * size)) return false;
    const float gap = pens[b]->left - pens[a]->right;
    if (!(std::fabs(gap) <= kPenSpace * size)) return false;
    const std::string_view text = x.text;
    return !text.empty() && trim_white_space(text).size() == text.size();
  };
  std::vector<TextItem> out;
  out.reserve(items.size());
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (last && joins(out.back(), *last, i)) {
      TextItem& word = out.back();
      TextItem& glyph = items[i];
      word.text += glyph.text;
      word.more_ids.push_back(glyph.id);
      word.more_ids.insert(word.more_ids.end(), glyph.more_ids.begin(), glyph.more_ids.end());
      word.left = nan_min(word.left, glyph.left);
      word.right = nan_max(word.right, glyph.right);
      word.bottom = nan_min(word.bottom, glyph.bottom);
      word.top = nan_max(word.top, glyph.top);
      word.pen_right = pens[i]->right;
      last = i;
      continue;
    }
    out.push_back(std::move(items[i]));
    if (plain[i] && pens[i]) {
      out.back().pen_left = pens[i]->left;
      out.back().pen_right = pens[i]->right;
    }
    last = i;
  }
  return out;
}

// The white space between two items of a line: between their inks, or
// between their glyphs' advances where that is less (a letter's own side
// is no space).
float gap_between(const TextItem& before, const TextItem& after) {
  const float ink = after.left - before.right;
  const float pen = after.pen_left - before.pen_right;
  return std::isfinite(pen) ? std::min(ink, pen) : ink;
}

// The vertical strokes of the page's own paths: thin upright objects, and
// every upright piece of a path (a cell's border, a rectangle's side).
std::vector<VerticalRule> vertical_rules(const PdfiumCall& api, FPDF_PAGE page) {
  std::vector<VerticalRule> rules;
  const auto add = [&](float x, float y0, float y1) {
    if (std::isfinite(x) && std::isfinite(y0) && std::isfinite(y1) && std::fabs(y1 - y0) >= 3) {
      rules.push_back({x, std::min(y0, y1), std::max(y0, y1)});
    }
  };
  int objects = 0, segments = 0;
  const int count = api->FPDFPage_CountObjects(page);
  for (int i = 0; i < count && objects < kMaxRuleObjects && segments < kMaxRuleSegments; ++i) {
    FPDF_PAGEOBJECT object = api->FPDFPage_GetObject(page, i);
    if (object == nullptr || api->FPDFPageObj_GetType(object) != kPageObjectPath) continue;
    ++objects;
    float l = 0, b = 0, r = 0, t = 0;
    if (api->FPDFPageObj_GetBounds(object, &l, &b, &r, &t) && r - l <= 2.5f) add((l + r) / 2, b, t);
    FsMatrix m{1, 0, 0, 1, 0, 0};
    if (!api->FPDFPageObj_GetMatrix(object, &m)) continue;
    const auto at = [&](float x, float y) { return std::pair{m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f}; };
    std::pair<float, float> start{0, 0}, last{0, 0};
    const int pieces = api->FPDFPath_CountSegments(object);
    for (int k = 0; k < pieces && segments < kMaxRuleSegments; ++k, ++segments) {
      FPDF_PATHSEGMENT segment = api->FPDFPath_GetPathSegment(object, k);
      float x = 0, y = 0;
      if (segment == nullptr || !api->FPDFPathSegment_GetPoint(segment, &x, &y)) continue;
      const auto point = at(x, y);
      if (api->FPDFPathSegment_GetType(segment) == kSegmentMoveTo) {
        start = last = point;
        continue;
      }
      if (std::fabs(point.first - last.first) < 0.5f) add(point.first, last.second, point.second);
      last = point;
      if (api->FPDFPathSegment_GetClose(segment)) {
        if (std::fabs(start.first - last.first) < 0.5f) add(start.first, last.second, start.second);
        last = start;
      }
    }
  }
  return rules;
}

// Whether the text reads as an amount: digits with their separators, a sign,
// a currency or a percent.
bool is_number_text(std::string_view text) {
  bool digit = false;
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = base::next_utf8(text, at);
    if (c >= U'0' && c <= U'9') {
      digit = true;
    } else if (std::u32string_view(U" ,.'+-()%$\u00A0\u00A3\u2009\u202F\u2019\u2212\u20AC").find(c) ==
               std::u32string_view::npos) {
      return false;
    }
  }
  return digit;
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Whether a space between `before` and `after` sits inside one number, its
// digits grouped by thousands: a digit before it, exactly three after
// ("2" / "500,00", "1" / "234 567"). Such a space, however a font spaces a
// narrow digit beside it, never parts two cells.
bool inside_grouped_number(std::u32string_view before, std::u32string_view after) {
  if (before.empty() || !is_ascii_digit(before.back()) || after.size() < 3) return false;
  if (!std::all_of(after.begin(), after.begin() + 3, is_ascii_digit)) return false;
  return after.size() == 3 || !is_ascii_digit(after[3]);
}

// The widest space in parts of the size that may stand inside a number: a
// space with the sides of the narrow digits around it.
constexpr float kGroupGap = 0.7f;

// Objects cut at their own wide spaces, where a cut may part cells: some
// producers set a whole table row in one object, its cells apart by spaces
// or by moves between its strings. Each piece keeps its object's look and
// index; the line's cuts then join the pieces that stay together.
std::vector<TextItem> split_at_wide_spaces(const PdfiumCall& api, FPDF_PAGE page, FPDF_TEXTPAGE text_page,
                                           std::vector<TextItem> items) {
  struct Char {
    char32_t code = 0;
    float left = 0, right = 0;
    bool space = false;
    float pen_left = 0, pen_right = 0;  // its advance, where the item's pen is known
  };
  std::unordered_map<FPDF_PAGEOBJECT, std::size_t> item_of;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (FPDF_PAGEOBJECT object = api->FPDFPage_GetObject(page, static_cast<int>(items[i].id))) item_of[object] = i;
    for (const std::uint32_t id : items[i].more_ids) {
      if (FPDF_PAGEOBJECT object = api->FPDFPage_GetObject(page, static_cast<int>(id))) item_of[object] = i;
    }
  }
  std::vector<std::vector<Char>> chars(items.size());
  // The pieces read as the objects' own texts do: an accent drawn apart
  // goes into its letter.
  const AccentJoins accents(api, text_page);
  const int count = std::min(api->FPDFText_CountChars(text_page), kMaxSplitChars);
  for (int c = 0; c < count; ++c) {
    if (accents.joined(c)) continue;
    const auto found = item_of.find(api->FPDFText_GetTextObject(text_page, c));
    if (found == item_of.end()) continue;
    double left = 0, right = 0, bottom = 0, top = 0;
    if (!api->FPDFText_GetCharBox(text_page, c, &left, &right, &bottom, &top)) continue;
    const char32_t code = accents.read_as(c, static_cast<char32_t>(api->FPDFText_GetUnicode(text_page, c)));
    FsRectF loose{static_cast<float>(left), 0, static_cast<float>(right), 0};
    if (std::isfinite(items[found->second].pen_left)) api->FPDFText_GetLooseCharBox(text_page, c, &loose);
    chars[found->second].push_back({code, static_cast<float>(left), static_cast<float>(right),
                                    api->FPDFText_IsGenerated(text_page, c) == 1 || is_white_space(code), loose.left,
                                    loose.right});
  }
  std::vector<TextItem> out;
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::vector<Char>& line = chars[i];
    const bool plain = std::ranges::all_of(line, [](const Char& c) {
      return std::isfinite(c.left) && std::isfinite(c.right) && c.right >= c.left &&
             !(c.code >= 0x590 && c.code < 0x900);
    });
    if (line.size() < 3 || !plain) {
      out.push_back(std::move(items[i]));
      continue;
    }
    const float wide = kNumberGap * at_least_one(items[i].size);
    std::size_t start = 0;
    const auto flush = [&](std::size_t end) {
      std::u32string text;
      float left = 0, right = 0, pen_left = 0, pen_right = 0;
      bool any = false;
      for (std::size_t k = start; k < end; ++k) {
        if (!line[k].space || any) text += line[k].space ? U' ' : line[k].code;
        if (line[k].space) continue;
        left = any ? std::min(left, line[k].left) : line[k].left;
        right = any ? std::max(right, line[k].right) : line[k].right;
        pen_left = any ? std::min(pen_left, line[k].pen_left) : line[k].pen_left;
        pen_right = any ? std::max(pen_right, line[k].pen_right) : line[k].pen_right;
        any = true;
      }
      if (!any) return;
      while (!text.empty() && text.back() == U' ') text.pop_back();
      TextItem piece = items[i];
      piece.text = encode_utf8(text);
      piece.left = left;
      piece.right = right;
      if (std::isfinite(piece.pen_left)) {
        piece.pen_left = pen_left;
        piece.pen_right = pen_right;
      }
      out.push_back(std::move(piece));
    };
    const auto grouped = [&](std::size_t before, std::size_t after) {
      std::u32string next;
      for (std::size_t k = after; k < line.size() && k < after + 4; ++k) next += line[k].code;
      return line[after].left - line[before].right <= kGroupGap * at_least_one(items[i].size) &&
             inside_grouped_number(std::u32string(1, line[before].code), next);
    };
    std::optional<std::size_t> last_visible;
    std::size_t pieces = 0;
    for (std::size_t k = 0; k < line.size(); ++k) {
      if (line[k].space) continue;
      if (last_visible && *last_visible + 1 < k && line[k].left - line[*last_visible].right > wide &&
          !grouped(*last_visible, k)) {
        flush(*last_visible + 1);
        start = k;
        ++pieces;
      }
      last_visible = k;
    }
    if (pieces == 0) {
      out.push_back(std::move(items[i]));
      continue;
    }
    flush(line.size());
  }
  return out;
}

// A line's word spacing: the middle gap between its pieces set apart,
// however wide a justified line stretches it; and whether every such gap is
// about that wide, as in a justified line of words (a table's row leaves
// gaps as unequal as its cells' texts).
struct Spacing {
  float middle = 0;
  bool even = false;
};

Spacing word_spacing(const std::vector<TextItem>& line) {
  std::vector<float> gaps;
  for (std::size_t i = 1; i < line.size(); ++i) {
    const float gap = gap_between(line[i - 1], line[i]);
    if (gap > 0.15f * at_least_one(line[i].size)) gaps.push_back(gap);
  }
  if (gaps.empty()) return {};
  std::sort(gaps.begin(), gaps.end());
  return {gaps[gaps.size() / 2], gaps.size() >= 4 && gaps.back() <= 1.5f * gaps.front()};
}

// How a gap between two neighbouring objects of a line parts them, before
// the lines around it are seen.
enum class Part : std::uint8_t {
  none,
  // Wider than a space: parts a table's headings where the row next to
  // them parts its cells.
  heading,
  // Most of an em: parts where a line next to it parts too, as a table's
  // rows part their cells in the same places; a justified line's wide
  // space after a sentence has no such neighbour.
  wide,
  // A drawn rule, a number set apart, a column's gutter, a wide gap: parts
  // on its own.
  cut,
};

// Where the page's lines start and end, to find the gutter between two
// columns: a gap whose left side is where many lines end and whose right
// side is where many start.
class LineEdges {
 public:
  explicit LineEdges(const std::vector<std::vector<TextItem>>& lines) {
    for (const auto& line : lines) {
      if (line.empty()) continue;
      starts_.push_back(line.front().left);
      ends_.push_back(line.back().right);
    }
    std::sort(starts_.begin(), starts_.end(), total_order_less);
    std::sort(ends_.begin(), ends_.end(), total_order_less);
    // A tenth of the page's lines: lines of code on a grid of fixed-width
    // characters start and end at the same places by the handful.
    lines_ = std::max<std::size_t>(3, starts_.size() / 10);
  }

  bool gutter(float left, float right) const { return near(ends_, left) >= lines_ && near(starts_, right) >= lines_; }

 private:
  static constexpr float kSlack = 1.5f;
  std::size_t lines_ = 3;
  static std::size_t near(const std::vector<float>& sorted, float at) {
    const auto from = std::lower_bound(sorted.begin(), sorted.end(), at - kSlack, total_order_less);
    const auto to = std::upper_bound(sorted.begin(), sorted.end(), at + kSlack, total_order_less);
    return static_cast<std::size_t>(to - from);
  }
  std::vector<float> starts_, ends_;
};

std::u32string decoded(const std::string& text) { return decode_utf8_lossy(trim_white_space(text)); }

// Whether `after` goes on the number `before` holds (below).
bool number_goes_on(const TextItem& before, const TextItem& after);

// Where the text around a gap of a line reaches: the item before it back to
// the start of the number it ends, the item after it on to the end of the
// number it starts.
struct GapSides {
  float left = 0, right = 0;  // of the text before the gap
  float after_left = 0, after_right = 0;
};

GapSides gap_sides(const std::vector<TextItem>& line, std::size_t k) {
  GapSides sides{line[k - 1].left, line[k - 1].right, line[k].left, line[k].right};
  for (std::size_t j = k - 1; j > 0 && number_goes_on(line[j - 1], line[j]); --j) sides.left = line[j - 1].left;
  for (std::size_t j = k + 1; j < line.size() && number_goes_on(line[j - 1], line[j]); ++j) {
    sides.after_right = line[j].right;
  }
  return sides;
}

// The part of the gap before `line[k]`, from the line alone. Pieces of one
// object (a line set whole, its spaces stretched to justify it), and the
// words of a line evenly spaced, part beside a number only across a gap
// wider than the line's own word spacing.
Part part_before(const std::vector<TextItem>& line, std::size_t k, const std::vector<VerticalRule>& rules,
                 const Spacing& spacing, const LineEdges& edges) {
  const TextItem& before = line[k - 1];
  const TextItem& after = line[k];
  const float gap = gap_between(before, after);
  if (gap > at_least_one(after.size) * kBlockGap) return Part::cut;
  const float bottom = std::max(before.bottom, after.bottom), top = std::min(before.top, after.top);
  const bool rule = std::ranges::any_of(rules, [&](const VerticalRule& r) {
    return r.x >= before.right - 0.5f && r.x <= after.left + 0.5f && r.bottom <= bottom + 1 && r.top >= top - 1;
  });
  if (rule) return Part::cut;
  const float size = at_least_one(std::max(before.size, after.size));
  if (gap <= kGroupGap * size && inside_grouped_number(decoded(before.text), decoded(after.text))) return Part::none;
  const float wide =
      before.id == after.id || spacing.even ? std::max(kNumberGap * size, 1.6f * spacing.middle) : kNumberGap * size;
  if (gap > wide && (is_number_text(before.text) || is_number_text(after.text))) return Part::cut;
  if (gap <= kNumberGap * size) return Part::none;
  // A gutter is wider than a space of fixed-width text.
  if (gap > kGutterGap * size && edges.gutter(before.right, after.left)) return Part::cut;
  // A justified line's stretched spaces part nothing by themselves.
  return gap > kCellGap * size && !spacing.even ? Part::wide : Part::heading;
}

struct LineParts {
  std::vector<Part> parts;  // parts[k]: the gap before item k (parts[0] unused)
  float bottom = 0, top = 0;
};

// Whether `other` parts where the gap between two texts lies: one of its
// gaps of one of `kinds` shares a point of width with it, and holds neither
// of the two (an empty stretch of a short line beside a column is no
// table's column), unless `may_hold`. A number set in pieces counts whole:
// its first digit alone may well fit in the gap of the row above.
bool parts_there(const std::vector<TextItem>& other, const LineParts& its, const GapSides& sides,
                 std::initializer_list<Part> kinds, bool may_hold) {
  for (std::size_t k = 1; k < other.size(); ++k) {
    if (std::find(kinds.begin(), kinds.end(), its.parts[k]) == kinds.end()) continue;
    const float left = other[k - 1].right, right = other[k].left;
    const auto holds = [&](float from, float to) { return !may_hold && from >= left && to <= right; };
    if (std::min(sides.after_left, right) - std::max(sides.right, left) >= 1 && !holds(sides.left, sides.right) &&
        !holds(sides.after_left, sides.after_right)) {
      return true;
    }
  }
  return false;
}

// Lines in a row a gutter runs down, at least: a justified paragraph's
// stretched spaces line up over a few lines by chance, not over this many.
constexpr std::size_t kGutterLines = 8;
// Of them, lines whose text stands on both of its sides.
constexpr std::size_t kGutterCrossed = 3;

// Whether the gap of `lines[i]` between `left` and `right` lies on a gutter
// between columns: an empty strip at least a quarter of an em wide runs
// through it down the lines above and below, close one to the next. Narrow
// columns leave a gutter narrower than their own stretched spaces, and
// columns whose lines do not share heights no line edges to find it by.
bool on_gutter(const std::vector<std::vector<TextItem>>& lines, const std::vector<LineParts>& all, std::size_t i,
               float left, float right, float size) {
  const float narrowest = 0.25f * size;
  float l = left, r = right;
  std::size_t free = 1, crossed = 1;
  std::vector<std::size_t> walked{i};
  for (const int step : {1, -1}) {
    std::size_t from = i;
    for (std::size_t n = 1; n <= kGutterLines && free < kGutterLines; ++n) {
      const auto j = static_cast<std::ptrdiff_t>(i) + step * static_cast<std::ptrdiff_t>(n);
      if (j < 0 || j >= static_cast<std::ptrdiff_t>(lines.size())) break;
      const auto& other = lines[static_cast<std::size_t>(j)];
      if (other.empty()) continue;
      const LineParts& near = all[from];
      const LineParts& its = all[static_cast<std::size_t>(j)];
      const float height = std::max(near.top - near.bottom, its.top - its.bottom);
      const float distance = step > 0 ? near.bottom - its.top : its.bottom - near.top;
      if (!(distance <= 1.5f * height)) break;
      // The widest stretch of [l, r] this line leaves empty.
      float best_l = 0, best_r = -1, at = l;
      for (const TextItem& item : other) {
        if (item.right <= at) continue;
        if (item.left >= r) break;
        if (item.left - at > best_r - best_l) best_l = at, best_r = item.left;
        at = std::max(at, item.right);
      }
      if (r - at > best_r - best_l) best_l = at, best_r = r;
      if (!(best_r - best_l >= narrowest)) break;
      l = best_l, r = best_r;
      ++free;
      walked.push_back(static_cast<std::size_t>(j));
      if (other.front().left < l && other.back().right > r) ++crossed;
      from = static_cast<std::size_t>(j);
    }
  }
  if (free < kGutterLines || crossed < kGutterCrossed) return false;
  // A column's lines start where the gutter ends; the words after a river
  // of stretched spaces down a justified paragraph start anywhere.
  std::vector<float> starts;
  for (const std::size_t j : walked) {
    const auto after = std::ranges::find_if(lines[j], [&](const TextItem& item) { return item.left >= l; });
    if (after != lines[j].end()) starts.push_back(after->left);
  }
  std::sort(starts.begin(), starts.end(), total_order_less);
  std::size_t most = 0;
  for (std::size_t a = 0, b = 0; b < starts.size(); ++b) {
    while (starts[b] - starts[a] > 1.5f) ++a;
    most = std::max(most, b - a + 1);
  }
  return 2 * most >= walked.size();
}

// The cuts of every line: what parts alone, and what parts where the line
// above or below it (the nearest that reaches over the gap, close by)
// parts too. An evenly spaced line parts at its wide gaps only where each
// of them is a table's column.
std::vector<std::vector<bool>> line_cuts(const std::vector<std::vector<TextItem>>& lines,
                                         const std::vector<VerticalRule>& rules) {
  const LineEdges edges(lines);
  std::vector<LineParts> all(lines.size());
  std::vector<Spacing> spacings(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    spacings[i] = word_spacing(line);
    LineParts& lp = all[i];
    lp.parts.assign(line.size(), Part::none);
    lp.bottom = lp.top = line.empty() ? 0 : line.front().centre();
    for (std::size_t k = 0; k < line.size(); ++k) {
      if (k > 0) lp.parts[k] = part_before(line, k, rules, spacings[i], edges);
      lp.bottom = nan_min(lp.bottom, line[k].bottom);
      lp.top = nan_max(lp.top, line[k].top);
    }
  }
  constexpr std::size_t kLooked = 3;
  const auto supported = [&](std::size_t i, std::size_t k, std::initializer_list<Part> kinds, bool may_hold = false) {
    const auto& line = lines[i];
    const float left = line[k - 1].right, right = line[k].left;
    const float reach = 2.5f * (all[i].top - all[i].bottom);
    const GapSides sides = gap_sides(line, k);
    for (const int step : {1, -1}) {
      for (std::size_t n = 1; n <= kLooked; ++n) {
        const auto j = static_cast<std::ptrdiff_t>(i) + step * static_cast<std::ptrdiff_t>(n);
        if (j < 0 || j >= static_cast<std::ptrdiff_t>(lines.size())) break;
        const auto& other = lines[static_cast<std::size_t>(j)];
        const LineParts& its = all[static_cast<std::size_t>(j)];
        if (other.empty()) continue;
        const float distance = step > 0 ? all[i].bottom - its.top : its.bottom - all[i].top;
        if (!(distance <= reach)) break;
        if (!(other.front().left < left && other.back().right > right)) continue;
        if (parts_there(other, its, sides, kinds, may_hold)) return true;
        break;
      }
    }
    return false;
  };
  std::vector<std::vector<bool>> cuts(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& parts = all[i].parts;
    auto& cut = cuts[i];
    cut.assign(parts.size(), false);
    std::vector<bool> gutters(parts.size(), false);
    bool headings = true;
    // A row already parted into cells by three gaps or more is a table's
    // row: a heading set flush over the right of its column may stand in
    // the gap the next row leaves between two cells, and still part from
    // the heading before it.
    const bool row_of_cells = std::count(parts.begin() + (parts.empty() ? 0 : 1), parts.end(), Part::cut) >= 3;
    for (std::size_t k = 1; k < parts.size(); ++k) {
      if (parts[k] != Part::cut && parts[k] != Part::none) {
        const auto& line = lines[i];
        gutters[k] = on_gutter(lines, all, i, line[k - 1].right, line[k].left,
                               at_least_one(std::max(line[k - 1].size, line[k].size)));
      }
      switch (parts[k]) {
        case Part::cut:
          cut[k] = true;
          break;
        case Part::wide:
          cut[k] = supported(i, k, {Part::wide, Part::cut}) || (row_of_cells && supported(i, k, {Part::cut}, true));
          break;
        case Part::heading:
          cut[k] = supported(i, k, {Part::cut});
          headings = headings && (cut[k] || gutters[k]);
          break;
        case Part::none:
          // A space of an evenly spaced line that no heading cut takes.
          if (spacings[i].even && gap_between(lines[i][k - 1], lines[i][k]) > 0.15f * at_least_one(lines[i][k].size)) {
            headings = false;
          }
          break;
      }
    }
    if (spacings[i].even && !headings) {
      for (std::size_t k = 1; k < parts.size(); ++k) cut[k] = parts[k] == Part::cut;
    }
    // Lines set alike word for word line up every space: a gutter is one
    // gap of a line among many that are not.
    const auto on_gutters = static_cast<std::size_t>(std::count(gutters.begin(), gutters.end(), true));
    if (2 * on_gutters < parts.size()) {
      for (std::size_t k = 1; k < parts.size(); ++k) cut[k] = cut[k] || gutters[k];
    }
  }
  return cuts;
}

// Items (centres highest first) into lines. Only lines close above the item
// can take it: looking back stops at the first line that lies clearly above.
std::vector<std::vector<TextItem>> group_lines(std::vector<TextItem> items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const TextItem& a, const TextItem& b) { return total_order_less(b.centre(), a.centre()); });
  std::vector<std::vector<TextItem>> lines;
  std::vector<float> references;
  for (TextItem& item : items) {
    const float c = item.centre();
    const float t = at_least_one(item.size) * 0.5f;
    std::size_t taker = lines.size();
    for (std::size_t j = lines.size(); j-- > 0;) {
      const float d = references[j] - c;
      if (std::fabs(d) < t) {
        taker = j;
        break;
      }
      if (d >= t) break;
    }
    if (taker == lines.size()) {
      references.push_back(c);
      lines.emplace_back();
    }
    lines[taker].push_back(std::move(item));
  }
  return lines;
}

// How many rules on each side of a block are looked at for its cell.
constexpr std::size_t kCellRulesLooked = 64;

// The cell drawn around a box of page space: the nearest rules on its left
// and right that reach over its height; none without one on each side.
// Only on a page upright or upside down, where the rules stand upright.
// `rules` are ordered by x.
std::optional<std::pair<float, float>> drawn_cell(const std::vector<VerticalRule>& rules, float x0, float y0, float x1,
                                                  float y1, const PageBox& box) {
  if (rules.empty() || (box.rotation != 0 && box.rotation != 180)) return std::nullopt;
  const auto covers = [&](const VerticalRule& r) { return r.bottom <= y0 + 1 && r.top >= y1 - 1; };
  const auto by_x = [](const VerticalRule& r, float x) { return r.x < x; };
  std::optional<float> left, right;
  auto at = std::lower_bound(rules.begin(), rules.end(), x0 + 0.5f, by_x);
  for (std::size_t n = 0; at != rules.begin() && n < kCellRulesLooked && !left; ++n) {
    --at;
    if (at->x <= x0 + 0.5f && covers(*at)) left = at->x;
  }
  at = std::lower_bound(rules.begin(), rules.end(), x1 - 0.5f, by_x);
  for (std::size_t n = 0; at != rules.end() && n < kCellRulesLooked && !right; ++n, ++at) {
    if (covers(*at)) right = at->x;
  }
  if (!left || !right) return std::nullopt;
  const TopLeftRect shown = map_to_top_left(*left, y0, *right, y1, box);
  return std::pair{shown.x, shown.x + shown.w};
}

// Less than a space with the sides of the glyphs around it.
constexpr float kNumberPieceGap = 0.3f;

// Whether two texts set side by side read as pieces of one number: a digit,
// a sign or a separator before, a digit, a separator or a percent after.
// A space that groups thousands ("12" / "000,00") stays.
bool number_pieces(std::string_view before, std::string_view after) {
  const std::u32string b = decoded(std::string(before)), a = decoded(std::string(after));
  if (b.empty() || a.empty() || inside_grouped_number(b, a)) return false;
  static constexpr std::u32string_view kEnds = U"0123456789.,+-(\u2212";
  static constexpr std::u32string_view kStarts = U"0123456789.,%";
  return kEnds.find(b.back()) != std::u32string_view::npos && kStarts.find(a.front()) != std::u32string_view::npos &&
         (is_ascii_digit(b.back()) || is_ascii_digit(a.front()));
}

// Whether `after` goes on the number `before` holds, set in pieces of
// several objects ("1", "." in a math font, "000"): close as a number's
// pieces, or parted by a space that groups its thousands.
bool number_goes_on(const TextItem& before, const TextItem& after) {
  const float gap = after.left - before.right;
  const float size = at_least_one(std::max(before.size, after.size));
  if (gap <= kGroupGap * size && inside_grouped_number(decoded(before.text), decoded(after.text))) return true;
  return gap < kNumberPieceGap * size && number_pieces(before.text, after.text);
}

ipc::Block make_block(const std::vector<const TextItem*>& run, const PageBox& box,
                      const std::vector<VerticalRule>& rules) {
  ipc::Block block;
  const TextItem& first = *run.front();
  float x0 = first.left, x1 = first.right, y0 = first.bottom, y1 = first.top;
  for (std::size_t i = 0; i < run.size(); ++i) {
    const TextItem& item = *run[i];
    ipc::Span span;
    // The text is known not to be all white space, so the trimmed view lies in it.
    const std::string_view trimmed = trim_white_space(item.text);
    const auto lead = static_cast<std::size_t>(trimmed.data() - item.text.data());
    // A gap is one space, whether the text already starts with one or not;
    // none inside a number set in pieces (a math minus, then the digits),
    // however far apart a narrow digit's sides leave their ink.
    const float apart = i > 0 ? gap_between(*run[i - 1], item) : 0;
    const float ink = i > 0 ? item.left - run[i - 1]->right : 0;
    const float pen = i > 0 ? item.pen_left - run[i - 1]->pen_right : 0;
    const bool gap = i > 0 && (apart > 0.15f * item.size || pen > kPenSpace * item.size) && lead == 0 &&
                     !(ink < kNumberPieceGap * item.size && number_pieces(run[i - 1]->text, item.text));
    span.text = (gap ? " " : "") + item.text.substr(0, lead + trimmed.size());
    const FontStyle style = font_style(item.font);
    span.bold = style.bold;
    span.italic = style.italic;
    span.color = item.color;
    span.family = font_family(item.font);
    span.size = item.size;
    block.text += span.text;
    block.spans.push_back(std::move(span));
    block.ids.push_back(item.id);
    block.ids.insert(block.ids.end(), item.more_ids.begin(), item.more_ids.end());
    x0 = nan_min(x0, item.left);
    x1 = nan_max(x1, item.right);
    y0 = nan_min(y0, item.bottom);
    y1 = nan_max(y1, item.top);
  }
  const TopLeftRect shown = map_to_top_left(x0, y0, x1, y1, box);
  block.x = shown.x, block.y = shown.y, block.w = shown.w, block.h = shown.h;
  block.cell = drawn_cell(rules, x0, y0, x1, y1, box);
  block.w = std::fabs(block.w);
  block.h = std::fabs(block.h);
  block.size = first.size;
  block.font = first.font;
  block.subset = has_subset_tag(first.font) || first.embedded;
  return block;
}

}  // namespace

std::string font_base_name(const PdfiumCall& api, FPDF_FONT font) {
  if (font == nullptr) return {};
  const std::size_t size = api->FPDFFont_GetBaseFontName(font, nullptr, 0);
  if (size == 0) return {};
  std::string name(size, '\0');
  const std::size_t written = api->FPDFFont_GetBaseFontName(font, name.data(), name.size());
  name.resize(std::min(written, size));
  // Only names that are valid UTF-8 survive the decode and encode unchanged.
  if (encode_utf8(decode_utf8_lossy(name)) != name) return {};
  strip_trailing_nuls(name);
  return name;
}

Result<std::vector<ipc::Block>> read_text_blocks(const PdfiumDocument& doc, std::uint16_t page_index, TextLayer layer,
                                                 TextOrder order, BlockCuts cuts) {
  auto loaded = doc.kept_page(page_index);
  if (!loaded) return fail(loaded.error());
  FPDF_PAGE page = *loaded;
  const PageBox box = page_box(page);

  std::vector<TextItem> items;
  std::vector<VerticalRule> rules;
  {
    auto api = pdfium();
    TextPageHandle text_page(api->FPDFText_LoadPage(page));
    if (!text_page) return fail(EngineError::internal("PDFium : page de texte indisponible"));
    items = collect_items(api, page, text_page.get(), layer, order);
    items = join_glyph_runs(api, page, text_page.get(), std::move(items));
    if (cuts == BlockCuts::cells) {
      rules = vertical_rules(api, page);
      std::sort(rules.begin(), rules.end(),
                [](const VerticalRule& a, const VerticalRule& b) { return total_order_less(a.x, b.x); });
      items = split_at_wide_spaces(api, page, text_page.get(), std::move(items));
    }
  }

  std::vector<std::vector<TextItem>> lines = group_lines(std::move(items));
  for (auto& line : lines) {
    std::stable_sort(line.begin(), line.end(),
                     [](const TextItem& a, const TextItem& b) { return total_order_less(a.left, b.left); });
  }
  std::vector<std::vector<bool>> parted;
  if (cuts == BlockCuts::cells) parted = line_cuts(lines, rules);
  std::vector<ipc::Block> blocks;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<const TextItem*> run;
    for (std::size_t k = 0; k < lines[i].size(); ++k) {
      const TextItem& item = lines[i][k];
      if (!run.empty() &&
          (cuts == BlockCuts::cells ? parted[i][k]
                                    : gap_between(*run.back(), item) > at_least_one(item.size) * kBlockGap)) {
        blocks.push_back(make_block(run, box, rules));
        run.clear();
      }
      run.push_back(&item);
    }
    if (!run.empty()) blocks.push_back(make_block(run, box, rules));
  }

  std::stable_sort(blocks.begin(), blocks.end(), [](const ipc::Block& a, const ipc::Block& b) {
    const std::uint32_t ay = total_order_key(a.y), by = total_order_key(b.y);
    return ay != by ? ay < by : total_order_less(a.x, b.x);
  });
  return blocks;
}

}  // namespace kavro::pdf
