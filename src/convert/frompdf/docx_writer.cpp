// The Word writer: running header and footer, then every page's layout as
// one flowing body, each PDF page starting a new Word page.
#include <cmath>
#include <limits>

#include "convert/frompdf/analysis.h"
#include "convert/frompdf/docx_layout.h"
#include "convert/frompdf/docx_markup.h"
#include "convert/frompdf/package.h"
#include "convert/frompdf/running_bands.h"
#include "convert/frompdf/writers.h"
#include "pdf/limits.h"

namespace kavro::convert::frompdf {
namespace {

using ipc::EngineError;
using ipc::ErrorCode;

constexpr std::size_t kMaxBodyBytes = 209'715'200;
constexpr const char* kLabelDocument = "document";

std::string n(std::int64_t value) { return std::to_string(value); }

std::int32_t truncated_twips(float points) {
  const float v = points * 20.0f;
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Word counts the section's pages from the number printed on its first one.
std::string page_numbering(const RepeatedBands& bands) {
  if (bands.first_page_number == 1) return {};
  return "<w:pgNumType w:start=\"" + n(bands.first_page_number) + "\"/>";
}

struct Margins {
  float top = 56, bottom = 56, left = 56, right = 56;
};

// A paragraph that runs on from one page to the next is one paragraph with
// the page's turn inside it; the next page's first paragraph joins the
// last one of the page before. Whether it did.
bool carry_over_page(PageLayout& before, PageLayout& after) {
  if (before.items.empty() || after.items.empty()) return false;
  auto* last = std::get_if<LayoutParagraph>(&before.items.back());
  auto* next = std::get_if<LayoutParagraph>(&after.items.front());
  if (last == nullptr || next == nullptr || !carries_on(*last, *next)) return false;
  carry_on(*last, std::move(*next), true);
  after.items.erase(after.items.begin());
  return true;
}

class DocxWriter {
 public:
  DocxWriter(const std::vector<pdf::ConvPage>& pages) : pages_(pages) {}

  pdf::Status write(const std::string& dest) {
    const RepeatedBands bands = find_repeated_bands(pages_);
    std::vector<std::vector<ipc::Block>> kept(pages_.size());
    float min_top = std::numeric_limits<float>::max(), min_gap = std::numeric_limits<float>::max();
    const auto extent = [&](float y, float h, float page_height) {
      if (!std::isfinite(y) || !std::isfinite(y + h)) return;
      min_top = std::min(min_top, y);
      min_gap = std::min(min_gap, page_height - (y + h));
    };
    for (std::size_t p = 0; p < pages_.size(); ++p) {
      for (std::size_t b = 0; b < pages_[p].blocks.size(); ++b) {
        if (bands.removed[p][b]) continue;
        kept[p].push_back(pages_[p].blocks[b]);
        extent(kept[p].back().y, kept[p].back().h, pages_[p].height);
      }
      for (const auto& image : pages_[p].images) extent(image.y, image.h, pages_[p].height);
    }
    const bool content = min_top < 1'000'000;
    if (content) {
      const float header_floor = bands.header ? std::min(bands.header->distance + 14, 150.0f) : 20;
      margins_.top = std::min(150.0f, std::max(header_floor, min_top - 2));
      const float footer_room = bands.footer ? std::max(bands.footer->distance + 2, 20.0f) : 20;
      margins_.bottom = std::min(footer_room, std::max(min_gap, 14.0f));
    }
    std::vector<PageLayout> layouts;
    layouts.reserve(pages_.size());
    // Whether a page's first paragraph went on the page before, carried on
    // from its last one with the page's turn inside it.
    std::vector<bool> carried(pages_.size(), false);
    // The page each page's text went on from: the one before, or the one
    // before that where a paragraph took a whole page in between.
    std::vector<std::size_t> from(pages_.size(), 0);
    for (std::size_t p = 0; p < pages_.size(); ++p) {
      layouts.push_back(docx_layout(kept[p], pages_[p].images, pages_[p].width));
      if (p == 0) set_side_margins(kept, layouts.back());
      if (p == 0) continue;
      from[p] = layouts[p - 1].items.empty() && carried[p - 1] ? from[p - 1] : p - 1;
      carried[p] = carry_over_page(layouts[from[p]], layouts[p]);
    }
    for (std::size_t p = 0; p < pages_.size(); ++p) {
      const pdf::ConvPage& page = pages_[p];
      const PageLayout& layout = layouts[p];
      float prev_bottom = carried[p] ? item_bottom(layouts[from[p]].items.back()) : margins_.top;
      for (std::size_t k = 0; k < layout.items.size(); ++k) {
        const LayoutItem& item = layout.items[k];
        const bool very_first = p == 0 && k == 0;
        const float gap = very_first ? 0 : std::max(0.0f, item_top(item) - prev_bottom);
        const bool page_break = p > 0 && k == 0 && !carried[p];
        if (const auto* para = std::get_if<LayoutParagraph>(&item)) {
          write_paragraph(*para, very_first, gap, page_break);
        } else if (const auto* table = std::get_if<LayoutTable>(&item)) {
          write_table(*table, gap, page_break);
        } else {
          write_images(std::get<LayoutImages>(item), page, gap, page_break);
        }
        prev_bottom = item_bottom(item);
      }
      if (p > 0 && layout.items.empty() && !carried[p]) body_ += "<w:p><w:pPr><w:pageBreakBefore/></w:pPr></w:p>";
      if (body_.size() > kMaxBodyBytes) return pdf::fail(EngineError::too_large(kLabelDocument));
    }
    if (body_.empty() || body_.ends_with("</w:tbl>")) body_ += "<w:p/>";
    return package(bands, dest);
  }

 private:
  // The text's edges on the first page that has text: a page of only a
  // picture or a page number would leave the fallback margins to all.
  void set_side_margins(const std::vector<std::vector<ipc::Block>>& kept, const PageLayout& first) {
    std::size_t p = 0;
    while (p < kept.size() && kept[p].empty()) ++p;
    float left = first.left, right = first.right;
    if (p > 0 && p < kept.size()) {
      const PageLayout layout = docx_layout(kept[p], {}, pages_[p].width);
      left = layout.left;
      right = layout.right;
    }
    const float width = pages_[p < kept.size() ? p : 0].width;
    margins_.left = std::clamp(left, 20.0f, 200.0f);
    margins_.right = std::clamp(width - right, 20.0f, 200.0f);
  }

  void write_paragraph(const LayoutParagraph& p, bool very_first, float gap, bool page_break) {
    const std::string family = p.runs.empty() ? std::string() : p.runs.front().family;
    float size = p.size;
    for (const auto& run : p.runs) size = std::max(size, run.size);
    // A line of its own is held to the height its spacing was reckoned
    // with: a reader's substitute face may have a taller natural line, and
    // a page of short lines (code, lists) would grow by that at every line.
    const float line = p.exact ? p.pitch : family_line_factor(family) * size * p.line_factor;
    const float before = very_first ? 0 : std::max(0.0f, gap - std::max(0.0f, line - p.first_height));
    body_ += docx_paragraph(ParagraphMarkup{&p.runs, p.align, &p.label, true, p.indent, p.hanging, p.first_line, before,
                                            p.line_factor, line, page_break, p.rtl});
  }

  void write_table(const LayoutTable& t, float gap, bool page_break) {
    if (page_break) {
      body_ +=
          "<w:p><w:pPr><w:pageBreakBefore/><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" "
          "w:lineRule=\"exact\"/></w:pPr></w:p>";
    }
    if (gap > 2) {
      const std::int32_t line = std::min(std::max(truncated_twips(gap), 20), 4000);
      body_ += "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"" + n(line) +
               "\" w:lineRule=\"exact\"/></w:pPr></w:p>";
    }
    std::vector<std::int32_t> widths;
    std::int64_t total = 0;
    for (const float w : t.widths) {
      widths.push_back(twips(w));
      total += widths.back();
    }
    body_ += "<w:tbl><w:tblPr><w:tblW w:w=\"" + n(total) + "\" w:type=\"dxa\"/><w:tblInd w:w=\"" + n(twips(t.indent)) +
             "\" w:type=\"dxa\"/><w:tblBorders>";
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
      body_ += std::string("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"BFBFBF\"/>";
    }
    body_ +=
        "</w:tblBorders><w:tblLayout w:type=\"fixed\"/><w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/><w:left "
        "w:w=\"57\" w:type=\"dxa\"/><w:bottom w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"57\" "
        "w:type=\"dxa\"/></w:tblCellMar></w:tblPr><w:tblGrid>";
    for (const auto w : widths) body_ += "<w:gridCol w:w=\"" + n(w) + "\"/>";
    body_ += "</w:tblGrid>";
    for (std::size_t r = 0; r < t.cells.size(); ++r) {
      if (r < t.heights.size()) {
        const bool exact = r < t.exact.size() && t.exact[r];
        body_ += "<w:tr><w:trPr><w:trHeight w:val=\"" + n(twips(t.heights[r])) + "\" w:hRule=\"" +
                 (exact ? "exact" : "atLeast") + "\"/></w:trPr>";
      } else {
        body_ += "<w:tr>";
      }
      for (std::size_t c = 0; c < t.cells[r].size(); ++c) {
        const std::size_t spanned = r < t.spans.size() && c < t.spans[r].size() ? t.spans[r][c] : 1;
        if (spanned == 0) continue;
        std::int64_t width = 0;
        for (std::size_t k = c; k < c + spanned && k < widths.size(); ++k) width += widths[k];
        const auto& runs = t.cells[r][c];
        std::string shade;
        if (r < t.shading.size() && c < t.shading[r].size() && t.shading[r][c]) {
          shade = "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + hex_colour(*t.shading[r][c]) + "\"/>";
        }
        body_ += "<w:tc><w:tcPr><w:tcW w:w=\"" + n(width) + "\" w:type=\"dxa\"/>";
        if (spanned > 1) body_ += "<w:gridSpan w:val=\"" + n(static_cast<std::int64_t>(spanned)) + "\"/>";
        body_ += shade + "</w:tcPr>";
        float ratio = 1;
        if (r < t.heights.size() && !runs.empty()) {
          float largest = 0;
          for (const auto& run : runs) largest = std::max(largest, run.size);
          ratio = std::clamp(t.heights[r] / (std::max(largest, 1.0f) * family_line_factor(runs.front().family)), 0.75f,
                             1.0f);
        }
        const int align = r < t.aligns.size() && c < t.aligns[r].size() ? t.aligns[r][c] : 0;
        const bool rtl = r < t.rtl.size() && c < t.rtl[r].size() && t.rtl[r][c];
        body_ += docx_paragraph(ParagraphMarkup{&runs, align, nullptr, false, 0, 0, 0, 0, ratio, 0, false, rtl});
        body_ += "</w:tc>";
      }
      body_ += "</w:tr>";
    }
    body_ += "</w:tbl>";
  }

  void write_images(const LayoutImages& item, const pdf::ConvPage& page, float gap, bool page_break) {
    std::vector<const pdf::ConvImage*> pictures;
    for (const std::size_t i : item.images) {
      if (i < page.images.size()) pictures.push_back(&page.images[i]);
    }
    if (pictures.empty()) return;
    float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity(), total = 0;
    for (const auto* p : pictures) {
      lo = std::min(lo, p->x);
      hi = std::max(hi, p->x + p->w);
      total += std::max(p->w, 1.0f);
    }
    const float available = page.width - margins_.left - margins_.right - 2;
    const float column_right = page.width - margins_.right;
    std::string indent, align;
    if (lo > margins_.left + 10 && std::fabs((lo + hi) / 2 - (margins_.left + column_right) / 2) < 0.04f * page.width) {
      align = "<w:jc w:val=\"center\"/>";
    } else if (hi > column_right - 4 && lo > margins_.left + 0.3f * (column_right - margins_.left)) {
      align = "<w:jc w:val=\"right\"/>";
    } else if (lo - margins_.left > 2) {
      indent = "<w:ind w:left=\"" + n(truncated_twips(lo - margins_.left)) + "\"/>";
    }
    const std::int32_t before = std::clamp(truncated_twips(gap), 0, 8000);
    body_ += "<w:p><w:pPr>";
    if (page_break) body_ += "<w:pageBreakBefore/>";
    body_ += "<w:spacing w:before=\"" + n(before) + "\" w:after=\"0\"/>" + indent + align + "</w:pPr>";
    const float scale = std::clamp(available / total, 0.05f, 1.0f);
    for (const auto* p : pictures) {
      const std::size_t number = media_.size() + 1;
      media_.push_back({"word/media/image" + n(static_cast<std::int64_t>(number)) + ".jpg", p->jpeg});
      const std::string cx = n(emu(p->w * scale)), cy = n(emu(p->h * scale)), id = n(static_cast<std::int64_t>(number));
      append_all(body_, {"<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"",
                         cx,
                         "\" cy=\"",
                         cy,
                         "\"/><wp:docPr id=\"",
                         id,
                         "\" name=\"Image ",
                         id,
                         "\"/><a:graphic xmlns:a=\"",
                         kNsDrawing,
                         "\"><a:graphicData uri=\"",
                         kNsPicture,
                         "\"><pic:pic xmlns:pic=\"",
                         kNsPicture,
                         "\"><pic:nvPicPr><pic:cNvPr id=\"",
                         id,
                         "\" name=\"image",
                         id,
                         ".jpg\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"rIdImg",
                         id,
                         "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>",
                         "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"",
                         cx,
                         "\" cy=\"",
                         cy,
                         "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>",
                         "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>"});
    }
    body_ += "</w:p>";
  }

  pdf::Status package(const RepeatedBands& bands, const std::string& dest) {
    const pdf::ConvPage& first = pages_.front();
    const float content_width = first.width - margins_.left - margins_.right;
    std::vector<PackagePart> extra;
    std::vector<Relationship> relationships;
    std::vector<std::pair<std::string, std::string>> overrides{
        {"word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"}};
    std::string references;
    std::int32_t header_distance = 0, footer_distance = 0;
    if (bands.header) {
      extra.push_back({"word/header1.xml", docx_footer("hdr", bands.header->rows, margins_.left, content_width)});
      relationships.push_back({"rIdH", "header", "header1.xml"});
      overrides.emplace_back("word/header1.xml",
                             "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml");
      references += R"(<w:headerReference w:type="default" r:id="rIdH"/>)";
      header_distance = twips(bands.header->distance);
    }
    if (bands.footer) {
      extra.push_back({"word/footer1.xml", docx_footer("ftr", bands.footer->rows, margins_.left, content_width)});
      relationships.push_back({"rIdF", "footer", "footer1.xml"});
      overrides.emplace_back("word/footer1.xml",
                             "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml");
      references += R"(<w:footerReference w:type="default" r:id="rIdF"/>)";
      footer_distance = twips(bands.footer->distance);
    }
    for (std::size_t i = 1; i <= media_.size(); ++i) {
      const std::string id = n(static_cast<std::int64_t>(i));
      relationships.push_back({"rIdImg" + id, "image", "media/image" + id + ".jpg"});
    }
    std::string document(kXmlDeclaration);
    document += "<w:document xmlns:w=\"" + std::string(kNsWord) + "\" xmlns:r=\"" + std::string(kNsRelationships) +
                "\" xmlns:wp=\"" + std::string(kNsWordDrawing) + "\" xmlns:a=\"" + std::string(kNsDrawing) +
                "\" xmlns:pic=\"" + std::string(kNsPicture) + "\"><w:body>";
    document += body_;
    body_.clear();
    document += "<w:sectPr>" + references + "<w:pgSz w:w=\"" + n(twips(first.width)) + "\" w:h=\"" +
                n(twips(first.height)) + "\"/><w:pgMar w:top=\"" + n(twips(margins_.top)) + "\" w:right=\"" +
                n(twips(margins_.right)) + "\" w:bottom=\"" + n(twips(margins_.bottom)) + "\" w:left=\"" +
                n(twips(margins_.left)) + "\" w:header=\"" + n(header_distance) + "\" w:footer=\"" +
                n(footer_distance) + "\" w:gutter=\"0\"/>" + page_numbering(bands) +
                "</w:sectPr></w:body></w:document>";
    std::vector<PackagePart> parts;
    parts.push_back({"[Content_Types].xml", content_types_xml(overrides)});
    parts.push_back({"_rels/.rels", root_relationships_xml("word/document.xml")});
    parts.push_back({"word/document.xml", std::move(document)});
    parts.push_back({"word/_rels/document.xml.rels", relationships_xml(relationships)});
    for (auto& part : extra) parts.push_back(std::move(part));
    for (auto& part : media_) parts.push_back(std::move(part));
    return write_zip_package(dest, std::move(parts));
  }

  const std::vector<pdf::ConvPage>& pages_;
  Margins margins_;
  std::string body_;
  std::vector<PackagePart> media_;
};

}  // namespace

pdf::Status pdf_to_docx(const std::vector<pdf::ConvPage>& pages, const std::string& dest) {
  if (pages.empty()) return pdf::fail(ErrorCode::corrupted);
  return DocxWriter(pages).write(dest);
}

pdf::Status write_office_file(std::string_view kind, const std::vector<pdf::ConvPage>& pages, const std::string& dest) {
  if (kind == "docx") return pdf_to_docx(pages, dest);
  if (kind == "xlsx") return pdf_to_xlsx(pages, dest);
  if (kind == "pptx") return pdf_to_pptx(pages, dest);
  return pdf::fail(ErrorCode::unsupported);
}

}  // namespace kavro::convert::frompdf
