#include "convert/flow/line_break.h"

#include <algorithm>
#include <cmath>

#include "base/unicode.h"
#include "base/utf8.h"
#include "convert/flow/run_fonts.h"

namespace kavro::convert {
namespace {

constexpr float kMinTabInterval = 6;
// How much wider than its line a word may be and still be kept whole.
constexpr float kWholeWordSlack = 1.1f;

struct Item {
  enum class Kind : unsigned char { word, space, tab, line_break };
  Kind kind = Kind::word;
  std::size_t run = 0;
  std::string text;
  float width = 0;
  // A word's piece that goes on from the word item before it (their runs
  // meet inside the word): no line may end between them.
  bool glued = false;
  float cluster_width = 0;  // the first piece of a word: the whole word's width
};

// Marks and joiners that belong to the character before them: a word is
// never cut in front of one.
bool extends_character(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200C ||
         c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

// Where the character starting at `pos` ends, with the marks and joined
// characters that belong to it.
std::size_t character_end(std::string_view text, std::size_t pos) {
  char32_t previous = base::decode_utf8(text, pos).code;
  pos += base::decode_utf8(text, pos).length;
  while (pos < text.size()) {
    const base::Utf8Char c = base::decode_utf8(text, pos);
    if (!extends_character(c.code) && previous != 0x200D) break;
    previous = c.code;
    pos += c.length;
  }
  return pos;
}

bool is_space_item(char32_t c) { return c != 0xA0 && c != 0x2007 && c != 0x202F && base::is_white_space(c); }

std::vector<Item> cut_items(const std::vector<TextRun>& runs) {
  std::vector<Item> items;
  for (std::size_t r = 0; r < runs.size() && items.size() <= kMaxParagraphItems; ++r) {
    const std::string& text = runs[r].text;
    float space_width = -1;
    std::string word;
    const auto flush = [&] {
      if (!word.empty()) items.push_back({Item::Kind::word, r, std::move(word), 0});
      word.clear();
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
      if (items.size() > kMaxParagraphItems) break;
      const std::size_t at = pos;
      const base::Utf8Char c = base::decode_utf8(text, pos);
      pos += c.length;
      if (c.valid && c.code == U'\t') {
        flush();
        items.push_back({Item::Kind::tab, r, {}, 0});
      } else if (c.valid && c.code == U'\n') {
        flush();
        items.push_back({Item::Kind::line_break, r, {}, 0});
      } else if (c.valid && is_space_item(c.code)) {
        flush();
        if (space_width < 0) space_width = measure_text(" ", runs[r]);
        items.push_back({Item::Kind::space, r, {}, space_width});
      } else {
        word.append(text, at, c.length);
      }
    }
    flush();
  }
  // Words are measured once, piece by piece; a word's pieces that lie in
  // several runs are one word for breaking.
  for (std::size_t i = 0; i < items.size(); ++i) {
    Item& item = items[i];
    if (item.kind != Item::Kind::word) continue;
    item.width = measure_text(item.text, runs[item.run]);
    item.glued = i > 0 && items[i - 1].kind == Item::Kind::word;
  }
  for (std::size_t i = items.size(); i-- > 0;) {
    Item& item = items[i];
    if (item.kind != Item::Kind::word) continue;
    item.cluster_width = item.width;
    if (i + 1 < items.size() && items[i + 1].glued) item.cluster_width += items[i + 1].cluster_width;
  }
  return items;
}

struct PendingTab {
  std::size_t words_before = 0;
  std::int32_t leader = -1;
  float target = 0;
  float x = 0;
  std::uint8_t kind = 0;
  std::size_t run = 0;
};

// The tab target from position `w` (from the text area's left edge + indent):
// the first stop past it, else the default grid.
struct TabTarget {
  float target = 0;  // relative to the left indent
  std::int32_t leader = -1;
  std::uint8_t kind = 0;
};

TabTarget find_tab_target(const std::vector<TabStop>& stops, float w, float left, float interval) {
  for (const TabStop& stop : stops) {
    if (stop.kind != 9 && stop.position > w + 0.5f) return {stop.position - left, stop.leader, stop.kind};
  }
  const float step = std::max(interval, kMinTabInterval);
  return {(std::floor(w / step) + 1) * step - left, -1, 0};
}

class LineBreaker {
 public:
  LineBreaker(const ParagraphBlock& paragraph, const FloatContext* floats, float available_width, float default_tab)
      : paragraph_(paragraph), floats_(floats), available_(available_width), interval_(default_tab) {}

  std::vector<LaidOutLine> run() {
    const std::vector<Item> items = cut_items(paragraph_.runs);
    const float start = first_line_start();
    first_start_ = start;
    begin_line(true);
    x_ = std::min(start, 0.9f * width_);
    for (const Item& item : items) {
      switch (item.kind) {
        case Item::Kind::word:
          if (item.glued && whole_word_) {
            place_piece(item.text, item.run, item.width, false);
          } else {
            place_word(item);
          }
          break;
        case Item::Kind::space:
          pending_space_ += item.width;
          break;
        case Item::Kind::tab:
          had_tab_ = true;
          place_tab(item);
          raise_height(line_, item.run);
          break;
        case Item::Kind::line_break:
          resolve_pending_tab();
          raise_height(line_, item.run);
          line_.ended_by_break = true;
          close_line();
          begin_line(true);
          break;
      }
    }
    resolve_pending_tab();
    if (!line_.words.empty() || !line_.leaders.empty() || lines_.empty() || had_tab_) close_line();
    if (!lines_.empty()) lines_.back().last = true;
    const float mark_height = paragraph_.mark_run.size * line_factor(paragraph_.mark_run);
    for (LaidOutLine& line : lines_) {
      if (line.height == 0) line.height = mark_height;
    }
    return std::move(lines_);
  }

 private:
  float first_line_start() const {
    const float first = paragraph_.first_line_indent;
    if (!paragraph_.label) return first;
    const TextRun& label = *paragraph_.label;
    const float w = first + measure_text(label.text, label);
    if (paragraph_.label_suffix == 1) return w + measure_text(" ", label);
    if (paragraph_.label_suffix == 2) return w;
    if (first < 0 && w < -0.5f) return 0;
    const float left = paragraph_.left_indent;
    const TabTarget target = find_tab_target(paragraph_.tab_stops, left + w, 0, interval_);
    return std::max(target.target - left, w + 2);
  }

  // Blanks that open a line count after the paragraph's start and after a
  // line break (indented code, text diagrams); where text wraps they fall
  // into the gap.
  void begin_line(bool keep_leading_blanks) {
    line_ = LaidOutLine{};
    keep_leading_blanks_ = keep_leading_blanks;
    x_ = 0;
    pending_space_ = 0;
    pending_tab_.reset();
    if (floats_ == nullptr) {
      width_ = std::max(available_ - std::max(paragraph_.left_indent, -200.0f) - paragraph_.right_indent, 10.0f);
      return;
    }
    const float full = std::max(floats_->right_x - floats_->left_x, 10.0f);
    const float estimate = floats_->line_height_estimate;
    const float band_top = floats_->top_y - static_cast<float>(lines_.size()) * estimate;
    const auto segment =
        free_line_segments(floats_->rects, floats_->left_x, floats_->right_x, band_top, band_top - estimate);
    width_ = full;
    if (segment && std::fabs(segment->width - full) > 0.5f) {
      width_ = segment->width;
      line_.offset = segment->x - floats_->left_x;
    }
    line_.segment_width = width_;
  }

  void close_line() {
    line_.end_x = x_;
    lines_.push_back(std::move(line_));
    line_ = LaidOutLine{};
  }

  void raise_height(LaidOutLine& line, std::size_t run) {
    const TextRun& r = paragraph_.runs[run];
    line.height = std::max(line.height, r.size * line_factor(r));
  }

  bool blocking_tab_pending() const { return pending_tab_.has_value() && pending_tab_->kind != 0; }

  // A word wider than a line is broken where the line ends, as word
  // processors do: it starts on a line of its own and fills each line. One
  // at most a tenth wider stays whole: the author's fonts, narrower than the
  // ones that stand in for them, kept it in one piece (a heading in a narrow
  // table column), and it only reaches into the margin.
  void place_word(const Item& item) {
    const TextRun& run = paragraph_.runs[item.run];
    const float w = item.width;
    // A word whose pieces all fit is placed as one; one too long for any
    // line is broken piece by piece.
    whole_word_ = blocking_tab_pending() || item.cluster_width <= width_ * kWholeWordSlack + 0.01f;
    if (whole_word_) {
      place_piece(item.text, item.run, w, true, item.cluster_width);
      return;
    }
    if (w <= width_ * kWholeWordSlack + 0.01f) {
      place_piece(item.text, item.run, w);
      return;
    }
    if (!line_.words.empty()) {
      resolve_pending_tab();
      close_line();
      begin_line(false);
    }
    std::string_view rest = item.text;
    while (true) {
      const float start = keep_leading_blanks_ ? x_ + pending_space_ : x_;
      const std::size_t cut = fitting_prefix(rest, run, width_ - start);
      const std::string_view piece = rest.substr(0, cut);
      place_piece(piece, item.run, measure_text(piece, run));
      rest.remove_prefix(cut);
      if (rest.empty()) return;
      close_line();
      begin_line(false);
    }
  }

  // `fit` is the width that must fit the line for the piece to stay on it:
  // the whole word's when the piece begins a word of several pieces. A
  // piece that goes on from the one before stays beside it (`may_wrap` off).
  void place_piece(std::string_view text, std::size_t run, float w, bool may_wrap = true, float fit = -1) {
    float wx = 0;
    bool space_flag = false;
    if (fit < 0) fit = w;
    if (!may_wrap) {
      wx = x_;
    } else if (!line_.words.empty()) {
      wx = x_ + pending_space_;
      if (wx + fit > width_ + 0.01f && !blocking_tab_pending()) {
        resolve_pending_tab();
        close_line();
        begin_line(false);
        wx = 0;
      } else {
        space_flag = pending_space_ > 0;
      }
    } else {
      wx = keep_leading_blanks_ ? x_ + pending_space_ : x_;
    }
    line_.words.push_back(PlacedWord{std::string(text), run, wx, w, space_flag});
    raise_height(line_, run);
    x_ = wx + w;
    pending_space_ = 0;
  }

  void place_tab(const Item& item) {
    resolve_pending_tab();
    x_ += pending_space_;
    pending_space_ = 0;
    const float left = paragraph_.left_indent;
    const float w = left + x_;
    TabTarget target;
    bool found = false;
    if (lines_.empty() && x_ < -0.5f && first_start_ < 0) {
      bool stop_between = false;
      for (const TabStop& stop : paragraph_.tab_stops) {
        if (stop.kind != 9 && stop.position > w + 0.5f && stop.position < left) stop_between = true;
      }
      if (!stop_between) {
        target = {0, -1, 0};
        found = true;
      }
    }
    if (!found) target = find_tab_target(paragraph_.tab_stops, w, left, interval_);
    if (target.kind == 0 && target.target > width_ + 0.5f) {
      close_line();
      begin_line(false);
      return;
    }
    line_.has_tab = true;
    target.target = std::min(target.target, width_);
    if (target.kind == 1 || target.kind == 2 || target.kind == 3) {
      pending_tab_ = PendingTab{line_.words.size(), target.leader, target.target, x_, target.kind, item.run};
      return;
    }
    if (target.leader >= 0 && target.target > x_ + 1) {
      line_.leaders.push_back({static_cast<char32_t>(target.leader), x_, target.target, item.run});
    }
    x_ = std::max(x_, target.target);
  }

  void resolve_pending_tab() {
    if (!pending_tab_) return;
    const PendingTab tab = *pending_tab_;
    pending_tab_.reset();
    if (tab.words_before >= line_.words.size()) {
      if (tab.leader >= 0 && tab.target > tab.x + 1) {
        line_.leaders.push_back({static_cast<char32_t>(tab.leader), tab.x, tab.target, tab.run});
      }
      x_ = std::max(x_, tab.target);
      return;
    }
    const float start = line_.words[tab.words_before].x;
    const float span = std::max(x_ - start, 0.0f);
    float offset = span;
    if (tab.kind == 1) offset = span / 2;
    if (tab.kind == 3) {
      offset = span;
      for (std::size_t i = tab.words_before; i < line_.words.size(); ++i) {
        const PlacedWord& word = line_.words[i];
        const std::size_t separator = word.text.find_first_of(".,");
        if (separator == std::string::npos) continue;
        const float fraction =
            word.text.empty() ? 0 : static_cast<float>(separator) / static_cast<float>(word.text.size());
        offset = word.x - start + fraction * word.width;
        break;
      }
    }
    const float shift = std::max(tab.target - offset - start, 0.0f);
    for (std::size_t i = tab.words_before; i < line_.words.size(); ++i) line_.words[i].x += shift;
    x_ += shift;
    if (tab.leader >= 0 && start + shift > tab.x + 1) {
      line_.leaders.push_back({static_cast<char32_t>(tab.leader), tab.x, start + shift, tab.run});
    }
  }

  const ParagraphBlock& paragraph_;
  const FloatContext* floats_;
  float available_;
  float interval_;
  std::vector<LaidOutLine> lines_;
  LaidOutLine line_;
  float width_ = 10;
  float x_ = 0;
  float pending_space_ = 0;
  float first_start_ = 0;
  std::optional<PendingTab> pending_tab_;
  bool had_tab_ = false;
  bool keep_leading_blanks_ = true;
  bool whole_word_ = true;  // the word being placed fits a line whole
};

}  // namespace

std::size_t fitting_prefix(std::string_view text, const TextRun& run, float width) {
  std::vector<std::size_t> ends;
  const auto scan_to = [&](std::size_t count) {
    while (ends.size() < count && (ends.empty() ? 0 : ends.back()) < text.size()) {
      ends.push_back(character_end(text, ends.empty() ? 0 : ends.back()));
    }
    return std::min(count, ends.size());
  };
  const auto fits = [&](std::size_t count) { return measure_text(text.substr(0, ends[count - 1]), run) <= width; };
  std::size_t low = scan_to(1);  // taken, fitting or not
  std::size_t high = 0;          // too many; 0 while none is known
  for (std::size_t probe = 2; high == 0; probe *= 2) {
    const std::size_t count = scan_to(probe);
    if (count == low) return text.size();
    if (!fits(count)) {
      high = count;
    } else {
      low = count;
    }
  }
  while (high - low > 1) {
    const std::size_t mid = low + (high - low) / 2;
    (fits(mid) ? low : high) = mid;
  }
  return ends.empty() ? text.size() : ends[low - 1];
}

std::vector<LaidOutLine> break_paragraph_lines(const ParagraphBlock& paragraph, const FloatContext* floats,
                                               float available_width, float default_tab) {
  return LineBreaker(paragraph, floats, available_width, default_tab).run();
}

std::optional<FreeSegment> free_line_segments(const std::vector<ExclusionRect>& rects, float left_x, float right_x,
                                              float band_top, float band_bottom) {
  std::vector<FreeSegment> free{{left_x, right_x - left_x}};
  for (const ExclusionRect& rect : rects) {
    if (!(rect.top > band_bottom + 0.01f && rect.bottom < band_top - 0.01f)) continue;
    std::vector<FreeSegment> next;
    for (const FreeSegment& segment : free) {
      const float end = segment.x + segment.width;
      if (!(rect.right > segment.x && rect.left < end)) {
        next.push_back(segment);
        continue;
      }
      const float left_part = rect.left - segment.x;
      if (left_part > 0.5f) next.push_back({segment.x, left_part});
      const float right_part = end - rect.right;
      if (right_part > 0.5f) next.push_back({rect.right, right_part});
    }
    free = std::move(next);
  }
  std::optional<FreeSegment> best;
  for (const FreeSegment& segment : free) {
    if (segment.width >= 24 && (!best || segment.width >= best->width)) best = segment;
  }
  return best;
}

}  // namespace kavro::convert
