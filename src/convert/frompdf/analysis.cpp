/*
 * Turns positioned text blocks into rows, table columns, cell spans and styled runs in reading
 * order. For tables, group_rows gathers blocks into rows, table_grid derives column ranges from
 * those rows, and row_spans widens a block's home column over empty neighbours. For text,
 * styled_spans settles characters, fonts and colours, and read_spans then reorders the pieces;
 * block_runs, line_runs and reading_text all go through both. Rows hold pointers to blocks they do
 * not own, so the blocks must outlive them. Smaller helpers convert units, compare floats and
 * recognise list markers.
 */
#include "convert/frompdf/analysis.h"

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "base/bidi.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "pdf/text.h"

namespace kavro::convert::frompdf {
namespace {

// A grid with more columns skips align_columns, and those still beyond this number after merging
// are cut off at the right.
constexpr std::size_t kMaxColumns = 60;
// PDFium's mark of a hyphen that breaks a word at a line's end, as a byte.
constexpr char kBrokenWord = static_cast<char>(pdf::kLineEndHyphen);
// A soft hyphen drawn at a line's end (pdf::kSoftHyphen) in UTF-8.
constexpr std::string_view kSoftHyphen = "\u00AD";

// Signed-magnitude bits turned into an integer order.
std::int64_t total_key(float value) {
  // Negative values are negated and lowered by one more, so -0 becomes -1 and sorts just before +0
  // at 0. NaN gets a fixed place as well, which a plain float comparison cannot give it.
  const auto bits = std::bit_cast<std::uint32_t>(value);
  if ((bits & 0x8000'0000U) != 0) return -static_cast<std::int64_t>(bits & 0x7FFF'FFFFU) - 1;
  return static_cast<std::int64_t>(bits);
}

bool has_private_use(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = base::next_utf8(text, pos);
    if (c >= 0xE000 && c <= 0xF8FF) return true;
  }
  return false;
}

bool contains_any(const std::string& text, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view n) { return text.find(n) != std::string::npos; });
}

// One point of slack on either side: a block ending at 99.5 still overlaps a column starting at
// 100.
bool overlaps(const Block& b, const ColumnRange& c) { return b.x < c.end + 1 && b.x + b.w > c.start - 1; }

// A row keeps two columns apart when it has blocks in each and two blocks
// inside their joint span.
bool pair_blocked(const std::vector<Row>& rows, const ColumnRange& left, const ColumnRange& right) {
  const ColumnRange joint{left.start, right.end};
  for (const Row& row : rows) {
    bool in_left = false, in_right = false;
    int in_joint = 0;
    for (const Block* b : row) {
      in_left = in_left || overlaps(*b, left);
      in_right = in_right || overlaps(*b, right);
      if (overlaps(*b, joint)) ++in_joint;
    }
    // A single wide block can set both flags by itself, so a second block is needed to show that
    // the row really uses the columns separately.
    if (in_left && in_right && in_joint >= 2) return true;
  }
  return false;
}

void sort_columns(std::vector<ColumnRange>& columns) {
  sort_by_key(columns, [](const ColumnRange& c) { return c.start; });
}

