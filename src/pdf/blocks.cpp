#include "pdf/blocks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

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

struct TextItem {
  std::string text;
  std::string font;
  std::uint32_t id = 0;
  float left = 0, right = 0, bottom = 0, top = 0;
  float size = 0;
  std::uint32_t color = 0;
  bool embedded = false;

  float centre() const { return (bottom + top) / 2; }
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

ipc::Block make_block(const std::vector<const TextItem*>& run, const PageBox& box) {
  ipc::Block block;
  const TextItem& first = *run.front();
  float x0 = first.left, x1 = first.right, y0 = first.bottom, y1 = first.top;
  for (std::size_t i = 0; i < run.size(); ++i) {
    const TextItem& item = *run[i];
    ipc::Span span;
    // The text is known not to be all white space, so the trimmed view lies in it.
    const std::string_view trimmed = trim_white_space(item.text);
    const auto lead = static_cast<std::size_t>(trimmed.data() - item.text.data());
    // A gap is one space, whether the text already starts with one or not.
    const bool gap = i > 0 && item.left - run[i - 1]->right > 0.15f * item.size && lead == 0;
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
    x0 = nan_min(x0, item.left);
    x1 = nan_max(x1, item.right);
    y0 = nan_min(y0, item.bottom);
    y1 = nan_max(y1, item.top);
  }
  const TopLeftRect shown = map_to_top_left(x0, y0, x1, y1, box);
  block.x = shown.x, block.y = shown.y, block.w = shown.w, block.h = shown.h;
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
                                                 TextOrder order) {
  auto loaded = load_page(doc, page_index);
  if (!loaded) return fail(loaded.error());
  PageHandle page = std::move(*loaded);
  const PageBox box = page_box(page.get());

  std::vector<TextItem> items;
  {
    auto api = pdfium();
    TextPageHandle text_page(api->FPDFText_LoadPage(page.get()));
    if (!text_page) return fail(EngineError::internal("PDFium : page de texte indisponible"));
    items = collect_items(api, page.get(), text_page.get(), layer, order);
  }

  std::vector<ipc::Block> blocks;
  for (std::vector<TextItem>& line : group_lines(std::move(items))) {
    std::stable_sort(line.begin(), line.end(),
                     [](const TextItem& a, const TextItem& b) { return total_order_less(a.left, b.left); });
    std::vector<const TextItem*> run;
    for (const TextItem& item : line) {
      if (!run.empty() && item.left - run.back()->right > at_least_one(item.size) * 1.5f) {
        blocks.push_back(make_block(run, box));
        run.clear();
      }
      run.push_back(&item);
    }
    if (!run.empty()) blocks.push_back(make_block(run, box));
  }

  std::stable_sort(blocks.begin(), blocks.end(), [](const ipc::Block& a, const ipc::Block& b) {
    const std::uint32_t ay = total_order_key(a.y), by = total_order_key(b.y);
    return ay != by ? ay < by : total_order_less(a.x, b.x);
  });
  return blocks;
}

}  // namespace kavro::pdf
