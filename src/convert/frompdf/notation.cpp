#include "convert/frompdf/notation.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/unicode.h"
#include "base/utf8.h"
#include "pdf/blocks.h"
#include "pdf/compress/image_codec.h"
#include "pdf/document.h"
#include "pdf/font_style.h"
#include "pdf/pdfium.h"
#include "pdf/render.h"

namespace kavro::pdf {
namespace {

constexpr int kInvisible = 3;
// Pixels per point of a notation picture: 150 dots an inch.
constexpr float kPictureScale = 150.0f / 72.0f;
constexpr float kMargin = 2;

// A music example is several glyphs: a sign or two within a line of text
// stays in the text.
constexpr std::size_t kMinGlyphs = 3;
// More separate areas than this on one page is no page of music examples.
constexpr std::size_t kMaxAreas = 4 * kMaxPicturesPerPage;

struct Area {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float size = 0;          // the largest glyph size inside
  std::size_t glyphs = 0;  // notation glyphs inside
  bool core = false;       // holds a block mostly of notation

  bool touches(const Area& o, float slack) const {
    return x0 - slack <= o.x1 && o.x0 <= x1 + slack && y0 - slack <= o.y1 && o.y0 <= y1 + slack;
  }
  void take(const Area& o) {
    x0 = std::min(x0, o.x0);
    y0 = std::min(y0, o.y0);
    x1 = std::max(x1, o.x1);
    y1 = std::max(y1, o.y1);
    size = std::max(size, o.size);
    glyphs += o.glyphs;
    core = core || o.core;
  }
};

bool finite_box(const ipc::Block& b) {
  return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.w) && std::isfinite(b.h) && b.w >= 0 && b.h >= 0;
}

bool notation_span(const ipc::Span& span) { return notation_face(span.family); }

std::size_t visible_chars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size();) count += base::is_white_space(base::next_utf8(text, pos)) ? 0U : 1U;
  return count;
}

// A block with notation glyphs as an area; a core one when they are most
// of its characters (a line of words with a sign in it is no example of
// its own, but an instrument name set with the notes beside it belongs to
// the example).
std::optional<Area> notation_area(const ipc::Block& b) {
  std::size_t notation = 0, other = 0;
  for (const ipc::Span& span : b.spans) (notation_span(span) ? notation : other) += visible_chars(span.text);
  if (notation == 0 || !finite_box(b)) return std::nullopt;
  const float size = std::isfinite(b.size) ? std::max(b.size, 0.0f) : 0;
  return Area{b.x, b.y, b.x + b.w, b.y + b.h, size, notation, notation >= other};
}

// Words set on a line of notes as close as a line's words stand (an
// instrument's name just before its staff) belong to the example too,
// though the conversion reads them as a cell of their own.
constexpr float kBesideNotes = 1.5f;
constexpr int kBesidePasses = 3;

void take_words_beside(const std::vector<ipc::Block>& blocks, std::vector<Area>& areas) {
  for (int pass = 0; pass < kBesidePasses; ++pass) {
    bool grew = false;
    for (const ipc::Block& b : blocks) {
      if (!finite_box(b) || notation_area(b)) continue;
      const float middle = b.y + b.h / 2;
      for (Area& area : areas) {
        const float reach = kBesideNotes * std::max(b.size, area.size);
        const bool on_line = std::fabs(middle - (area.y0 + area.y1) / 2) < 0.5f * std::max(b.size, area.y1 - area.y0);
        const bool close = b.x <= area.x1 + reach && b.x + b.w >= area.x0 - reach;
        if (!on_line || !close || (b.x >= area.x0 && b.x + b.w <= area.x1)) continue;
        area.x0 = std::min(area.x0, b.x);
        area.x1 = std::max(area.x1, b.x + b.w);
        grew = true;
      }
    }
    if (!grew) break;
  }
}

// Areas that lie within about a glyph's height of each other are one
// example: a staff, its notes above and below, the systems under it. One
// sweep from the top; an area that has ended well above the next one can
// take no more.
std::vector<Area> joined(std::vector<Area> areas) {
  std::sort(areas.begin(), areas.end(), [](const Area& a, const Area& b) { return a.y0 < b.y0; });
  float largest = 0;
  for (const Area& a : areas) largest = std::max(largest, a.size);
  std::vector<Area> done, open;
  for (const Area& next : areas) {
    Area group = next;
    for (std::size_t i = 0; i < open.size();) {
      if (open[i].y1 + 0.8f * largest < next.y0) {
        done.push_back(open[i]);
      } else if (open[i].touches(group, 0.8f * std::max(open[i].size, group.size))) {
        group.take(open[i]);
      } else {
        ++i;
        continue;
      }
      open[i] = open.back();
      open.pop_back();
      i = 0;
    }
    open.push_back(group);
  }
  done.insert(done.end(), open.begin(), open.end());
  return done;
}

