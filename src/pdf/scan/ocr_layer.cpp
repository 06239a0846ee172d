#include "pdf/scan/ocr_layer.h"

#include <algorithm>
#include <charconv>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "fonts/winansi.h"
#include "pdf/decorate/decorate.h"
#include "pdf/fixed_number.h"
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

Status write_layer(PdfObjects& doc, const std::vector<OcrPage>& pages) {
  auto list = document_pages(doc);
  if (!list) return fail(ErrorCode::unsupported);
  QPDFObjectHandle font = QPDFObjectHandle::newDictionary();
  font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
  font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
  font.replaceKey("/BaseFont", QPDFObjectHandle::newName("/Helvetica"));
  font.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
  font = doc.qpdf().makeIndirectObject(font);
  for (const OcrPage& page : pages) {
    if (page.lines.empty()) continue;
    if (page.page >= list->size()) return fail(ErrorCode::corrupted);
    const auto ref = ref_of((*list)[page.page]);
    if (!ref) return fail(ErrorCode::unsupported);
    const auto box = effective_page_box(doc, *ref);
    if (!box) continue;
    const Placement m = placement(*box, page_rotation(doc, *ref));
    auto name = ensure_page_resources(doc, *ref, "Font", "FOcr", font);
    if (!name) return fail(name.error());
    std::string content = "q";
    for (float v : {m.a, m.b, m.c, m.d, m.e, m.f}) content += " " + shortest_fixed(v);
    content += " cm\n";
    content += ocr_text_operators(page.lines, *name, m.height);
    content += "Q\n";
    auto appended = append_page_content(doc, *ref, std::move(content));
    if (!appended) return appended;
  }
  return {};
}

}  // namespace

Result<PdfObjects> load_pdf_path(const std::string& path) {
  auto doc = load_pdf_limited(path);
  if (!doc) return fail(ErrorCode::unsupported);
  return doc;
}

std::string ocr_text_operators(const std::vector<OcrLine>& lines, std::string_view font, float displayed_height) {
  std::string out = "BT 3 Tr\n";
  for (const OcrLine& line : lines) {
    if (line.text.empty() || !(line.w > 0.5F) || !(line.h > 0.5F)) continue;
    const float size = std::min(300.0F, std::max(2.0F, 0.8F * line.h));
    const float natural = fonts::text_width(line.text, fonts::kFamilyHelvetica, false, false, size);
    const float scale = std::min(1000.0F, std::max(10.0F, 100.0F * line.w / std::max(natural, 0.1F)));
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
    auto written = write_layer(*doc, pages);
    if (!written) return written;
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  return write_pdf_objects(*doc, dest);
}

}  // namespace kavro::pdf