// Groups `columns` into `count` consecutive groups with the least inner gap,
// where no row has two block centres inside one group.
void align_columns(std::vector<ColumnRange>& columns, const std::vector<Row>& rows, std::size_t count) {
  const std::size_t n = columns.size();
  // Whether columns i to j may not form one group: some row would then put two blocks into one
  // cell. Centres are tested, not edges, so a block that merely reaches into the group does not
  // count.
  const auto forbidden = [&](std::size_t i, std::size_t j) {
    const float lo = columns[i].start - 1, hi = columns[j].end + 1;
    for (const Row& row : rows) {
      int inside = 0;
      for (const Block* b : row) {
        const float centre = b->x + b->w / 2;
        if (centre >= lo && centre <= hi) ++inside;
      }
      if (inside >= 2) return true;
    }
    return false;
  };
  const auto cost = [&](std::size_t i, std::size_t j) {
    float sum = 0;
    for (std::size_t k = i + 1; k <= j; ++k) sum += std::max(0.0f, columns[k].start - columns[k - 1].end);
    return sum;
  };
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  // best[g][u] is the least total gap when the first u columns form g groups, and from[g][u] is
  // the column where the last of these groups starts. For 0–10, 12–20 and 50–60 in two groups,
  // joining the first two costs 2 and the last two 30, so the result is 0–20 and 50–60.
  std::vector<std::vector<float>> best(count + 1, std::vector<float>(n + 1, kInfinity));
  std::vector<std::vector<std::size_t>> from(count + 1, std::vector<std::size_t>(n + 1, 0));
  best[0][0] = 0;
  for (std::size_t g = 0; g < count; ++g) {
    for (std::size_t u = g + 1; u <= n; ++u) {
      // Starts at g because g groups need at least g columns.
      for (std::size_t w = g; w < u; ++w) {
        if (!std::isfinite(best[g][w]) || forbidden(w, u - 1)) continue;
        const float total = best[g][w] + cost(w, u - 1);
        if (total < best[g + 1][u]) {
          best[g + 1][u] = total;
          from[g + 1][u] = w;
        }
      }
    }
  }
  // When no allowed grouping exists the columns stay as they were, and table_grid goes on to merge
  // them pair by pair.
  if (!std::isfinite(best[count][n])) return;
  std::vector<ColumnRange> grouped(count);
  std::size_t u = n;
  // Walks back from the last group to the first, each start becoming the end of the group before.
  for (std::size_t g = count; g > 0; --g) {
    const std::size_t w = from[g][u];
    ColumnRange joined{columns[w].start, columns[w].end};
    // Columns are sorted by start, so an earlier one can reach further right than the last; hence
    // the maximum over the group.
    for (std::size_t k = w; k < u; ++k) joined.end = std::max(joined.end, columns[k].end);
    grouped[g - 1] = joined;
    u = w;
  }
  columns = std::move(grouped);
}

constexpr std::string_view kSerif = "Times New Roman";
constexpr std::string_view kSans = "Arial";
constexpr std::string_view kMono = "Courier New";

// Computer Modern ("CMR10", "CMBXTI10", "CMSLTT10"): the letters between "CM"
// and the design size tell the face.
std::optional<ReaderFont> computer_modern(std::string_view lower) {
  if (!lower.starts_with("cm") || lower.size() < 4) return std::nullopt;
  const std::size_t digits = lower.find_first_of("0123456789");
  // At least one letter must stand before the digits, and the digits must run to the end: "cm10"
  // and "cmr10x" are both turned down.
  if (digits == std::string_view::npos || digits < 3 ||
      lower.find_first_not_of("0123456789", digits) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view shape = lower.substr(2, digits - 2);
  if (shape.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string_view::npos) return std::nullopt;
  const auto has = [&](std::string_view part) { return shape.find(part) != std::string_view::npos; };
  const std::string_view family = has("tt") ? kMono : has("ss") ? kSans : kSerif;
  // "cmbxti10" has the shape "bxti" and gives bold italic serif; "cmsltt10" has "sltt" and gives
  // italic mono. A single "b" counts as bold only when it is the whole shape.
  return ReaderFont{std::string(family), has("bx") || shape == "b",
                    has("ti") || has("sl") || has("mi") || shape.starts_with("it")};
}

// Two rows of as many blocks line up when each block starts, ends or is
// centred where the other row's block of the same rank does.
bool line_up(const Row& a, const Row& b) {
  constexpr float kSlack = 3;
  // Reads b by a's index, so both rows must have the same number of blocks; seed_rows compares
  // only rows of `count` blocks.
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Block& p = *a[i];
    const Block& q = *b[i];
    const bool starts = std::fabs(p.x - q.x) <= kSlack;
    const bool ends = std::fabs((p.x + p.w) - (q.x + q.w)) <= kSlack;
    const bool centred = std::fabs((p.x + p.w / 2) - (q.x + q.w / 2)) <= kSlack;
    if (!starts && !ends && !centred) return false;
  }
  return true;
}

// How many rows of one table at most are compared with each other.
constexpr std::size_t kMaxComparedRows = 400;

