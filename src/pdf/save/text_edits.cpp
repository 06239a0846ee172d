#include "pdf/save/text_edits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "base/io.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "fonts/font_dirs.h"
#include "pdf/document.h"
#include "pdf/limits.h"
#include "pdf/pdfium.h"
#include "pdf/save/pdfium_edit.h"
#include "pdf/save/text_fit.h"
#include "pdf/unicode.h"
#include "pdf/write.h"

namespace kavro::pdf {
namespace {

constexpr int kTrueTypeFont = 2;
// What an emptied text object holds.
constexpr std::string_view kBlank = " ";

std::vector<unsigned short> to_utf16(std::string_view utf8) {
  std::vector<unsigned short> units;
  for (const char32_t c : base::decode_utf8_lossy(utf8)) {
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      units.push_back(static_cast<unsigned short>(0xD800 + (v >> 10)));
      units.push_back(static_cast<unsigned short>(0xDC00 + (v & 0x3FF)));
    } else {
      units.push_back(static_cast<unsigned short>(c));
    }
  }
  units.push_back(0);
  return units;
}

bool set_text(FPDF_PAGEOBJECT object, std::string_view utf8) {
  const auto units = to_utf16(utf8);
  return pdfium()->FPDFText_SetText(object, units.data()) != 0;
}

bool has_subset_tag(std::string_view name) {
  if (name.size() < 8 || name[6] != '+') return false;
  return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return text.find(p) != text.npos; });
}

// The few facts of a line's first object that decide how it is retyped.
struct LineFacts {
  std::string old_text;
  float size = 0;
  // Where and which way the text runs: its matrix in page space.
  FsMatrix matrix{1, 0, 0, 1, 0, 0};
  std::optional<std::array<unsigned, 4>> fill;
  // How far the object reaches along its text's direction.
  float length = 0;
  bool embedded = true;
  std::string base_font;
};

std::string base_font_name(FPDF_FONT font) {
  if (font == nullptr) return {};
  auto api = pdfium();
  const std::size_t length = api->FPDFFont_GetBaseFontName(font, nullptr, 0);
  if (length == 0) return {};
  std::string name(length, '\0');
  if (api->FPDFFont_GetBaseFontName(font, name.data(), length) != length) return {};
  while (!name.empty() && name.back() == '\0') name.pop_back();
  return name;
}

std::string object_text(FPDF_PAGEOBJECT object, FPDF_TEXTPAGE text_page) {
  auto api = pdfium();
  const unsigned long bytes = api->FPDFTextObj_GetText(object, text_page, nullptr, 0);
  if (bytes < 2) return {};
  std::vector<unsigned short> units(bytes / 2);
  if (api->FPDFTextObj_GetText(object, text_page, units.data(), bytes) != bytes) return {};
  std::string utf8 = utf16_to_utf8_lossy(units.data(), units.size());
  strip_trailing_nuls(utf8);
  return utf8;
}

// The unit vector along which the matrix's text runs; (1, 0) for a matrix
// that flattens it.
std::pair<float, float> text_direction(const FsMatrix& m) {
  const float length = std::hypot(m.a, m.b);
  if (!(length > 0) || !std::isfinite(length)) return {1, 0};
  return {m.a / length, m.b / length};
}

// Where the object's corners start and end along `direction`, measured from
// the page's origin.
std::optional<std::pair<float, float>> object_span(FPDF_PAGEOBJECT object, std::pair<float, float> direction) {
  FsQuadPointsF q{};
  if (!pdfium()->FPDFPageObj_GetRotatedBounds(object, &q)) return std::nullopt;
  const auto [ux, uy] = direction;
  const float along[4] = {q.x1 * ux + q.y1 * uy, q.x2 * ux + q.y2 * uy, q.x3 * ux + q.y3 * uy, q.x4 * ux + q.y4 * uy};
  return std::pair{std::min({along[0], along[1], along[2], along[3]}),
                   std::max({along[0], along[1], along[2], along[3]})};
}

