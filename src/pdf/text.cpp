#include "pdf/text.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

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
  auto api = pdfium();
  if (index >= api->FPDF_GetPageCount(doc.handle())) {
    return fail(EngineError::internal("PDFium : page " + std::to_string(index) + " introuvable"));
  }
  if (auto loads = doc.loadable(index); !loads) return fail(loads.error());
  PageHandle page(api->FPDF_LoadPage(doc.handle(), index));
  if (!page) return fail(EngineError::internal("PDFium : chargement de la page impossible"));
  TextPageHandle text(api->FPDFText_LoadPage(page.get()));
  if (!text) return fail(EngineError::internal("PDFium : lecture du texte de la page impossible"));

  // The visible box in page space: PDFium's displayed width and height are
  // turned with the page and do not start at the box origin, so a rectangle
  // built from them would miss text on turned or shifted pages.
  const PageBox box = page_box(page.get());
  const double left = box.x0, bottom = box.y0, right = box.x1, top = box.y1;
  const int count = api->FPDFText_GetBoundedText(text.get(), left, top, right, bottom, nullptr, 0);
  if (count <= 0) return std::string();
  std::vector<unsigned short> units(static_cast<std::size_t>(count));
  const int written =
      api->FPDFText_GetBoundedText(text.get(), left, top, right, bottom, units.data(), static_cast<int>(units.size()));
  units.resize(written <= 0 ? 0 : std::min(static_cast<std::size_t>(written), units.size()));
  AccentJoins(api, text.get()).join_in(units);
  text.reset();
  page.reset();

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

// With `sources`, the glyphs PDFium cannot name are kept with an empty text,
// and where each character comes from is added there.
Result<std::vector<ipc::Ch>> chars_of(FPDF_PAGE page, const PageBox& box, std::uint64_t cap, Accents accents,
                                      std::vector<CharSource>* sources = nullptr) {
  auto api = pdfium();
  TextPageHandle text(api->FPDFText_LoadPage(page));
  if (!text) return fail(EngineError::internal("PDFium : lecture du texte de la page impossible"));

  std::optional<AccentJoins> joins;
  if (accents == Accents::joined) joins.emplace(api, text.get());
  std::vector<ipc::Ch> chars;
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
    FsRectF loose{};
    if (!api->FPDFText_GetLooseCharBox(text.get(), i, &loose)) continue;
    if (u == kLineEndHyphen && api->FPDFText_IsGenerated(text.get(), i) == 0) u = kSoftHyphen;
    const bool unnamed = sources != nullptr && is_unnamed(u) && api->FPDFText_IsGenerated(text.get(), i) == 0;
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
    if (sources != nullptr) sources->push_back({api->FPDFText_GetTextObject(text.get(), i), unnamed ? u : 0});
    if (chars.size() >= cap) break;
  }
  return chars;
}

}  // namespace

Result<std::vector<ipc::Ch>> read_page_chars(const PdfiumDocument& doc, std::uint16_t index, std::uint64_t cap) {
  auto page = load_page(doc, index);
  if (!page) return fail(page.error());
  return chars_of(page->get(), page_box(page->get()), cap, Accents::joined);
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
  return chars_of(page, box, cap, Accents::apart, &sources);
}

}  // namespace kavro::pdf