// The rows of `count` blocks the columns are seeded from: the largest set
// that lines up with one of them, so that a title with an aside of two
// pieces does not lay its width over the columns of the table beside it;
// all of them when no two line up.
std::vector<const Row*> seed_rows(const std::vector<Row>& rows, std::size_t count) {
  std::vector<const Row*> full;
  for (const Row& row : rows) {
    if (row.size() == count) full.push_back(&row);
  }
  // The comparison below is quadratic, up to 160,000 pairs at the limit, so larger sets are used
  // whole. With fewer than three rows there is no majority to find.
  if (full.size() < 3 || full.size() > kMaxComparedRows) return full;
  std::size_t best = 0, best_count = 0;
  for (std::size_t i = 0; i < full.size(); ++i) {
    std::size_t n = 0;
    // A row is compared with itself too, so a count of 1 means that no other row lines up with it.
    // On a tie the earlier row stays the best.
    for (const Row* other : full) n += line_up(*full[i], *other) ? 1U : 0U;
    if (n > best_count) {
      best = i;
      best_count = n;
    }
  }
  if (best_count < 2) return full;
  std::vector<const Row*> seeds;
  for (const Row* other : full) {
    if (line_up(*full[best], *other)) seeds.push_back(other);
  }
  return seeds;
}

}  // namespace

// Tries whole names first, then Computer Modern, then Latin Modern prefixes, and otherwise returns
// the name as given, in its own case. Whole names keep "arialnarrow" from being taken for "arial".
// Only the Computer Modern branch reads bold and italic out of the name.
ReaderFont reader_font(std::string_view family) {
  const std::string lower = base::lower_case(family);
  static constexpr std::pair<std::string_view, std::string_view> kKnown[] = {
      {"times", kSerif},
      {"timesroman", kSerif},
      {"timesnewroman", kSerif},
      {"nimbusromno9l", kSerif},
      {"nimbusroman", kSerif},
      {"helvetica", kSans},
      {"arial", kSans},
      {"nimbussanl", kSans},
      {"nimbussans", kSans},
      {"courier", kMono},
      {"couriernew", kMono},
      {"nimbusmonl", kMono},
      {"nimbusmono", kMono},
      {"centuryschl", "Century Schoolbook"},
      {"newcenturyschlbk", "Century Schoolbook"},
      {"arialnarrow", "Arial Narrow"},
  };
  for (const auto& [name, reader] : kKnown) {
    if (lower == name) return {std::string(reader)};
  }
  if (auto tex = computer_modern(lower)) return *tex;
  // Latin Modern, TeX's later faces: "LMRoman10", "LMMonoLt10", "LMSans10".
  if (lower.starts_with("lmroman")) return {std::string(kSerif)};
  if (lower.starts_with("lmmono")) return {std::string(kMono)};
  if (lower.starts_with("lmsans")) return {std::string(kSans)};
  return {std::string(family)};
}

// Orders NaN too, so a choice by gap does not depend on the order in which values are met.
bool total_less(float a, float b) { return total_key(a) < total_key(b); }