// The staff lines, stems, beams and ties drawn across an area belong to
// it, however far a staff runs on past its glyphs; a frame or a rule much
// taller than the area does not.
void grow_by_lines(const PdfiumCall& api, FPDF_PAGE page, const PageBox& box, std::vector<Area>& areas) {
  std::vector<Area> lines;
  const int count = api->FPDFPage_CountObjects(page);
  for (int i = 0; i < count; ++i) {
    FPDF_PAGEOBJECT object = api->FPDFPage_GetObject(page, i);
    if (object == nullptr || api->FPDFPageObj_GetType(object) != kPageObjectPath) continue;
    float l = 0, b = 0, r = 0, t = 0;
    if (!api->FPDFPageObj_GetBounds(object, &l, &b, &r, &t)) continue;
    const auto p = to_displayed(box, l, b);
    const auto q = to_displayed(box, r, t);
    const Area line{
        std::min(p[0], q[0]), std::min(p[1], q[1]), std::max(p[0], q[0]), std::max(p[1], q[1]), 0, 0, false};
    if (std::isfinite(line.x0) && std::isfinite(line.y0) && std::isfinite(line.x1) && std::isfinite(line.y1)) {
      lines.push_back(line);
    }
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (Area& area : areas) {
      const float height = area.y1 - area.y0;
      for (const Area& line : lines) {
        if (!line.touches(area, 1) || line.y1 - line.y0 > height + 24) continue;
        area.take(line);
      }
    }
  }
}

// Every text object not set in a notation face is made invisible on this
// opening of the page (never saved), so the picture holds only the notation
// and its lines: the words stay text.
void hide_words(const PdfiumCall& api, FPDF_PAGE page) {
  static constexpr unsigned short kSpace[] = {u' ', 0};
  const int count = api->FPDFPage_CountObjects(page);
  for (int i = 0; i < count; ++i) {
    FPDF_PAGEOBJECT object = api->FPDFPage_GetObject(page, i);
    if (object == nullptr || api->FPDFPageObj_GetType(object) != kPageObjectText) continue;
    if (notation_face(font_family(font_base_name(api, api->FPDFTextObj_GetFont(object))))) continue;
    if (!api->FPDFTextObj_SetTextRenderMode(object, kInvisible)) api->FPDFText_SetText(object, kSpace);
  }
}

std::optional<ConvImage> draw_area(const PdfiumDocument& doc, FPDF_PAGE page, std::uint16_t index, const Area& area,
                                   float page_width, float page_height) {
  const float w = area.x1 - area.x0, h = area.y1 - area.y0;
  if (!(w >= kMinPicturePoints) || !(h >= kMinPicturePoints)) return std::nullopt;
  const float scale = std::min(kPictureScale, std::sqrt(static_cast<float>(kMaxPicturePixels) / (w * h)));
  const auto pixels = [&](float points) { return static_cast<int>(std::lround(points * scale)); };
  const PixelWindow window{pixels(area.x0), pixels(area.y0), std::max(1, pixels(w)), std::max(1, pixels(h))};
  auto drawn = draw_page_pixels(doc, page, index, pixels(page_width), pixels(page_height), false, nullptr, &window);
  if (!drawn) return std::nullopt;
  auto jpeg = encode_picture(rgb_picture(*drawn));
  if (!jpeg) return std::nullopt;
  return ConvImage{std::move(*jpeg), area.x0, area.y0, w, h};
}

// The words inside `area`, row by row, as one block just under it.
std::optional<ipc::Block> words_under(std::vector<ipc::Block>& words, const Area& area) {
  if (words.empty()) return std::nullopt;
  std::stable_sort(words.begin(), words.end(), [](const ipc::Block& a, const ipc::Block& b) { return a.y < b.y; });
  std::vector<std::vector<ipc::Block*>> rows;
  for (ipc::Block& word : words) {
    if (rows.empty() || word.y - rows.back().front()->y > 0.5f * std::max(word.size, 1.0f)) rows.emplace_back();
    rows.back().push_back(&word);
  }
  ipc::Block line;
  line.x = area.x0;
  line.y = area.y1 + 1;
  line.w = area.x1 - area.x0;
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(), [](const ipc::Block* a, const ipc::Block* b) { return a->x < b->x; });
    for (ipc::Block* word : row) {
      if (!line.text.empty()) {
        line.text += ' ';
        if (!line.spans.empty()) line.spans.back().text += ' ';
      }
      line.text += word->text;
      line.ids.insert(line.ids.end(), word->ids.begin(), word->ids.end());
      line.spans.insert(line.spans.end(), word->spans.begin(), word->spans.end());
      if (line.font.empty()) line.font = word->font;
      line.size = std::max(line.size, word->size);
      line.h = std::max(line.h, word->h);
    }
  }
  return line;
}

