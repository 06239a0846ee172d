#include "pdf/scan/scan_edits.h"

#include <algorithm>
#include <limits>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/objects.h"
#include "pdf/page_attrs.h"
#include "pdf/qpdf_errors.h"
#include "pdf/save/edit_stage.h"
#include "pdf/write.h"

namespace kavro::pdf {
namespace {

using Box = std::array<float, 4>;

constexpr float kMinCroppedSide = 36;
constexpr int kMaxCountLevels = 32;

QPDFObjectHandle box_array(const Box& box) {
  QPDFObjectHandle array = QPDFObjectHandle::newArray();
  for (float v :
       {std::min(box[0], box[2]), std::min(box[1], box[3]), std::max(box[0], box[2]), std::max(box[1], box[3])}) {
    array.appendItem(real_of(v));
  }
  return array;
}

Status autocrop(PdfObjects& doc, const std::vector<CropMargins>& margins) {
  auto pages = document_pages(doc);
  if (!pages) return fail(ErrorCode::unsupported);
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
  auto pages = document_pages(doc);
  if (!pages) return fail(ErrorCode::unsupported);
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
    if (!parent.isIndirect()) return fail(ErrorCode::unsupported);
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
    QPDFObjectHandle node = parent;
    for (int level = 0; level < kMaxCountLevels; ++level) {
      if (!node.isDictionary()) return fail(ErrorCode::unsupported);
      QPDFObjectHandle count = node.getKey("/Count");
      if (!count.isInteger()) return fail(ErrorCode::unsupported);
      const long long value = count.getIntValue();
      if (value == std::numeric_limits<long long>::max()) return fail(ErrorCode::corrupted);
      node.replaceKey("/Count", QPDFObjectHandle::newInteger(value + 1));
      QPDFObjectHandle up = node.getKey("/Parent");
      if (!up.isIndirect()) break;
      node = up;
    }
  }
  // The cached page list no longer matches the tree.
  qpdf.updateAllPagesCache();
  return {};
}

Status write_edit(const ScanJob& job, const std::string& tmp) {
  if (const auto* ocr = std::get_if<std::vector<OcrPage>>(&job.edit)) return add_ocr_text_layer(job.source, tmp, *ocr);
  if (const auto* images = std::get_if<std::vector<PageJpeg>>(&job.edit)) {
    const std::vector<ipc::Ann> add;
    const std::vector<ipc::ObjectRef> remove;
    const std::vector<ipc::FieldValue> fields;
    const SaveImages files;
    const std::vector<RedactZone> zones;
    const RedactionTerms terms;
    return write_object_edits(job.source, tmp, ObjectEdits{add, remove, fields, *images, files, zones, terms});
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

Status apply_scan_op(const std::string& out, std::uint16_t expected_pages, const ScanJob& job) {
  return write_verified(out, expected_pages, [&](const std::string& tmp) { return write_edit(job, tmp); });
}

}  // namespace kavro::pdf