// The distance from (x, y) along `direction` to the edge of the page's box.
float room_to_edge(FPDF_PAGE page, float x, float y, std::pair<float, float> direction) {
  const PageBox box = page_box(page);
  const auto [ux, uy] = direction;
  float room = std::numeric_limits<float>::infinity();
  if (ux > 1e-6f) room = std::min(room, (box.x1 - x) / ux);
  if (ux < -1e-6f) room = std::min(room, (box.x0 - x) / ux);
  if (uy > 1e-6f) room = std::min(room, (box.y1 - y) / uy);
  if (uy < -1e-6f) room = std::min(room, (box.y0 - y) / uy);
  return std::isfinite(room) ? room : 0;
}

Result<LineFacts> read_facts(FPDF_PAGE page, FPDF_PAGEOBJECT object) {
  LineFacts facts;
  auto api = pdfium();
  {
    TextPageHandle text_page(api->FPDFText_LoadPage(page));
    if (text_page) facts.old_text = object_text(object, text_page.get());
  }
  if (!api->FPDFTextObj_GetFontSize(object, &facts.size)) facts.size = 0;
  (void)api->FPDFPageObj_GetMatrix(object, &facts.matrix);
  std::array<unsigned, 4> rgba{};
  if (api->FPDFPageObj_GetFillColor(object, &rgba[0], &rgba[1], &rgba[2], &rgba[3]) &&
      std::all_of(rgba.begin(), rgba.end(), [](unsigned v) { return v <= 255; })) {
    facts.fill = rgba;
  }
  const auto span = object_span(object, text_direction(facts.matrix));
  if (!span) return fail(pdfium_failure("cadre d'un texte illisible"));
  facts.length = span->second - span->first;
  FPDF_FONT font = api->FPDFTextObj_GetFont(object);
  facts.embedded = font == nullptr || api->FPDFFont_GetIsEmbedded(font) != 0;
  facts.base_font = base_font_name(font);
  return facts;
}

// Whether the first object's own font can show the new text: it already
// shows every character, or it is a whole standard font asked for ASCII.
bool keeps_font(const LineFacts& facts, std::string_view clean) {
  const std::u32string old_chars = base::decode_utf8_lossy(facts.old_text);
  const std::u32string new_chars = base::decode_utf8_lossy(clean);
  if (!old_chars.empty()) {
    const std::set<char32_t> known(old_chars.begin(), old_chars.end());
    if (std::all_of(new_chars.begin(), new_chars.end(), [&](char32_t c) { return c == U' ' || known.contains(c); })) {
      return true;
    }
  } else if (std::all_of(new_chars.begin(), new_chars.end(), [](char32_t c) { return c == U' '; })) {
    return true;
  }
  if (facts.embedded) return false;
  const bool ascii =
      std::all_of(clean.begin(), clean.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
  return !has_subset_tag(facts.base_font) && ascii;
}

FPDF_FONT load_substitute(PdfiumDocument& doc, const std::string& file_name) {
  const auto load = [&](const std::string& name) -> FPDF_FONT {
    const auto bytes = load_font_by_name(name);
    if (!bytes) return nullptr;
    return pdfium()->FPDFText_LoadFont(doc.handle(), reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                       static_cast<std::uint32_t>(bytes->size()), kTrueTypeFont, 1);
  };
  FPDF_FONT font = load(file_name);
  if (font == nullptr) font = load("DejaVuSans.ttf");
  if (font == nullptr) font = pdfium()->FPDFText_LoadStandardFont(doc.handle(), "Helvetica");
  if (font != nullptr) doc.adopt_font(font);
  return font;
}

FPDF_PAGEOBJECT text_object_at(FPDF_PAGE page, std::uint32_t id) {
  auto api = pdfium();
  if (id > static_cast<std::uint32_t>(INT32_MAX)) return nullptr;
  FPDF_PAGEOBJECT object = api->FPDFPage_GetObject(page, static_cast<int>(id));
  if (object == nullptr || api->FPDFPageObj_GetType(object) != kPageObjectText) return nullptr;
  return object;
}

using FontCache = std::map<std::string, FPDF_FONT>;

// The substitute font of every edit of the page whose first id names a text
// object, by the edit's position in the request.
Result<std::map<std::size_t, FPDF_FONT>> page_fonts(PdfiumDocument& doc, std::uint16_t index,
                                                    const std::vector<ipc::TextEdit>& texts, FontCache& cache) {
  auto page = load_page(doc, index);
  if (!page) return fail(page.error());
  std::map<std::size_t, FPDF_FONT> fonts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto& edit = texts[i];
    if (edit.page != index || edit.ids.empty()) continue;
    FPDF_PAGEOBJECT object = text_object_at(page->get(), edit.ids[0]);
    if (object == nullptr) continue;
    const std::string name = substitute_font_file(base_font_name(pdfium()->FPDFTextObj_GetFont(object)),
                                                  base::clean_text(edit.text, kMaxTextEditChars));
    auto found = cache.find(name);
    if (found == cache.end()) found = cache.emplace(name, load_substitute(doc, name)).first;
    fonts[i] = found->second;
  }
  return fonts;
}