// For an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3. The vector is
// taken by value because it gets sorted.
float median_of(std::vector<float> values, float empty) {
  if (values.empty()) return empty;
  sort_by_key(values, [](float v) { return v; });
  return values[values.size() / 2];
}

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3. NaN and the limits are handled
// before the cast, since casting a value out of range is undefined.
std::int32_t nearest_i32(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

// Twentieths of a point, rounded: 12.53 points give 251.
std::int32_t twips(float points) { return nearest_i32(static_cast<double>(points * 20.0f)); }

std::int64_t emu(float points) {
  const float value = points * 12700.0f;
  if (std::isnan(value)) return 0;
  // This bound is the largest float below 2^63, so what reaches the cast fits the integer. Unlike
  // twips, the cast drops the fraction.
  if (value >= 9.2233715e18f) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2233715e18f) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// Compares a block with the last row only, so blocks must arrive row by row. Matching any one
// member is enough to join, and either the y edge or the y + h edge may match, which keeps large
// and small text on a shared line together.
std::vector<Row> group_rows(const std::vector<const Block*>& blocks) {
  std::vector<Row> rows;
  for (const Block* block : blocks) {
    bool joined = false;
    if (!rows.empty()) {
      for (const Block* m : rows.back()) {
        // Sizes 10 and 12 allow 4.2, so blocks at y 100 and 103 share a row.
        const float tol = 0.35f * std::max(1.0f, std::max(block->size, m->size));
        if (tol > std::fabs(m->y - block->y) || tol > std::fabs((m->y + m->h) - (block->y + block->h))) {
          joined = true;
          break;
        }
      }
    }
    if (joined) {
      rows.back().push_back(block);
    } else {
      rows.push_back({block});
    }
  }
  for (Row& row : rows) sort_by_key(row, [](const Block* b) { return b->x; });
  return rows;
}

// Seeds columns from the rows with the most blocks, adds one for any block that no column covers,
// then merges neighbours down towards that largest block count. No rows give no columns.
std::vector<ColumnRange> table_grid(const std::vector<Row>& rows) {
  std::size_t count = 1;
  if (!rows.empty()) {
    count = 0;
    for (const Row& row : rows) count = std::max(count, row.size());
  }
  std::vector<ColumnRange> intervals;
  for (const Row* row : seed_rows(rows, count)) {
    for (const Block* b : *row) intervals.push_back({b->x, b->x + b->w});
  }
  sort_columns(intervals);
  std::vector<ColumnRange> columns;
  for (const ColumnRange& interval : intervals) {
    // Ranges must overlap by more than a point to join: 10–50 and 48–80 become 10–80, while 10–50
    // and 49.5–80 stay apart.
    if (!columns.empty() && columns.back().end - 1 > interval.start) {
      if (!std::isnan(interval.end)) columns.back().end = std::max(columns.back().end, interval.end);
    } else {
      columns.push_back(interval);
    }
  }
  for (const Row& row : rows) {
    for (const Block* b : row) {
      const bool belongs = std::any_of(columns.begin(), columns.end(), [&](const ColumnRange& c) {
        return c.end + 1 > b->x && b->x + b->w > c.start - 1;
      });
      if (!belongs) {
        columns.push_back({b->x, b->x + b->w});
        // Sorted at once, because the steps below take adjacent entries for neighbours on the
        // page.
        sort_columns(columns);
      }
    }
  }
  if (count >= 2 && columns.size() > count && columns.size() <= kMaxColumns) align_columns(columns, rows, count);
  // Whether each neighbouring pair is kept apart, known once: a merge
  // changes only the pairs beside it.
  std::vector<bool> blocked;
  for (std::size_t l = 0; l + 1 < columns.size(); ++l)
    blocked.push_back(pair_blocked(rows, columns[l], columns[l + 1]));
  // Joins the unblocked pair with the smallest gap each time; overlapping columns have a negative
  // gap and go first. Blocked pairs are never joined, so more than `count` columns can remain.
  while (columns.size() > std::max<std::size_t>(count, 1)) {
    std::optional<std::size_t> pick;
    for (std::size_t l = 0; l + 1 < columns.size(); ++l) {
      if (blocked[l]) continue;
      if (!pick || total_less(columns[l + 1].start - columns[l].end, columns[*pick + 1].start - columns[*pick].end)) {
        pick = l;
      }
    }
    if (!pick) break;
    const std::size_t at = *pick;
    const ColumnRange merged{std::min(columns[at].start, columns[at + 1].start),
                             std::max(columns[at].end, columns[at + 1].end)};
    columns[at] = merged;
    columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    // Entry l describes columns l and l + 1, so the list must stay one shorter than the columns.
    // The merged pair's entry goes, and the pairs on either side are tested again because their
    // column has grown.
    blocked.erase(blocked.begin() + static_cast<std::ptrdiff_t>(at));
    if (at > 0) blocked[at - 1] = pair_blocked(rows, columns[at - 1], columns[at]);
    if (at < blocked.size()) blocked[at] = pair_blocked(rows, columns[at], columns[at + 1]);
  }
  if (columns.size() > kMaxColumns) columns.resize(kMaxColumns);
  return columns;
}

// `bounds` holds the column edges, one more than there are columns, and `homes` the starting
// column of each block in the row. Drawn cells claim empty columns first; the text's own extent
// then claims what is left. A column is claimed by one block at most.
std::vector<ColumnSpan> row_spans(const std::vector<const Block*>& row, const std::vector<float>& bounds,
                                  const std::vector<std::size_t>& homes) {
  std::vector<ColumnSpan> spans;
  spans.reserve(homes.size());
  for (const std::size_t home : homes) spans.push_back({home, home});
  // Without a usable grid, or with homes that do not match the row, each block keeps just its home
  // column.
  if (bounds.size() < 2 || homes.size() != row.size()) return spans;
  const std::size_t columns = bounds.size() - 1;
  std::vector<bool> taken(columns, false);
  for (const std::size_t home : homes) {
    if (home < columns) taken[home] = true;
  }
  // A cell drawn around a block over the empty columns beside it spans
  // them, wherever its text sits in it (a heading set at its left).
  for (std::size_t k = 0; k < row.size(); ++k) {
    if (!row[k]->cell) continue;
    const auto [left, right] = *row[k]->cell;
    // Tests the column's middle, so a cell border slightly off the bounds still takes in the right
    // columns.
    const auto inside = [&](std::size_t c) {
      const float middle = (bounds[c] + bounds[c + 1]) / 2;
      return !taken[c] && middle > left && middle < right;
    };
    ColumnSpan& span = spans[k];
    // A home outside the grid has no bounds to read, so its span is left alone here and in the
    // loop below.
    if (span.last >= columns) continue;
    while (span.first > 0 && inside(span.first - 1)) taken[--span.first] = true;
    while (span.last + 1 < columns && inside(span.last + 1)) taken[++span.last] = true;
  }
  // How much closer to the block's middle the span's middle comes when it
  // takes in column c too.
  const auto centring_gain = [&](const Block& b, ColumnSpan span, std::size_t c) {
    // With bounds 0, 50, 100, a block from 30 to 70 in column 0 is 25 off the span's middle;
    // taking in column 1 brings that to 0, a gain of 25.
    const float middle = b.x + b.w / 2;
    const ColumnSpan wider{std::min(span.first, c), std::max(span.last, c)};
    const auto off = [&](ColumnSpan s) { return std::fabs(middle - (bounds[s.first] + bounds[s.last + 1]) / 2); };
    return off(span) - off(wider);
  };
  // Repeats because a widened span may now touch a further empty column. It ends because each
  // change takes one more column.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t c = 0; c < columns; ++c) {
      if (taken[c]) continue;
      std::optional<std::size_t> best;
      float best_gain = -std::numeric_limits<float>::infinity();
      for (std::size_t k = 0; k < row.size(); ++k) {
        const ColumnSpan span = spans[k];
        if (span.last >= columns || !(span.last + 1 == c || span.first == c + 1)) continue;
        const Block& b = *row[k];
        const float overlap = std::min(b.x + b.w, bounds[c + 1]) - std::max(b.x, bounds[c]);
        // Text that only brushes a neighbour (a wide word, a column edge set
        // between two bounds) stays in its own column.
        if (!(overlap > 0.5f)) continue;
        const float gain = centring_gain(b, span, c);
        // Needs 4 points or 15% of the block's width, whichever is more, so 15 points for a block
        // 100 wide. A smaller overlap is enough only when it centres the block better.
        if (overlap < std::max(4.0f, 0.15f * b.w) && !(gain > 0)) continue;
        if (gain > best_gain) {
          best = k;
          best_gain = gain;
        }
      }
      if (!best) continue;
      spans[*best].first = std::min(spans[*best].first, c);
      spans[*best].last = std::max(spans[*best].last, c);
      taken[c] = true;
      changed = true;
    }
  }
  return spans;
}

