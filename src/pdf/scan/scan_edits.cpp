#include "pdf/scan/scan_edits.h"

#include <algorithm>
#include <cmath>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <unordered_map>

#include "pdf/geometry.h"
#include "pdf/handles.h"
#include "pdf/matrix.h"
#include "pdf/object_texts.h"
#include "pdf/objects.h"
#include "pdf/page_attrs.h"
#include "pdf/page_tree.h"
#include "pdf/pdfium.h"
#include "pdf/qpdf_errors.h"
#include "pdf/save/edit_stage.h"
#include "pdf/save/pdfium_edit.h"
#include "pdf/unicode.h"
#include "pdf/write.h"

namespace kavro::pdf {
namespace {

using Box = std::array<float, 4>;

constexpr int kInvisible = 3;
constexpr int kClipOnly = 7;
// Forms within forms read for their invisible text.
constexpr int kMaxFormDepth = 4;

constexpr float kMinCroppedSide = 36;

QPDFObjectHandle box_array(const Box& box) {
  QPDFObjectHandle array = QPDFObjectHandle::newArray();
  for (float v :
       {std::min(box[0], box[2]), std::min(box[1], box[3]), std::max(box[0], box[2]), std::max(box[1], box[3])}) {
    array.appendItem(real_of(v));
  }
  return array;
}

Status autocrop(PdfObjects& doc, const std::vector<CropMargins>& margins) {
  auto pages = tree_pages(doc);
  if (!pages) return fail(pages.error());
  for (const CropMargins& m : margins) {
    if (m.page >= pages->size()) return fail(ErrorCode::corrupted);
    const auto ref = ref_of((*pages)[m.page]);
    if (!ref) return fail(ErrorCode::unsupported);
    const auto box = effective_page_box(doc, *ref);
    if (!box) continue;
    const auto crop = autocrop_box(*box, page_rotation(doc, *ref), m);
    if (!crop) continue;
    QPDFObjectHandle page = object_at(doc, *ref);
    if (!page.isDictionary()) return fail(ErrorCode::unsupported);
    page.replaceKey("/CropBox", box_array(*crop));
  }
  return {};
}

Status split(PdfObjects& doc, std::vector<std::uint16_t> selected) {
  auto pages = tree_pages(doc);
  if (!pages) return fail(pages.error());
  std::sort(selected.begin(), selected.end());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  QPDF& qpdf = doc.qpdf();
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    if (*it >= pages->size()) return fail(ErrorCode::corrupted);
    const auto ref = ref_of((*pages)[*it]);
    if (!ref) return fail(ErrorCode::unsupported);
    const auto box = effective_page_box(doc, *ref);
    if (!box) return fail(box.error());
    const auto [left, right] = split_halves(*box, page_rotation(doc, *ref));
    QPDFObjectHandle page = object_at(doc, *ref);
    if (!page.isDictionary()) return fail(ErrorCode::unsupported);
    QPDFObjectHandle copy = page.shallowCopy();
    copy.replaceKey("/CropBox", box_array(right));
    for (const char* key : {"/Annots", "/StructParents", "/Thumb", "/B"}) copy.removeKey(key);
    QPDFObjectHandle parent = copy.getKey("/Parent");
    const auto parent_ref = ref_of(parent);
    if (!parent_ref) return fail(ErrorCode::unsupported);
    copy = qpdf.makeIndirectObject(copy);
    page.replaceKey("/CropBox", box_array(left));
    if (!parent.isDictionary()) return fail(ErrorCode::unsupported);
    QPDFObjectHandle kids = parent.getKey("/Kids");
    if (!kids.isArray()) return fail(ErrorCode::unsupported);
    int position = -1;
    for (int i = 0; i < kids.getArrayNItems(); ++i) {
      const auto kid = ref_of(kids.getArrayItem(i));
      if (kid && *kid == *ref) {
        position = i;
        break;
      }
    }
    if (position < 0) return fail(ErrorCode::unsupported);
    kids.insertItem(position + 1, copy);
    if (auto counted = raise_counts(doc, *parent_ref, 1); !counted) return counted;
  }
  // The cached page list no longer matches the tree.
  qpdf.updateAllPagesCache();
  return {};
}

Status write_edit(const ScanJob& job, const std::string& tmp) {
  if (const auto* ocr = std::get_if<std::vector<OcrPage>>(&job.edit)) return add_ocr_text_layer(job.source, tmp, *ocr);
  if (const auto* enhanced = std::get_if<EnhancedPages>(&job.edit)) {
    const std::vector<ipc::Ann> add;
    const std::vector<ipc::ObjectRef> remove;
    const std::vector<ipc::FieldValue> fields;
    const SaveImages files;
    const std::vector<RedactZone> zones;
    const RedactionTerms terms;
    ObjectEdits edits{add, remove, fields, enhanced->images, files, zones, terms};
    // The recognised text stays searchable over the new pictures.
    if (!enhanced->text.empty())
      edits.finish = [enhanced](PdfObjects& doc) { return write_ocr_layer(doc, enhanced->text); };
    return write_object_edits(job.source, tmp, edits);
  }
  auto doc = load_pdf_path(job.source);
  if (!doc) return fail(doc.error());
  try {
    Status changed = std::holds_alternative<SplitPages>(job.edit)
                         ? split(*doc, job.pages)
                         : autocrop(*doc, std::get<std::vector<CropMargins>>(job.edit));
    if (!changed) return changed;
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  return write_pdf_objects(*doc, tmp);
}

}  // namespace

std::optional<Box> autocrop_box(const Box& box, std::uint16_t rotation, const CropMargins& m) {
  const float lx = std::min(box[0], box[2]), hx = std::max(box[0], box[2]);
  const float ly = std::min(box[1], box[3]), hy = std::max(box[1], box[3]);
  const bool turned = rotation == 90 || rotation == 270;
  const float shown_w = turned ? hy - ly : hx - lx, shown_h = turned ? hx - lx : hy - ly;
  if (shown_w - m.left - m.right < kMinCroppedSide || shown_h - m.bottom - m.top < kMinCroppedSide) return std::nullopt;
  switch (rotation) {
    case 90:
      return Box{lx + m.top, ly + m.left, hx - m.bottom, hy - m.right};
    case 180:
      return Box{lx + m.right, ly + m.top, hx - m.left, hy - m.bottom};
    case 270:
      return Box{lx + m.bottom, ly + m.right, hx - m.top, hy - m.left};
    default:
      return Box{lx + m.left, ly + m.bottom, hx - m.right, hy - m.top};
  }
}

std::pair<Box, Box> split_halves(const Box& box, std::uint16_t rotation) {
  const float lx = std::min(box[0], box[2]), hx = std::max(box[0], box[2]);
  const float ly = std::min(box[1], box[3]), hy = std::max(box[1], box[3]);
  const float half_w = (hx - lx) / 2, half_h = (hy - ly) / 2;
  switch (rotation) {
    case 90:
      return {{lx, ly, hx, ly + half_h}, {lx, ly + half_h, hx, hy}};
    case 180:
      return {{hx - half_w, ly, hx, hy}, {lx, ly, hx - half_w, hy}};
    case 270:
      return {{lx, hy - half_h, hx, hy}, {lx, ly, hx, hy - half_h}};
    default:
      return {{lx, ly, lx + half_w, hy}, {lx + half_w, ly, hx, hy}};
  }
}

namespace {

// The origin of the last character of each text object, in page space,
// and how many characters it has.
struct LastOrigin {
  float x = 0, y = 0;
  int count = 0;
};
std::unordered_map<FPDF_PAGEOBJECT, LastOrigin> last_char_origins(FPDF_TEXTPAGE text_page) {
  auto api = pdfium();
  std::unordered_map<FPDF_PAGEOBJECT, LastOrigin> origins;
  const int count = api->FPDFText_CountChars(text_page);
  for (int i = 0; i < count; ++i) {
    FPDF_PAGEOBJECT object = api->FPDFText_GetTextObject(text_page, i);
    double x = 0, y = 0;
    if (object == nullptr || !api->FPDFText_GetCharOrigin(text_page, i, &x, &y)) continue;
    LastOrigin& last = origins[object];
    last = {static_cast<float>(x), static_cast<float>(y), last.count + 1};
  }
  return origins;
}

struct InvisibleReader {
  // Read once for the page: asking each object for its text walks the
  // whole page every time.
  const ObjectTexts& texts;
  PageBox box;
  OcrPage& out;
  std::unordered_map<FPDF_PAGEOBJECT, LastOrigin> last_origins;