Status apply_edit(const PdfiumDocument& doc, FPDF_PAGE page, const ipc::TextEdit& edit, FPDF_FONT substitute) {
  const std::string clean = base::clean_text(edit.text, kMaxTextEditChars);
  FPDF_PAGEOBJECT first = text_object_at(page, edit.ids[0]);
  if (first == nullptr) return fail(ErrorCode::corrupted);
  auto facts = read_facts(page, first);
  if (!facts) return fail(facts.error());
  // The line may grow up to the page's edge along its own direction, which
  // on a turned page or a vertical line is not the displayed width.
  const float limit =
      room_to_edge(page, facts->matrix.e, facts->matrix.f, text_direction(facts->matrix)) - kTextEditRightMargin;

  if (keeps_font(*facts, clean)) {
    // PDFium refuses an empty text: a line retyped to nothing is blanked
    // like the line's other objects.
    if (!set_text(first, clean.empty() ? kBlank : clean)) return fail(pdfium_failure("texte refusé"));
    fit_text_scale(facts->length, limit, first);
  } else {
    if (!set_text(first, kBlank)) return fail(pdfium_failure("texte refusé"));
    auto api = pdfium();
    // The new line takes the size, place and direction of the one it replaces.
    LoosePageObject line(substitute == nullptr ? nullptr
                                               : api->FPDFPageObj_CreateTextObj(doc.handle(), substitute, facts->size));
    if (!line) return fail(pdfium_failure("création d'un texte impossible"));
    if (!set_text(line.get(), clean)) return fail(pdfium_failure("texte refusé"));
    if (!api->FPDFPageObj_SetMatrix(line.get(), &facts->matrix)) return fail(pdfium_failure("placement impossible"));
    FPDF_PAGEOBJECT placed = line.release();
    api->FPDFPage_InsertObject(page, placed);
    if (facts->fill) {
      const auto& c = *facts->fill;
      (void)api->FPDFPageObj_SetFillColor(placed, c[0], c[1], c[2], c[3]);  // the text stays legible in black
    }
    fit_text_scale(facts->length, limit, placed);
  }
  for (std::size_t k = 1; k < edit.ids.size(); ++k) {
    if (FPDF_PAGEOBJECT rest = text_object_at(page, edit.ids[k])) (void)set_text(rest, kBlank);
  }
  return {};
}

Status edit_page(PdfiumDocument& doc, std::uint16_t index, const std::vector<ipc::TextEdit>& texts, FontCache& cache) {
  auto fonts = page_fonts(doc, index, texts, cache);
  if (!fonts) return fail(fonts.error());
  auto page = load_page(doc, index);
  if (!page) return fail(page.error());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].page != index || texts[i].ids.empty()) continue;
    const auto font = fonts->find(i);
    auto applied = apply_edit(doc, page->get(), texts[i], font == fonts->end() ? nullptr : font->second);
    if (!applied) return applied;
  }
  if (!pdfium()->FPDFPage_GenerateContent(page->get())) return fail(pdfium_failure("réécriture du contenu impossible"));
  return {};
}

}  // namespace

