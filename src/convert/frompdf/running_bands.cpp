#include "convert/frompdf/running_bands.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "base/unicode.h"
#include "base/utf8.h"
#include "convert/frompdf/analysis.h"
#include "convert/frompdf/docx_markup.h"
#include "convert/frompdf/package.h"

namespace kavro::convert::frompdf {
namespace {

constexpr float kBandShare = 0.12f;
// How far in the page's first or last line may still be a running line.
constexpr float kOuterLineShare = 0.2f;
constexpr float kRowTolerance = 3;

struct Occurrence {
  std::size_t page = 0, block = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The maximal runs of ASCII digits of a text, in order.
std::vector<std::string_view> digit_runs(std::string_view text) {
  std::vector<std::string_view> runs;
  for (std::size_t i = 0; i < text.size();) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    runs.push_back(text.substr(start, i - start));
  }
  return runs;
}

// A repeated line found on enough pages, before the bands are settled.
struct Candidate {
  std::vector<Occurrence> occurrences;
  std::vector<LineField> fields;
  std::optional<std::int64_t> offset;  // printed page number minus page index, when it has a page field
  // How surely its page field is the page number: a number after a word
  // for page ("page 7", "Seite 7"), a number alone, a number in other text
  // ("Section 2" heading each page of an extract).
  std::size_t weight = 0;
};

// Whether `before`, the text in front of a number, ends with a word for
// page ("page 7", "Seite 7").
bool ends_with_page_word(std::string_view before_text) {
  const std::string before = base::lower_case(base::trim_white_space(before_text));
  static constexpr std::string_view kPageWords[] = {"page", "p.",     "pg",     "pg.", "seite",
                                                    "s.",   "pagina", "página", "pág."};
  for (const std::string_view word : kPageWords) {
    if (before == word || (before.ends_with(word) && before.size() > word.size() &&
                           base::is_white_space(static_cast<unsigned char>(before[before.size() - word.size() - 1])))) {
      return true;
    }
  }
  return false;
}

// How surely the `run`-th digit run of `text` numbers the page.
std::size_t page_weight(std::string_view text, std::size_t run) {
  std::size_t start = 0;
  for (std::size_t i = 0, found = 0; i < text.size(); ++i) {
    if (!is_digit(text[i]) || (i > 0 && is_digit(text[i - 1]))) continue;
    if (found++ == run) {
      start = i;
      break;
    }
  }
  if (ends_with_page_word(text.substr(0, start))) return 3;
  return base::trim_white_space(text).size() == digit_runs(text).front().size() ? 2 : 1;
}

// The block beside block `b` on its row, on its left or right, less than
// three of its ems away; none when there is none.
std::optional<std::size_t> neighbour(const pdf::ConvPage& page, std::size_t b, bool right) {
  const ipc::Block& self = page.blocks[b];
  const float size = std::max(1.0f, self.size);
  std::optional<std::size_t> best;
  float best_gap = 3 * size;
  for (std::size_t k = 0; k < page.blocks.size(); ++k) {
    const ipc::Block& other = page.blocks[k];
    if (k == b || !(std::fabs(other.y + other.h / 2 - (self.y + self.h / 2)) < 0.35f * size)) continue;
    const float gap = right ? other.x - (self.x + self.w) : self.x - (other.x + other.w);
    if (gap >= -1 && gap < best_gap) {
      best_gap = gap;
      best = k;
    }
  }
  return best;
}

constexpr std::size_t kMaxPageDigits = 9;

std::optional<std::int64_t> number_of(std::string_view digits) {
  if (digits.empty() || digits.size() > kMaxPageDigits) return std::nullopt;
  std::int64_t number = 0;
  for (const char c : digits) number = number * 10 + (c - '0');
  return number;
}

// Whether the repeated line is a number alone that marks the text set just
// after it, a text that differs from page to page: a page's last footnote
// at the same height on each page ("2 Source: ...", "3 Revised ...") is no
// running line, whatever its numbers follow.
bool mark_of_changing_text(const std::vector<pdf::ConvPage>& pages, const std::vector<Occurrence>& group) {
  std::optional<std::string> seen;
  bool changes = false;
  for (const Occurrence& o : group) {
    const ipc::Block& block = pages[o.page].blocks[o.block];
    const std::string_view text = base::trim_white_space(block.text);
    if (text.empty() || !std::all_of(text.begin(), text.end(), is_digit)) return false;
    const auto next = neighbour(pages[o.page], o.block, true);
    if (!next) return false;
    const std::string key = line_key(pages[o.page].blocks[*next].text);
    changes = changes || (seen && *seen != key);
    seen = key;
  }
  return changes;
}

// The fields of a line repeated at `group`, or none when a number on it
// changes without following the page numbering: an amount carried from page
// to page is body text, not a page number.
std::optional<Candidate> candidate_of(const std::vector<pdf::ConvPage>& pages, std::vector<Occurrence> group) {
  Candidate candidate;
  // Numbers in the order they are read, which differs from the drawn one
  // on a right-to-left line.
  std::vector<std::string> texts;
  texts.reserve(group.size());
  for (const Occurrence& o : group) texts.push_back(reading_text(pages[o.page].blocks[o.block]));
  const auto rep_runs = digit_runs(texts.front());
  std::vector<std::vector<std::string_view>> runs;
  runs.reserve(group.size());
  for (const std::string& text : texts) runs.push_back(digit_runs(text));
  for (std::size_t i = 0; i < rep_runs.size(); ++i) {
    bool changes = false;
    for (std::size_t k = 0; k < runs.size(); ++k) changes = changes || i >= runs[k].size() || runs[k][i] != rep_runs[i];
    if (!changes) {
      const auto number = number_of(rep_runs[i]);
      if (number && *number == static_cast<std::int64_t>(pages.size())) candidate.fields.push_back({i, false});
      continue;
    }
    std::optional<std::int64_t> offset;
    for (std::size_t k = 0; k < runs.size(); ++k) {
      const auto number = i < runs[k].size() ? number_of(runs[k][i]) : std::nullopt;
      if (!number) return std::nullopt;
      const std::int64_t o = *number - static_cast<std::int64_t>(group[k].page);
      if (offset && *offset != o) return std::nullopt;
      offset = o;
    }
    // Word numbers pages from zero at the lowest.
    if (*offset < 0 || (candidate.offset && *candidate.offset != *offset)) return std::nullopt;
    if (!candidate.offset) {
      candidate.weight = page_weight(texts.front(), i);
      // A number alone, its page word in the block before it.
      const Occurrence first = group.front();
      const auto left = neighbour(pages[first.page], first.block, false);
      if (candidate.weight == 2 && left && ends_with_page_word(reading_text(pages[first.page].blocks[*left]))) {
        candidate.weight = 3;
      }
    }
    candidate.offset = offset;
    candidate.fields.push_back({i, true});
  }
  if (mark_of_changing_text(pages, group)) return std::nullopt;
  candidate.occurrences = std::move(group);
  return candidate;
}

// Whether block `b` of `page` is a heading of a table that goes on under it:
// its row holds more than one block, and the row just under it, less than
// a line's height below, holds blocks under at least two of them. A table's
// heading repeated at the top of each page stays over its table.
bool heads_table(const pdf::ConvPage& page, std::size_t b) {
  const ipc::Block& head = page.blocks[b];
  const float tolerance = 0.35f * std::max(1.0f, head.size);
  std::vector<const ipc::Block*> row;
  for (const ipc::Block& other : page.blocks) {
    if (std::fabs(other.y - head.y) < tolerance) row.push_back(&other);
  }
  if (row.size() < 2) return false;
  float bottom = head.y + head.h;
  for (const ipc::Block* r : row) bottom = std::max(bottom, r->y + r->h);
  std::optional<float> next;
  for (const ipc::Block& other : page.blocks) {
    if (other.y >= bottom && (!next || other.y < *next)) next = other.y;
  }
  if (!next || !(*next - bottom <= 0.8f * head.h)) return false;
  std::size_t under = 0;
  for (const ipc::Block* r : row) {
    const bool covered = std::any_of(page.blocks.begin(), page.blocks.end(), [&](const ipc::Block& o) {
      return std::fabs(o.y - *next) < tolerance && o.x < r->x + r->w && o.x + o.w > r->x;
    });
    under += covered ? 1U : 0U;
  }
  return under >= 2;
}

std::vector<Candidate> find_candidates(const std::vector<pdf::ConvPage>& pages, bool header, std::size_t threshold) {
  // Ordered by first occurrence, so equal lines keep a stable order.
  std::map<std::pair<std::string, std::int32_t>, std::size_t> index;
  std::vector<std::vector<Occurrence>> groups;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const auto& page = pages[p];
    // The page's first and last lines: a typesetter's wide margins may set
    // its page number further in than the band.
    float first = std::numeric_limits<float>::infinity(), last = -std::numeric_limits<float>::infinity();
    for (const ipc::Block& block : page.blocks) {
      if (base::trim_white_space(block.text).empty()) continue;
      first = std::min(first, block.y);
      last = std::max(last, block.y);
    }
    for (std::size_t b = 0; b < page.blocks.size(); ++b) {
      const ipc::Block& block = page.blocks[b];
      const float row = 0.35f * std::max(1.0f, block.size);
      const bool in_band = header ? block.y + block.h < kBandShare * page.height ||
                                        (block.y <= first + row && block.y + block.h < kOuterLineShare * page.height)
                                  : block.y > (1 - kBandShare) * page.height ||
                                        (block.y >= last - row && block.y > (1 - kOuterLineShare) * page.height);
      if (!in_band || base::trim_white_space(block.text).empty() || (header && heads_table(page, b))) continue;
      const float from_edge = header ? block.y : page.height - block.y;
      auto key = std::make_pair(line_key(block.text), nearest_i32(static_cast<double>(from_edge / 3)));
      auto [it, fresh] = index.try_emplace(std::move(key), groups.size());
      if (fresh) groups.emplace_back();
      groups[it->second].push_back({p, b});
    }
  }
  std::vector<Candidate> candidates;
  for (auto& group : groups) {
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < group.size(); ++i) {
      if (i == 0 || group[i].page != group[i - 1].page) ++distinct;
    }
    if (distinct < threshold) continue;
    if (auto candidate = candidate_of(pages, std::move(group))) candidates.push_back(std::move(*candidate));
  }
  return candidates;
}

