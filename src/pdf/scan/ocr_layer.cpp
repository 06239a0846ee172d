#include "pdf/scan/ocr_layer.h"

#include <algorithm>
#include <charconv>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "fonts/standard_widths.h"
#include "fonts/winansi.h"
#include "pdf/decorate/decorate.h"
#include "pdf/fixed_number.h"
#include "pdf/font_embed.h"
#include "pdf/glyph_text.h"
#include "pdf/objects.h"
#include "pdf/page_attrs.h"
#include "pdf/qpdf_errors.h"

namespace kavro::pdf {
namespace {

// Shortest fixed notation that reads back as the same float ("1", "-1", "612.5").
std::string shortest_fixed(float value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (error != std::errc()) return "0";
  return std::string(text, end);
}

struct Placement {
  float a, b, c, d, e, f;
  float height;
};

// Maps the displayed page (origin bottom-left, y up) onto the page's space.
Placement placement(const BoxF& box, std::uint16_t rotation) {
  const auto [x0, y0, x1, y1] = box;
  switch (rotation) {
    case 90:
      return {0, 1, -1, 0, x1, y0, x1 - x0};
    case 180:
      return {-1, 0, 0, -1, x1, y1, y1 - y0};
    case 270:
      return {0, -1, 1, 0, x0, y1, x1 - x0};
    default:
      return {1, 0, 0, 1, x0, y0, y1 - y0};
  }
}

// How far a line's text is scaled across to fill its width, and its size.
float line_size(const OcrLine& line) { return std::min(300.0F, std::max(2.0F, 0.8F * line.h)); }
float line_scale(const OcrLine& line, float natural) {
  return std::min(10.0F, std::max(0.1F, line.w / std::max(natural, 0.1F)));
}

// Lines WinAnsi cannot show, invisible in registry faces, as a form of the
// displayed page's size with the fonts it embeds: their names cannot meet
// the page's own.
Result<QPDFObjectHandle> glyph_line_form(PdfObjects& doc, const std::vector<OcrLine>& lines, const BoxF& box,
                                         std::uint16_t rotation) {
  const bool turned = rotation == 90 || rotation == 270;
  const float width = turned ? box[3] - box[1] : box[2] - box[0];
  const float height = turned ? box[2] - box[0] : box[3] - box[1];
  std::string content;
  fonts::FontSubsets subsets;
  for (const OcrLine& line : lines) {
    if (!(line.w > 0.5F) || !(line.h > 0.5F)) continue;
    const GlyphStyle style{line_size(line), false, false, fonts::kFamilyHelvetica};
    const float scale = line_scale(line, glyph_text_width(line.text, std::nullopt, style));
    content += "q 3 Tr " + fixed_number(scale, 3) + " 0 0 1 " + fixed_number(line.x, 2) + " " +
               fixed_number(height - line.y - 0.8F * line.h, 2) + " cm\n";
    emit_glyph_text(content, subsets, line.text, std::nullopt, style, "0 0 0", 0, 0);
    content += "Q\n";
  }
  const GlyphDrawing drawn = finish_glyph_text(content, subsets);
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  enter_fonts(doc, fonts, embed_text_fonts(drawn.prepared, drawn.missing, doc));
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", fonts);
  QPDFObjectHandle form = QPDFObjectHandle::newStream(&doc.qpdf(), drawn.content);
  QPDFObjectHandle dict = form.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  dict.replaceKey("/BBox", QPDFObjectHandle::newArray({real_of(0), real_of(0), real_of(width), real_of(height)}));
  dict.replaceKey("/Resources", resources);
  return doc.qpdf().makeIndirectObject(form);
}

// The first code the layer's font gives a width: the space.
constexpr std::size_t kFirstCode = 32;

}  // namespace

Status write_ocr_layer(PdfObjects& doc, const std::vector<OcrPage>& pages) {
  auto list = document_pages(doc);
  if (!list) return fail(ErrorCode::unsupported);
  QPDFObjectHandle font = QPDFObjectHandle::newDictionary();
  font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
  font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
  font.replaceKey("/BaseFont", QPDFObjectHandle::newName("/Helvetica"));
  font.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
  // Its widths written out, as the standard face has them: a redaction then
  // tells where each glyph of a line lies and cuts a word out of the line
  // rather than the whole line.
  QPDFObjectHandle widths = QPDFObjectHandle::newArray();
  for (std::size_t code = kFirstCode; code < fonts::kHelvetica.size(); ++code) {
    widths.appendItem(QPDFObjectHandle::newInteger(fonts::kHelvetica[code]));
  }
  font.replaceKey("/FirstChar", QPDFObjectHandle::newInteger(static_cast<long long>(kFirstCode)));
  font.replaceKey("/LastChar", QPDFObjectHandle::newInteger(static_cast<long long>(fonts::kHelvetica.size()) - 1));
  font.replaceKey("/Widths", widths);
  font = doc.qpdf().makeIndirectObject(font);
  for (const OcrPage& page : pages) {
    if (page.lines.empty()) continue;
    if (page.page >= list->size()) return fail(ErrorCode::corrupted);
    const auto ref = ref_of((*list)[page.page]);
    if (!ref) return fail(ErrorCode::unsupported);
    const auto box = effective_page_box(doc, *ref);
    if (!box) continue;
    const std::uint16_t rotation = page_rotation(doc, *ref);
    const Placement m = placement(*box, rotation);
    std::vector<OcrLine> standard, beyond;
    for (const OcrLine& line : page.lines) (fonts::winansi_encodable(line.text) ? standard : beyond).push_back(line);
    std::string content = "q";
    for (float v : {m.a, m.b, m.c, m.d, m.e, m.f}) content += " " + shortest_fixed(v);
    content += " cm\n";
    if (!standard.empty()) {
      auto name = ensure_page_resources(doc, *ref, "Font", "FOcr", font);
      if (!name) return fail(name.error());
      content += ocr_text_operators(standard, *name, m.height);
    }
    if (!beyond.empty()) {
      auto form = glyph_line_form(doc, beyond, *box, rotation);
      if (!form) return fail(form.error());
      auto name = ensure_page_resources(doc, *ref, "XObject", "FOcrText", *form);
      if (!name) return fail(name.error());
      content += "/" + *name + " Do\n";
    }
    content += "Q\n";
    auto appended = append_page_content(doc, *ref, std::move(content));
    if (!appended) return appended;
  }
  return {};
}

Result<PdfObjects> load_pdf_path(const std::string& path) {
  auto doc = load_pdf_limited(path);
  if (!doc) return fail(ErrorCode::unsupported);
  return doc;
}

std::string ocr_text_operators(const std::vector<OcrLine>& lines, std::string_view font, float displayed_height) {
  std::string out = "BT 3 Tr\n";
  for (const OcrLine& line : lines) {
    if (line.text.empty() || !(line.w > 0.5F) || !(line.h > 0.5F)) continue;
    const float size = line_size(line);
    const float scale =
        100.0F * line_scale(line, fonts::text_width(line.text, fonts::kFamilyHelvetica, false, false, size));
    const float tx = line.x, ty = displayed_height - line.y - 0.8F * line.h;
    out += "/";
    out.append(font);
    out += " " + fixed_number(size, 2) + " Tf " + fixed_number(scale, 1) + " Tz 1 0 0 1 " + fixed_number(tx, 2) + " " +
           fixed_number(ty, 2) + " Tm (" + fonts::escape_literal_string(line.text) + ") Tj\n";
  }
  out += "ET\n";
  return out;
}

Status add_ocr_text_layer(const std::string& source, const std::string& dest, const std::vector<OcrPage>& pages) {
  auto doc = load_pdf_path(source);
  if (!doc) return fail(doc.error());
  try {
    auto written = write_ocr_layer(*doc, pages);
    if (!written) return written;
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  return write_pdf_objects(*doc, dest);
}

}  // namespace kavro::pdf