std::string substitute_font_file(std::string_view base_font_name, std::string_view text) {
  std::string_view bare = base_font_name;
  if (has_subset_tag(bare)) bare.remove_prefix(7);
  std::string name;
  for (const char c : base::lower_case(bare)) {
    if (c != ' ' && c != '-' && c != '_') name += c;
  }
  const bool bold = contains_any(name, {"bold", "black", "heavy", "semibold", "demi"});
  const bool italic = contains_any(name, {"italic", "oblique", "kursiv"});

  const std::u32string chars = base::decode_utf8_lossy(text);
  const bool latin =
      std::all_of(chars.begin(), chars.end(), [](char32_t c) { return c < 0x530 || (c >= 0x2000 && c <= 0x20CF); });
  std::string family;
  if (latin && contains_any(name, {"calibri", "carlito"})) {
    family = "Carlito";
  } else if (latin && contains_any(name, {"cambria", "caladea"})) {
    family = "Caladea";
  } else if (latin && contains_any(name, {"poppins"})) {
    family = "Poppins";
  } else if (contains_any(name, {"courier", "mono", "consol", "cousine", "menlo"})) {
    family = "DejaVuSansMono";
  } else if (!contains_any(name, {"sans"}) &&
             contains_any(name, {"times", "tinos", "liberationserif", "georgia", "garamond", "minion", "palatino",
                                 "serif", "roman", "cambria", "caladea"})) {
    family = "DejaVuSerif";
  } else {
    family = "DejaVuSans";
  }

  std::string style;
  if (family.starts_with("DejaVu")) {
    const bool oblique = family != "DejaVuSerif";
    if (bold) style = "Bold";
    if (italic) style += oblique ? "Oblique" : "Italic";
  } else {
    style = bold && italic ? "BoldItalic" : bold ? "Bold" : italic ? "Italic" : "Regular";
  }
  return style.empty() ? family + ".ttf" : family + "-" + style + ".ttf";
}

std::optional<std::string> load_font_by_name(std::string_view file_name) {
  if (file_name.find('/') != file_name.npos || file_name.find('\\') != file_name.npos ||
      file_name.find("..") != file_name.npos) {
    return std::nullopt;
  }
  for (const auto& dir : fonts::font_dirs()) {
    auto bytes = base::read_regular_file(dir + "/" + std::string(file_name), {true, kMaxFontFileBytes - 1});
    if (bytes) return std::move(*bytes);
    if (bytes.error() == base::FileReadError::too_large) return std::nullopt;
  }
  return std::nullopt;
}

void fit_text_scale(float available, float limit, fpdf_pageobject_t__* object) {
  auto api = pdfium();
  FsMatrix m{};
  if (!api->FPDFPageObj_GetMatrix(object, &m)) return;
  const auto span = object_span(object, text_direction(m));
  if (!span) return;
  const float need = span->second - span->first;
  if (!(need > 0)) return;
  const float room = std::max(available, limit);
  if (need <= room || !(room > 0)) return;
  const float r = room / need;
  const float s = std::max(r, 0.85f);
  const float u = r / s;
  // Scaled in the text's own space, so the origin stays where it was.
  const FsMatrix fitted{m.a * s * u, m.b * s * u, m.c * u, m.d * u, m.e, m.f};
  (void)api->FPDFPageObj_SetMatrix(object, &fitted);
}

Status apply_text_edits(const std::string& input, const std::string& output, const std::vector<ipc::TextEdit>& texts) {
  std::size_t ids = 0;
  for (const auto& edit : texts) ids += edit.ids.size();
  if (texts.size() > kMaxTextEdits || ids > kMaxTextEditIds) return fail(EngineError::too_large(kLabelEdits));

  auto doc = open_with_pdfium(input, std::nullopt);
  if (!doc) return fail(doc.error());
  std::vector<std::uint16_t> pages;
  pages.reserve(texts.size());
  for (const auto& edit : texts) pages.push_back(edit.page);
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  FontCache cache;
  for (const std::uint16_t page : pages) {
    if (auto edited = edit_page(*doc, page, texts, cache); !edited) return edited;
  }

  const std::string temporary = temp_sibling_path(output, "pdfium");
  if (auto saved = save_pdfium_copy(*doc, temporary); !saved) {
    (void)std::remove(temporary.c_str());
    return saved;
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    (void)std::remove(temporary.c_str());
    return fail(ErrorCode::io);
  }
  return {};
}

}  // namespace kavro::pdf