  // A line as the recognition layer writes it: its size and baseline those
  // of the text object, its length the object's reach along its direction
  // from its origin. The layer it becomes reads back the same way, so a
  // page enhanced again keeps its lines where they were.
  void read_text(FPDF_PAGEOBJECT object, const FsMatrix& to_page) {
    auto api = pdfium();
    const int mode = api->FPDFTextObj_GetTextRenderMode(object);
    if (mode != kInvisible && mode != kClipOnly) return;
    const std::vector<unsigned short>& units = texts.of(object);
    if (units.empty()) return;
    std::string utf8 = utf16_to_utf8_lossy(units.data(), units.size());
    strip_trailing_nuls(utf8);
    const std::string_view trimmed = trim_white_space(utf8);
    FsMatrix own{};
    FsQuadPointsF q{};
    float font_size = 0;
    if (trimmed.empty() || !api->FPDFPageObj_GetMatrix(object, &own) ||
        !api->FPDFTextObj_GetFontSize(object, &font_size) || !api->FPDFPageObj_GetRotatedBounds(object, &q)) {
      return;
    }
    const FsMatrix m = concat(own, to_page);
    const float size = font_size * std::hypot(m.c, m.d);
    const float scale = std::hypot(m.a, m.b);
    if (!(size > 0.5F) || !(scale > 0) || !std::isfinite(size) || !std::isfinite(scale)) return;
    const float ux = m.a / scale, uy = m.b / scale;
    float length = 0;
    for (const auto& [x, y] : {std::pair{q.x1, q.y1}, {q.x2, q.y2}, {q.x3, q.y3}, {q.x4, q.y4}}) {
      const float px = x * to_page.a + y * to_page.c + to_page.e, py = x * to_page.b + y * to_page.d + to_page.f;
      length = std::max(length, (px - m.e) * ux + (py - m.f) * uy);
    }
    // What is drawn may stop short of the advance (a letter's side bearing,
    // or a glyph the font lacks): the last letter's start plus a mean
    // advance reaches as far as the text was set.
    if (const auto last = last_origins.find(object); last != last_origins.end() && last->second.count > 1) {
      const float start = (last->second.x - m.e) * ux + (last->second.y - m.f) * uy;
      length =
          std::max(length, start * static_cast<float>(last->second.count) / static_cast<float>(last->second.count - 1));
    }
    const TopLeftRect origin = map_to_top_left(m.e, m.f, m.e, m.f, box);
    // The layer's writer sets its text at 0.8 of a line's height, its
    // baseline that far below the line's top.
    out.lines.push_back({std::string(trimmed), origin.x, origin.y - size, length, size / 0.8F});
  }