// The block's middle must lie within a quarter of the span's width from the span's middle: for 100
// to 200, between 125 and 175. The span must lie within the bounds.
bool centred_over(const Block& block, const std::vector<float>& bounds, ColumnSpan span) {
  const float left = bounds[span.first], right = bounds[span.last + 1];
  return std::fabs(block.x + block.w / 2 - (left + right) / 2) < 0.25f * (right - left);
}

std::string map_private_use_text(std::string_view text) {
  if (has_private_use(text)) return base::map_symbol_private_use(text);
  return std::string(text);
}

namespace {

// The block's spans as drawn, left to right; a block without spans is one.
std::vector<Span> drawn_spans(const Block& block) {
  if (block.spans.empty()) return {Span{block.text, false, false, 0, {}, block.size}};
  return block.spans;
}

std::u32string drawn_text(const std::vector<Span>& spans) {
  std::u32string text;
  for (const Span& span : spans) text += base::decode_utf8_lossy(span.text);
  return text;
}

// Spans drawn left to right rewritten in reading order for a line of that
// direction; each piece keeps the look of the span it was drawn in.
std::vector<Span> read_spans(std::vector<Span> spans, bool right_to_left) {
  std::u32string drawn;
  // owner[i] is the span that drew character i, counted in code points and not bytes, so a
  // character moved by the reordering still finds its look.
  std::vector<std::size_t> owner;
  for (std::size_t s = 0; s < spans.size(); ++s) {
    const std::u32string chars = base::decode_utf8_lossy(spans[s].text);
    drawn += chars;
    owner.insert(owner.end(), chars.size(), s);
  }
  if (!base::has_right_to_left(drawn)) return spans;
  std::vector<Span> out;
  // No span has this index, so the first character opens a piece.
  std::size_t current = spans.size();
  for (const base::ReadChar& c : base::reading_order(drawn, right_to_left)) {
    if (owner[c.drawn] != current) {
      current = owner[c.drawn];
      // Copies the look and starts with no text. A span whose characters are separated by the
      // reordering comes out as several pieces.
      out.push_back(spans[current]);
      out.back().text.clear();
    }
    base::append_utf8(out.back().text, c.code);
  }
  return out;
}

// The block's spans as drawn, in the look a reader shows them in: symbol
// characters as their look-alikes, families as readers find them, and text
// near white on no background of its own as black.
std::vector<Span> styled_spans(const Block& block) {
  std::vector<Span> runs;
  for (Span& span : drawn_spans(block)) {
    Span run = std::move(span);
    run.text = map_private_use_text(run.text);
    std::replace(run.text.begin(), run.text.end(), kBrokenWord, '-');
    // Only a soft hyphen at the very end of a span becomes visible; those inside the text stay as
    // they are.
    if (run.text.ends_with(kSoftHyphen))
      run.text.replace(run.text.size() - kSoftHyphen.size(), kSoftHyphen.size(), "-");
    if (!block.spans.empty()) {
      const std::string lower = base::lower_case(run.family);
      // The characters were mapped to look-alikes above, so the symbol family is dropped rather
      // than handed on.
      if (contains_any(lower, {"symbol", "wingding", "dingbat", "webding"})) {
        run.family.clear();
      } else {
        ReaderFont font = reader_font(run.family);
        run.family = std::move(font.family);
        // The name can add bold or italic but never takes away what the span already has.
        run.bold = run.bold || font.bold;
        run.italic = run.italic || font.italic;
      }
    }
    if (!block.background) {
      const std::uint32_t c = run.color;
      // All three channels must be at least 0xE7: 0xF0F0F0 turns black, while the yellow 0xFFFF00
      // stays. Such light text would be lost on a white page.
      if (((c >> 16) & 0xFF) >= 0xE7 && ((c >> 8) & 0xFF) >= 0xE7 && (c & 0xFF) >= 0xE7) run.color = 0;
    }
    runs.push_back(std::move(run));
  }
  return runs;
}

}  // namespace

