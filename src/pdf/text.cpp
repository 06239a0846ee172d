#include "pdf/text.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "base/bidi.h"
#include "pdf/accents.h"
#include "pdf/document.h"
#include "pdf/geometry.h"
#include "pdf/limits.h"
#include "pdf/pdfium.h"
#include "pdf/unicode.h"

namespace kavro::pdf {
namespace {

// Cuts UTF-8 text to at most `limit` bytes without splitting a character.
void cut_utf8(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

bool is_control(unsigned int u) { return u < 0x20 || (u >= 0x7F && u <= 0x9F); }

}  // namespace

Result<std::string> page_text(const PdfiumDocument& doc, std::uint16_t index) {
  if (index >= page_count(doc)) {
    return fail(EngineError::internal("PDFium : page " + std::to_string(index) + " introuvable"));
  }
  // The page as drawn, when it is: a heavy page is not built twice.
  auto page = doc.kept_page(index);
  if (!page) {
    if (page.error().code == ErrorCode::too_large) return fail(page.error());
    return fail(EngineError::internal("PDFium : chargement de la page impossible"));
  }
  auto api = pdfium();
  TextPageHandle text(api->FPDFText_LoadPage(*page));
  if (!text) return fail(EngineError::internal("PDFium : lecture du texte de la page impossible"));

  // The visible box in page space: PDFium's displayed width and height are
  // turned with the page and do not start at the box origin, so a rectangle
  // built from them would miss text on turned or shifted pages.
  const PageBox box = page_box(*page);
  const double left = box.x0, bottom = box.y0, right = box.x1, top = box.y1;
  const int count = api->FPDFText_GetBoundedText(text.get(), left, top, right, bottom, nullptr, 0);
  if (count <= 0) return std::string();
  std::vector<unsigned short> units(static_cast<std::size_t>(count));
  const int written =
      api->FPDFText_GetBoundedText(text.get(), left, top, right, bottom, units.data(), static_cast<int>(units.size()));
  units.resize(written <= 0 ? 0 : std::min(static_cast<std::size_t>(written), units.size()));
  AccentJoins(api, text.get()).join_in(units);
  text.reset();

  std::string utf8 = utf16_to_utf8_lossy(units.data(), units.size());
  strip_trailing_nuls(utf8);
  cut_utf8(utf8, kMaxPageTextBytes);
  return utf8;
}

namespace {

// Accents drawn apart are joined for a reader; the checks of what a save
// removed look at every glyph as drawn.
enum class Accents : std::uint8_t { joined, apart };

// A character PDFium gives for a glyph it cannot name.
bool is_unnamed(unsigned int u) { return is_control(u) || u == 0xFFFD || u == 0xFFFE || u == 0xFFFF; }

// Where a character lies in the page's own space, along its line (PDFium's
// lines, counted by the breaks it reads), and whether a text object draws it:
// PDFium makes up the spaces between words, some of them at no place.
struct Placed {
  float left = 0, bottom = 0, right = 0, top = 0;
  std::uint32_t line = 0;
  bool drawn = false;
};

// With `sources`, the glyphs PDFium cannot name are kept with an empty text,
// and where each character comes from is added there. With `placed`, where
// each character lies.
Result<std::vector<ipc::Ch>> chars_of(FPDF_PAGE page, const PageBox& box, std::uint64_t cap, Accents accents,
                                      std::vector<CharSource>* sources = nullptr,
                                      std::vector<Placed>* placed = nullptr) {
  auto api = pdfium();
  TextPageHandle text(api->FPDFText_LoadPage(page));
  if (!text) return fail(EngineError::internal("PDFium : lecture du texte de la page impossible"));

  std::optional<AccentJoins> joins;
  if (accents == Accents::joined) joins.emplace(api, text.get());
  std::vector<ipc::Ch> chars;
  std::uint32_t line = 0;
  const int count = api->FPDFText_CountChars(text.get());
  for (int next = 0; next < count;) {
    const int i = next++;
    if (joins && joins->joined(i)) continue;
    unsigned int u = api->FPDFText_GetUnicode(text.get(), i);
    if (joins) u = joins->read_as(i, u);
    // A character beyond U+FFFF comes as two halves of a surrogate pair: one
    // character. A half without its partner (a glyph a font maps to one)
    // still stands in the text, as its page text reads it.
    if (u >= 0xD800 && u <= 0xDBFF && next < count) {
      const unsigned int low = api->FPDFText_GetUnicode(text.get(), next);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        ++next;
      }
    }
    if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) u = base::kReplacementCharacter;
    const bool generated = api->FPDFText_IsGenerated(text.get(), i) != 0;
    if (generated && (u == '\r' || u == '\n')) ++line;
    FsRectF loose{};
    if (!api->FPDFText_GetLooseCharBox(text.get(), i, &loose)) continue;
    if (u == kLineEndHyphen && !generated) u = kSoftHyphen;
    const bool unnamed = sources != nullptr && is_unnamed(u) && !generated;
    if (is_control(u) && !unnamed) continue;
    if (!std::isfinite(loose.left) || !std::isfinite(loose.right) || !std::isfinite(loose.top) ||
        !std::isfinite(loose.bottom)) {
      continue;
    }
    const float cx0 = std::fmin(loose.left, loose.right), cx1 = std::fmax(loose.left, loose.right);
    const float cy0 = std::fmin(loose.top, loose.bottom), cy1 = std::fmax(loose.top, loose.bottom);
    const TopLeftRect shown = map_to_top_left(cx0, cy0, cx1, cy1, box);
    ipc::Ch ch;
    ch.x = shown.x, ch.y = shown.y, ch.w = shown.w, ch.h = shown.h;
    ch.w = std::fabs(ch.w);
    ch.h = std::fabs(ch.h);
    if (!std::isfinite(ch.x) || !std::isfinite(ch.y) || !std::isfinite(ch.w) || !std::isfinite(ch.h)) continue;
    if (!unnamed) append_utf8(ch.c, static_cast<char32_t>(u));
    chars.push_back(std::move(ch));
    FPDF_PAGEOBJECT object = api->FPDFText_GetTextObject(text.get(), i);
    if (sources != nullptr) sources->push_back({object, unnamed ? u : 0});
    if (placed != nullptr) placed->push_back({cx0, cy0, cx1, cy1, line, object != nullptr && !generated});
    if (chars.size() >= cap) break;
  }
  return chars;
}

// A gap between two glyphs of a line wider than this share of their height
// parts two words.
constexpr float kWordGap = 0.15f;

// One character of a line in reading order: the character read (`from`, its
// index among those PDFium gives), or a space set between two words that
// PDFium gave none to (`from` npos, `space` its box).
struct ReadingChar {
  std::size_t from = 0;
  char32_t code = 0;  // mirrored where its stretch was turned
  ipc::Ch space;
};

// The characters of a page in reading order. PDFium's order of a line that
// holds right-to-left letters follows how its producer wrote it (drawn from
// the left, or as read, its Latin words turned): such a line is put in the
// order its glyphs stand from the left, the spaces PDFium made up for it
// set again by the gaps between them, and read by the bidirectional
// algorithm. Other lines stay as PDFium reads them.
std::vector<ReadingChar> reading_order(const std::vector<ipc::Ch>& chars, const std::vector<Placed>& placed,
                                       const PageBox& box) {
  std::vector<ReadingChar> out;
  out.reserve(chars.size());
  const auto code_of = [&](std::size_t i) {
    const std::u32string c = decode_utf8_lossy(chars[i].c);
    return c.empty() ? base::kReplacementCharacter : c.front();
  };
  for (std::size_t begin = 0; begin < chars.size();) {
    std::size_t end = begin;
    while (end < chars.size() && placed[end].line == placed[begin].line) ++end;
    std::u32string codes;
    for (std::size_t i = begin; i < end; ++i) codes.push_back(code_of(i));
    if (!base::has_right_to_left(codes)) {
      for (std::size_t i = begin; i < end; ++i) out.push_back({i, codes[i - begin], {}});
      begin = end;
      continue;
    }
    // Glyphs with the marks drawn after them, as they stand from the left.
    std::vector<std::vector<std::size_t>> clusters;
    for (std::size_t i = begin; i < end; ++i) {
      const char32_t c = codes[i - begin];
      if (!placed[i].drawn && is_white_space(c)) continue;
      if (base::is_mark(c) && !clusters.empty()) {
        clusters.back().push_back(i);
      } else {
        clusters.push_back({i});
      }
    }
    const auto middle = [&](const std::vector<std::size_t>& cluster) {
      const Placed& p = placed[cluster.front()];
      return (p.left + p.right) / 2;
    };
    std::stable_sort(clusters.begin(), clusters.end(),
                     [&](const auto& a, const auto& b) { return middle(a) < middle(b); });
    std::vector<ReadingChar> drawn;
    std::u32string drawn_codes;
    const auto add = [&](ReadingChar c) {
      if (is_white_space(c.code) && (drawn_codes.empty() || is_white_space(drawn_codes.back()))) return;
      drawn_codes.push_back(c.code);
      drawn.push_back(std::move(c));
    };
    for (std::size_t k = 0; k < clusters.size(); ++k) {
      if (k > 0) {
        const Placed& before = placed[clusters[k - 1].front()];
        const Placed& after = placed[clusters[k].front()];
        const float high = std::max(before.top - before.bottom, after.top - after.bottom);
        if (after.left - before.right > kWordGap * high) {
          const TopLeftRect gap = map_to_top_left(before.right, std::min(before.bottom, after.bottom), after.left,
                                                  std::max(before.top, after.top), box);
          add({std::string::npos, U' ', {" ", gap.x, gap.y, std::fabs(gap.w), std::fabs(gap.h)}});
        }
      }
      for (const std::size_t i : clusters[k]) add({i, codes[i - begin], {}});
    }
    for (const base::ReadChar& read : base::reading_order(drawn_codes, base::reads_right_to_left(drawn_codes))) {
      ReadingChar c = drawn[read.drawn];
      c.code = read.code;
      out.push_back(std::move(c));
    }
    begin = end;
  }
  return out;
}

// `chars` in reading order, each where PDFium read it: those of a turned
// stretch mirrored, the spaces between words set. With `sources`, theirs
// follow them (none for a space set).
std::vector<ipc::Ch> in_reading_order(const std::vector<ipc::Ch>& chars, const std::vector<Placed>& placed,
                                      const PageBox& box, std::vector<CharSource>* sources = nullptr) {
  const std::vector<CharSource> drawn = sources != nullptr ? std::move(*sources) : std::vector<CharSource>();
  if (sources != nullptr) sources->clear();
  std::vector<ipc::Ch> out;
  out.reserve(chars.size());
  for (ReadingChar& read : reading_order(chars, placed, box)) {
    if (read.from == std::string::npos) {
      out.push_back(std::move(read.space));
      if (sources != nullptr) sources->emplace_back();
      continue;
    }
    ipc::Ch ch = chars[read.from];
    if (!ch.c.empty()) {
      ch.c.clear();
      append_utf8(ch.c, read.code);
    }
    out.push_back(std::move(ch));
    if (sources != nullptr) sources->push_back(drawn[read.from]);
  }
  return out;
}

}  // namespace

