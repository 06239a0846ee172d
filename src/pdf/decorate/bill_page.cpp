/*
 * Puts a prepared drawing, the bill area, on a PDF page and writes the result to a new path. The
 * target is either an existing upright page of about A4 width or an A4 page added at the end of
 * the document. The fonts the drawing needs are registered first, on the page itself or in a form
 * of its own, and the drawing is then appended to the page's content, shifted to the corner of its
 * box. Changes are made to the loaded document only, which is written once every step has
 * succeeded.
 */
#include "pdf/decorate/bill_page.h"

#include <cmath>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/paper.h"
#include "pdf/decorate/decorate.h"
#include "pdf/fixed_number.h"
#include "pdf/font_embed.h"
#include "pdf/objects.h"
#include "pdf/page_attrs.h"
#include "pdf/page_tree.h"
#include "pdf/qpdf_errors.h"

namespace kavro::pdf {
namespace {

constexpr auto kA4Width = static_cast<float>(base::kA4WidthPoints);
// In points, either way. A4 is about 595 wide, so a page of 600 passes and US Letter, at 612, does
// not.
constexpr float kA4WidthTolerance = 6;

// Names one of the standard 14 fonts without embedding it. ZapfDingbats is asked for without
// WinAnsiEncoding, since its symbols use the font's built-in encoding.
QPDFObjectHandle standard_font(QPDF& qpdf, const char* base_font, bool win_ansi) {
  QPDFObjectHandle font = QPDFObjectHandle::newDictionary();
  font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
  font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
  font.replaceKey("/BaseFont", QPDFObjectHandle::newName(base_font));
  if (win_ansi) font.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
  return qpdf.makeIndirectObject(font);
}

// The names are those the area's content selects fonts by, held without a slash; add_bill_form
// adds it for its dictionary keys. Each call makes new font objects.
std::vector<std::pair<const char*, QPDFObjectHandle>> bill_fonts(QPDF& qpdf) {
  return {
      {"QH", standard_font(qpdf, "/Helvetica", true)},
      {"QB", standard_font(qpdf, "/Helvetica-Bold", true)},
      {"QZ", standard_font(qpdf, "/ZapfDingbats", false)},
  };
}

Status add_bill_fonts(PdfObjects& doc, ipc::ObjectRef page) {
  for (const auto& [name, font] : bill_fonts(doc.qpdf())) {
    auto registered = ensure_page_resources(doc, page, "Font", name, font, true);
    if (!registered) return fail(registered.error());
  }
  return {};
}

// The area as a form with its fonts, drawn by the page under a name of its
// own; the content that draws it.
Result<std::string> add_bill_form(PdfObjects& doc, ipc::ObjectRef page, const GlyphDrawing& area) {
  QPDF& qpdf = doc.qpdf();
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  for (const auto& [name, font] : bill_fonts(qpdf)) fonts.replaceKey(std::string("/") + name, font);
  // Joins the embedded fonts to the standard ones in the form's own dictionary, apart from the
  // fonts of the page.
  enter_fonts(doc, fonts, embed_text_fonts(area.prepared, area.missing, doc));
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", fonts);
  QPDFObjectHandle form = QPDFObjectHandle::newStream(&qpdf, area.content);
  QPDFObjectHandle dict = form.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  // A form is clipped to its /BBox, so nothing drawn above the lower half of an A4 page shows.
  dict.replaceKey("/BBox", QPDFObjectHandle::newArray({real_of(0), real_of(0), real_of(kA4Width),
                                                       real_of(static_cast<float>(base::kA4HeightPoints) / 2)}));
  dict.replaceKey("/Resources", resources);
  auto name = ensure_page_resources(doc, page, "XObject", "QRBill", qpdf.makeIndirectObject(form));
  if (!name) return fail(name.error());
  // Uses the name handed back by ensure_page_resources rather than the one asked for; "QRBill"
  // gives "/QRBill Do".
  return "/" + *name + " Do\n";
}

// A new empty A4 page appended to the last page's parent; its reference.
Result<ipc::ObjectRef> append_a4_page(PdfObjects& doc, const std::vector<QPDFObjectHandle>& pages) {
  if (pages.empty()) return fail(ErrorCode::corrupted);
  QPDF& qpdf = doc.qpdf();
  QPDFObjectHandle last = pages.back();
  // The parent must be an indirect object: its reference is what raise_counts works from.
  const auto parent_ref = last.isDictionary() ? ref_of(last.getKey("/Parent")) : std::nullopt;
  if (!parent_ref) return fail(ErrorCode::unsupported);
  QPDFObjectHandle parent = last.getKey("/Parent");
  if (!parent.isDictionary() || !parent.getKey("/Kids").isArray()) return fail(ErrorCode::unsupported);

  QPDFObjectHandle contents = qpdf.makeIndirectObject(QPDFObjectHandle::newStream(&qpdf, ""));
  QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
  page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  page.replaceKey("/Parent", parent);
  page.replaceKey("/MediaBox",
                  QPDFObjectHandle::newArray({real_of(0), real_of(0), real_of(static_cast<float>(base::kA4WidthPoints)),
                                              real_of(static_cast<float>(base::kA4HeightPoints))}));
  // An own, empty dictionary keeps the page from inheriting resources from its parent.
  page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
  page.replaceKey("/Contents", contents);
  // Made indirect before it joins /Kids, so that the tree holds a reference and ref_of below has
  // one to return.
  page = qpdf.makeIndirectObject(page);
  parent.getKey("/Kids").appendItem(page);

  if (auto counted = raise_counts(doc, *parent_ref, 1); !counted) return fail(counted.error());
  // The page tree changed under qpdf's page cache.
  qpdf.updateAllPagesCache();
  const auto ref = ref_of(page);
  if (!ref) return fail(ErrorCode::unsupported);
  return *ref;
}

Status place_in(PdfObjects& doc, const GlyphDrawing& area, std::string_view place, std::uint16_t page) {
  auto pages = tree_pages(doc);
  if (!pages) return fail(pages.error());
  ipc::ObjectRef target{};
  float x0 = 0, y0 = 0;
  if (place == "bottom") {
    // `page` counts from 0 and matters only for "bottom"; "new" ignores it.
    if (page >= pages->size()) return fail(ErrorCode::bad_range);
    const auto ref = ref_of((*pages)[page]);
    if (!ref) return fail(ErrorCode::unsupported);
    const auto box = effective_page_box(doc, *ref);
    if (!box) return fail(box.error());
    // The area is placed without turning or scaling, so a rotated page or one of another width is
    // refused.
    if (page_rotation(doc, *ref) != 0 || std::fabs(((*box)[2] - (*box)[0]) - kA4Width) > kA4WidthTolerance)
      return fail(ErrorCode::unsupported);
    target = *ref;
    // A page box need not start at 0 0: with [10 20 605 862] the area moves by 10 and 20. A new
    // page starts at the origin and needs no shift.
    x0 = (*box)[0];
    y0 = (*box)[1];
  } else if (place == "new") {
    auto added = append_a4_page(doc, *pages);
    if (!added) return fail(added.error());
    target = *added;
  } else {
    return fail(ErrorCode::unsupported);
  }
  std::string drawn;
  // With no text fonts to embed, the standard ones go into the page's resources and the content is
  // drawn directly; otherwise the area becomes a form.
  if (area.prepared.fonts.empty() && area.missing.glyphs.empty()) {
    auto fonts = add_bill_fonts(doc, target);
    if (!fonts) return fonts;
    drawn = area.content;
  } else {
    auto form = add_bill_form(doc, target, area);
    if (!form) return fail(form.error());
    drawn = std::move(*form);
  }
  // q and Q confine the shift to the area, so content added later is not moved by it.
  std::string content = "q 1 0 0 1 " + fixed_number(x0, 2) + " " + fixed_number(y0, 2) + " cm\n" + drawn + "Q\n";
  auto appended = append_page_content(doc, target, std::move(content));
  if (!appended) return fail(ErrorCode::unsupported);
  return {};
}

}  // namespace

Status place_bill_area(const std::string& source, const std::string& output, const GlyphDrawing& area,
                       std::string_view place, std::uint16_t page) {
  // Checked before loading, so that an unknown place costs no parsing.
  if (place != "bottom" && place != "new") return fail(ErrorCode::unsupported);
  auto doc = load_pdf_limited(source);
  if (!doc) return fail(doc.error());
  try {
    // An early return here, or an exception, drops the half-changed document before anything is
    // written to `output`.
    auto placed = place_in(*doc, area, place, page);
    if (!placed) return placed;
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  return write_pdf_objects(*doc, output);
}

}  // namespace kavro::pdf