// Looks at the block's own text, because styled_spans has replaced both marks with "-" in the
// runs. White space after the mark is ignored.
bool ends_with_line_end_hyphen(const Block& block) {
  const std::string_view text = base::trim_white_space(block.text);
  return (!text.empty() && text.back() == kBrokenWord) || text.ends_with(kSoftHyphen);
}

bool reads_right_to_left(const Block& block) { return base::reads_right_to_left(drawn_text(drawn_spans(block))); }

std::vector<Span> block_runs(const Block& block) { return read_spans(styled_spans(block), reads_right_to_left(block)); }

// The direction comes from the caller, since the blocks share one line and one of them alone might
// read differently.
std::vector<Span> line_runs(const std::vector<const Block*>& blocks, bool right_to_left) {
  std::vector<Span> drawn;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    std::vector<Span> spans = styled_spans(*blocks[i]);
    if (i > 0 && !spans.empty()) {
      const Block& before = *blocks[i - 1];
      const Block& after = *blocks[i];
      // The separator borrows the look of the span after it. A gap wider than the larger font size
      // gives two spaces: at size 10, a gap of 14 does and one of 8 does not.
      Span between = spans.front();
      between.text = after.x - (before.x + before.w) > std::max(before.size, after.size) ? "  " : " ";
      drawn.push_back(std::move(between));
    }
    for (Span& span : spans) drawn.push_back(std::move(span));
  }
  // Reorders the joined line at once, so that words can change places across block borders.
  return read_spans(std::move(drawn), right_to_left);
}