  // The objects of a form, at most a few forms deep.
  void read_form(FPDF_PAGEOBJECT form, const FsMatrix& to_page, int depth) {
    auto api = pdfium();
    if (depth >= kMaxFormDepth) return;
    FsMatrix own{1, 0, 0, 1, 0, 0};
    if (!api->FPDFPageObj_GetMatrix(form, &own)) return;
    const FsMatrix inner = concat(own, to_page);
    const int count = api->FPDFFormObj_CountObjects(form);
    for (int i = 0; i < count; ++i)
      read(api->FPDFFormObj_GetObject(form, static_cast<unsigned long>(i)), inner, depth + 1);
  }

  void read(FPDF_PAGEOBJECT object, const FsMatrix& to_page, int depth) {
    if (object == nullptr) return;
    const int type = pdfium()->FPDFPageObj_GetType(object);
    if (type == kPageObjectText) read_text(object, to_page);
    if (type == kPageObjectForm) read_form(object, to_page, depth);
  }
};

}  // namespace

Result<OcrPage> invisible_text(const PdfiumDocument& doc, std::uint16_t index) {
  auto page = load_page(doc, index);
  if (!page) return fail(page.error());
  auto api = pdfium();
  TextPageHandle text_page(api->FPDFText_LoadPage(page->get()));
  if (!text_page) return fail(pdfium_failure("texte de la page illisible"));
  OcrPage out;
  out.page = index;
  const ObjectTexts texts(api, text_page.get());
  InvisibleReader reader{texts, page_box(page->get()), out, last_char_origins(text_page.get())};
  const int count = api->FPDFPage_CountObjects(page->get());
  for (int i = 0; i < count; ++i) reader.read(api->FPDFPage_GetObject(page->get(), i), kIdentityMatrix, 0);
  return out;
}

Status apply_scan_op(const std::string& out, std::uint16_t expected_pages, const ScanJob& job) {
  return write_verified(out, expected_pages, [&](const std::string& tmp) { return write_edit(job, tmp); });
}

}  // namespace kavro::pdf