// The document's one page numbering: the offset that the repeated lines
// with a page number most surely share (the first found on a tie).
std::optional<std::int64_t> common_offset(const std::vector<Candidate>& header, const std::vector<Candidate>& footer) {
  std::vector<std::pair<std::int64_t, std::size_t>> counts;
  for (const auto* list : {&header, &footer}) {
    for (const Candidate& c : *list) {
      if (!c.offset) continue;
      auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& e) { return e.first == *c.offset; });
      if (it == counts.end()) {
        counts.emplace_back(*c.offset, c.weight);
      } else {
        it->second += c.weight;
      }
    }
  }
  if (counts.empty()) return std::nullopt;
  return std::max_element(counts.begin(), counts.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; })
      ->first;
}

std::optional<RepeatedBand> make_band(const std::vector<pdf::ConvPage>& pages, bool header,
                                      const std::vector<Candidate>& candidates, std::optional<std::int64_t> offset,
                                      std::vector<std::vector<bool>>& removed) {
  std::vector<RepeatedLine> lines;
  std::vector<float> distances;
  for (const Candidate& candidate : candidates) {
    if (candidate.offset && candidate.offset != offset) continue;
    for (const Occurrence& o : candidate.occurrences) removed[o.page][o.block] = true;
    const Occurrence first = candidate.occurrences.front();
    const ipc::Block& rep = pages[first.page].blocks[first.block];
    lines.push_back({rep.y, block_runs(rep), candidate.fields, rep.x, rep.w});
    distances.push_back(header ? rep.y : pages[first.page].height - (rep.y + rep.h));
  }
  if (lines.empty()) return std::nullopt;
  RepeatedBand band;
  band.distance = *std::min_element(distances.begin(), distances.end(), total_less);
  band.distance = std::clamp(band.distance, 10.0f, 120.0f);
  sort_by_keys(
      lines, [](const RepeatedLine& l) { return l.y; }, [](const RepeatedLine& l) { return l.x; });
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == 0 || !(std::fabs(lines[i].y - lines[i - 1].y) < kRowTolerance)) band.rows.emplace_back();
    band.rows.back().push_back(std::move(lines[i]));
  }
  for (auto& row : band.rows) sort_by_key(row, [](const RepeatedLine& l) { return l.x; });
  return band;
}

}  // namespace