// Built from the styled runs, so symbols appear mapped and a line-end hyphen mark reads "-".
std::string reading_text(const Block& block) {
  std::string text;
  for (const Span& run : block_runs(block)) text += run.text;
  return text;
}

// Accepts a lone bullet, or digits, one letter or a Roman numeral followed by "." or ")". "12.",
// "a)" and "iv." pass; "12" and "(1)" do not. The limit of five characters counts the punctuation,
// so "viii." just fits.
bool list_marker(std::string_view token) {
  const std::string mapped = map_private_use_text(token);
  const std::u32string t = base::decode_utf8_lossy(base::trim_white_space(mapped));
  if (t.empty() || t.size() > 5) return false;
  static constexpr std::u32string_view kBullets = U"•▪◦·‣⁃–-—*■□●○◆◇➢➤✓❖→";
  if (t.size() == 1 && kBullets.find(t[0]) != std::u32string_view::npos) return true;
  std::size_t end = t.size();
  while (end > 0 && (t[end - 1] == U'.' || t[end - 1] == U')')) --end;
  // Either nothing was stripped, so the closing punctuation is missing, or nothing but punctuation
  // was there.
  if (end == t.size() || end == 0) return false;
  const std::u32string_view rest(t.data(), end);
  if (std::all_of(rest.begin(), rest.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; })) return true;
  if (rest.size() == 1 && base::is_alphabetic(rest[0])) return true;
  return std::all_of(rest.begin(), rest.end(), [](char32_t c) {
    return std::u32string_view(U"CILVXcilvx").find(c) != std::u32string_view::npos;
  });
}

// Sizes less than 0.3 apart count as equal, and the joined run keeps the first size. After 10, a
// run of 10.2 is joined, but a following 10.4 is compared with 10 and starts a new run.
void push_run(std::vector<Span>& runs, Span run) {
  if (!runs.empty()) {
    Span& last = runs.back();
    if (last.bold == run.bold && last.italic == run.italic && last.color == run.color && last.family == run.family &&
        std::fabs(last.size - run.size) < 0.3f) {
      last.text += run.text;
      return;
    }
  }
  runs.push_back(std::move(run));
}

// Matches parts of the name, so "Calibri Light" gets 1.22 as well; unlisted families get 1.15.
float family_line_factor(std::string_view family) {
  const std::string lower = base::lower_case(family);
  if (contains_any(lower, {"calibri", "carlito", "cambria", "caladea", "candara", "segoe"})) return 1.22f;
  if (contains_any(lower, {"dejavu", "verdana"})) return 1.16f;
  return 1.15f;
}

float sum_widths(const std::vector<std::size_t>& indices, const std::vector<Block>& blocks) {
  float sum = 0;
  for (const std::size_t i : indices) sum += blocks[i].w;
  return sum;
}

// Reorders the indices and leaves the blocks in place, so other indices into them stay valid. x
// decides between blocks of equal y.
void sort_by_position(std::vector<std::size_t>& indices, const std::vector<Block>& blocks) {
  sort_by_keys(
      indices, [&](std::size_t i) { return blocks[i].y; }, [&](std::size_t i) { return blocks[i].x; });
}

}  // namespace kavro::convert::frompdf