// The block without its notation runs; none when nothing else is left.
std::optional<ipc::Block> without_notation(const ipc::Block& block) {
  if (block.spans.empty()) return block;
  ipc::Block kept = block;
  kept.spans.clear();
  kept.text.clear();
  for (const ipc::Span& span : block.spans) {
    if (notation_span(span)) continue;
    kept.spans.push_back(span);
    kept.text += span.text;
  }
  if (base::trim_white_space(kept.text).empty()) return std::nullopt;
  return kept;
}

}  // namespace

bool notation_face(std::string_view font) {
  const std::string lower = base::lower_case(font);
  static constexpr std::string_view kFaces[] = {"emmentaler", "feta",     "bravura",  "petaluma",
                                                "leland",     "gonville", "sebastian"};
  if (lower.find("music") != std::string::npos) return true;
  return std::any_of(std::begin(kFaces), std::end(kFaces),
                     [&](std::string_view face) { return lower.starts_with(face); });
}

void picture_notation(const PdfiumDocument& doc, std::uint16_t index, ConvPage& page, std::uint64_t& budget) {
  std::vector<Area> areas;
  for (const ipc::Block& b : page.blocks) {
    if (auto area = notation_area(b)) areas.push_back(*area);
  }
  if (areas.empty()) return;
  take_words_beside(page.blocks, areas);
  areas = joined(std::move(areas));
  if (areas.size() > kMaxAreas) return;
  auto loaded = load_page(doc, index);
  if (!loaded) return;
  {
    auto api = pdfium();
    grow_by_lines(api, loaded->get(), page_box(loaded->get()), areas);
    hide_words(api, loaded->get());
  }
  areas = joined(std::move(areas));
  std::erase_if(areas, [](const Area& a) { return !a.core || a.glyphs < kMinGlyphs; });
  if (areas.empty() || page.images.size() + areas.size() > kMaxPicturesPerPage) return;
  std::vector<ConvImage> pictures;
  std::uint64_t left = budget;
  for (Area& area : areas) {
    area.x0 = std::max(0.0f, area.x0 - kMargin);
    area.y0 = std::max(0.0f, area.y0 - kMargin);
    area.x1 = std::min(page.width, area.x1 + kMargin);
    area.y1 = std::min(page.height, area.y1 + kMargin);
    auto picture = draw_area(doc, loaded->get(), index, area, page.width, page.height);
    if (!picture || picture->jpeg.size() > left) return;
    left -= picture->jpeg.size();
    pictures.push_back(std::move(*picture));
  }
  budget = left;
  // A block in a picture leaves its notation to it and its words to the
  // line under it; the other blocks stay as they were, in their order.
  std::vector<ipc::Block> kept;
  std::vector<std::vector<ipc::Block>> inside(areas.size());
  for (ipc::Block& b : page.blocks) {
    const float cx = b.x + b.w / 2, cy = b.y + b.h / 2;
    const auto in = std::find_if(areas.begin(), areas.end(),
                                 [&](const Area& a) { return cx >= a.x0 && cx <= a.x1 && cy >= a.y0 && cy <= a.y1; });
    if (in == areas.end()) {
      kept.push_back(std::move(b));
    } else if (auto words = without_notation(b)) {
      inside[static_cast<std::size_t>(in - areas.begin())].push_back(std::move(*words));
    }
  }
  // Each line of words goes before the first block below its picture.
  for (std::size_t a = 0; a < areas.size(); ++a) {
    auto line = words_under(inside[a], areas[a]);
    if (!line) continue;
    const auto at = std::find_if(kept.begin(), kept.end(), [&](const ipc::Block& b) { return b.y > line->y; });
    kept.insert(at, std::move(*line));
  }
  page.blocks = std::move(kept);
  for (auto& picture : pictures) page.images.push_back(std::move(picture));
}

}  // namespace kavro::pdf