std::string line_key(std::string_view text) {
  std::string key;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = base::next_utf8(text, pos);
    if (base::is_white_space(c)) continue;
    if (c >= U'0' && c <= U'9') {
      if (key.empty() || key.back() != '#') key.push_back('#');
      continue;
    }
    key.append(text.substr(start, pos - start));
  }
  return key;
}

RepeatedBands find_repeated_bands(const std::vector<pdf::ConvPage>& pages) {
  RepeatedBands bands;
  for (const auto& page : pages) bands.removed.emplace_back(page.blocks.size(), false);
  const std::size_t n = pages.size();
  if (n <= 1) return bands;
  const std::size_t threshold =
      std::max<std::size_t>(2, static_cast<std::size_t>(std::ceil(0.6 * static_cast<double>(n))));
  const auto header = find_candidates(pages, true, threshold);
  const auto footer = find_candidates(pages, false, threshold);
  const auto offset = common_offset(header, footer);
  bands.header = make_band(pages, true, header, offset, bands.removed);
  bands.footer = make_band(pages, false, footer, offset, bands.removed);
  if (offset) bands.first_page_number = *offset;
  return bands;
}

std::string docx_footer(std::string_view root, const std::vector<std::vector<RepeatedLine>>& rows, float left,
                        float width) {
  std::string out(kXmlDeclaration);
  out += "<w:" + std::string(root) + " xmlns:w=\"" + std::string(kNsWord) + "\" xmlns:r=\"" +
         std::string(kNsRelationships) + "\">";
  for (const auto& row : rows) {
    std::string stops, runs;
    for (const RepeatedLine& line : row) {
      const float d = line.x - left;
      std::optional<std::pair<std::string_view, float>> tab;
      if (std::fabs(line.x + line.w / 2 - left - width / 2) < 0.06f * width) {
        tab = {{"center", width / 2}};
      } else if (line.x + line.w - left > width - 0.06f * width) {
        tab = {{"right", width}};
      } else if (d > 6) {
        tab = {{"left", d}};
      }
      if (tab) {
        stops +=
            "<w:tab w:val=\"" + std::string(tab->first) + "\" w:pos=\"" + std::to_string(twips(tab->second)) + "\"/>";
        runs += "<w:r><w:tab/></w:r>";
      }
      std::size_t digit_run = 0;
      for (const ipc::Span& run : line.runs) {
        ipc::Span pending = run;
        pending.text.clear();
        const auto flush = [&] {
          if (!pending.text.empty()) runs += docx_run(pending);
          pending.text.clear();
        };
        const std::string& text = run.text;
        for (std::size_t i = 0; i < text.size();) {
          if (!is_digit(text[i])) {
            const std::size_t start = i;
            while (i < text.size() && !is_digit(text[i])) ++i;
            pending.text += text.substr(start, i - start);
            continue;
          }
          const std::size_t start = i;
          while (i < text.size() && is_digit(text[i])) ++i;
          const std::string digits = text.substr(start, i - start);
          const auto field = std::find_if(line.fields.begin(), line.fields.end(),
                                          [&](const LineField& f) { return f.run_index == digit_run; });
          ++digit_run;
          if (field == line.fields.end()) {
            pending.text += digits;
            continue;
          }
          flush();
          ipc::Span number = run;
          number.text = digits;
          runs += std::string("<w:fldSimple w:instr=\" ") + (field->page ? "PAGE" : "NUMPAGES") + " \">" +
                  docx_run(number) + "</w:fldSimple>";
        }
        flush();
      }
    }
    append_all(out, {"<w:p><w:pPr><w:tabs>", stops, "</w:tabs><w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr>", runs,
                     "</w:p>"});
  }
  out += "</w:" + std::string(root) + ">";
  return out;
}

}  // namespace kavro::convert::frompdf