Result<std::string> reading_text(const PdfiumDocument& doc, std::uint16_t index) {
  auto page = doc.kept_page(index);
  if (!page) return fail(page.error());
  const PageBox box = page_box(*page);
  std::vector<Placed> placed;
  auto chars = chars_of(*page, box, kMaxPageTextBytes, Accents::joined, nullptr, &placed);
  if (!chars) return fail(chars.error());
  std::string text;
  std::optional<std::uint32_t> line;
  for (const ReadingChar& read : reading_order(*chars, placed, box)) {
    if (read.from != std::string::npos) {
      if (line && placed[read.from].line != *line) text += "\r\n";
      line = placed[read.from].line;
    }
    append_utf8(text, read.code);
  }
  cut_utf8(text, kMaxPageTextBytes);
  return text;
}

Result<std::vector<ipc::Ch>> read_page_chars(const PdfiumDocument& doc, std::uint16_t index, std::uint64_t cap) {
  auto page = doc.kept_page(index);
  if (!page) return fail(page.error());
  const PageBox box = page_box(*page);
  std::vector<Placed> placed;
  auto chars = chars_of(*page, box, cap, Accents::joined, nullptr, &placed);
  if (!chars) return fail(chars.error());
  return in_reading_order(*chars, placed, box);
}

Result<std::vector<ipc::Ch>> page_chars(FPDF_PAGE page, std::uint64_t cap) {
  return page_chars(page, page_box(page), cap);
}

Result<std::vector<ipc::Ch>> page_chars(FPDF_PAGE page, const PageBox& box, std::uint64_t cap) {
  return chars_of(page, box, cap, Accents::apart);
}

Result<std::vector<ipc::Ch>> page_chars(FPDF_PAGE page, const PageBox& box, std::uint64_t cap,
                                        std::vector<CharSource>& sources) {
  sources.clear();
  std::vector<Placed> placed;
  auto chars = chars_of(page, box, cap, Accents::apart, &sources, &placed);
  if (!chars) return fail(chars.error());
  return in_reading_order(*chars, placed, box, &sources);
}

}  // namespace kavro::pdf
