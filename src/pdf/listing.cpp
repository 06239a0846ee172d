#include "pdf/listing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <qpdf/QPDFObjectHandle.hh>
#include <string_view>

#include "ipc/json_reader.h"
#include "pdf/form_fields.h"
#include "pdf/geometry.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/page_attrs.h"
#include "pdf/qpdf_errors.h"
#include "pdf/text_cut.h"
#include "pdf/unicode.h"

namespace kavro::pdf {
namespace {

// Bounds on the replies.
// The stored editing record is read only up to this size.
// A record still describes an annotation moved or a page resized by less.
constexpr float kEditTolerance = 0.5f;

constexpr std::string_view kListedSubtypes[] = {"Ink",       "Line",      "Text",     "Link",     "Stamp",
                                                "Square",    "Circle",    "Polygon",  "FreeText", "PolyLine",
                                                "Highlight", "Underline", "StrikeOut"};

float nan_min(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
float nan_max(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

struct PageGeometry {
  BoxF box;      // as effective_page_box gives it
  PageBox page;  // L, B, R, T and the rotation
};

std::optional<PageGeometry> page_geometry(PdfObjects& doc, ipc::ObjectRef ref) {
  const auto box = effective_page_box(doc, ref);
  if (!box) return std::nullopt;
  const auto& b = *box;
  return PageGeometry{b, PageBox{nan_min(b[0], b[2]), nan_min(b[1], b[3]), nan_max(b[0], b[2]), nan_max(b[1], b[3]),
                                 page_rotation(doc, ref)}};
}

std::uint16_t page_index(std::size_t number) {
  return static_cast<std::uint16_t>(std::min<std::size_t>(number, 65535));
}

// Four numbers of a record, as an array.
std::optional<BoxF> four_numbers(const ipc::JsonValue* value) {
  if (value == nullptr || value->kind != ipc::JsonKind::array || value->items.size() != 4) return std::nullopt;
  BoxF out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto n = value->items[i].as_f32();
    if (!n) return std::nullopt;
    out[i] = *n;
  }
  return out;
}

bool close_to(const BoxF& a, const BoxF& b) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (!(std::fabs(a[i] - b[i]) < kEditTolerance)) return false;
  }
  return true;
}

// The record the save pipeline stored with an annotation it wrote, handed
// back only while the annotation and its page still match it.
std::optional<std::string> edit_record(const QPDFObjectHandle& annotation, const PageGeometry& geometry) {
  QPDFObjectHandle dict = annotation;
  // Asking for a missing key makes the model build a described null: look first.
  if (!dict.hasKey("/PDFKavroEdit")) return std::nullopt;
  QPDFObjectHandle stored = dict.getKey("/PDFKavroEdit");
  if (stored.isIndirect() || !stored.isString()) return std::nullopt;
  const std::string bytes = stored.getStringValue();
  if (bytes.size() > kMaxEditBytes) return std::nullopt;

  ipc::JsonValue record;
  ipc::JsonError error;
  if (!ipc::parse_json_value(bytes, record, error)) return std::nullopt;
  const ipc::JsonValue *v, *vb, *rot, *rect, *a;
  if (record.kind == ipc::JsonKind::object) {
    v = record.find("v"), vb = record.find("vb"), rot = record.find("rot"), rect = record.find("rect");
    a = record.find("a");
  } else if (record.kind == ipc::JsonKind::array && record.items.size() == 5) {
    v = &record.items[0], vb = &record.items[1], rot = &record.items[2], rect = &record.items[3];
    a = &record.items[4];
  } else {
    return std::nullopt;
  }
  if (v == nullptr || rot == nullptr || a == nullptr) return std::nullopt;
  const auto version = v->as_u64(255);
  const auto rotation = rot->as_u64(65535);
  const auto old_box = four_numbers(vb);
  const auto old_rect = four_numbers(rect);
  if (!version || !rotation || !old_box || !old_rect) return std::nullopt;  // an unreadable record

  if (*version != 1 || *rotation != geometry.page.rotation) return std::nullopt;
  if (!close_to(*old_box, geometry.box)) return std::nullopt;
  const auto current = read_rect(annotation);
  if (!current || !close_to(*old_rect, *current)) return std::nullopt;
  if (a->kind != ipc::JsonKind::object) return std::nullopt;
  std::string out;
  ipc::write_json_sorted(*a, out);
  return out;
}

void apply(const TopLeftRect& rect, float& x, float& y, float& w, float& h) {
  x = rect.x, y = rect.y, w = rect.w, h = rect.h;
}

}  // namespace

Result<std::vector<ipc::Existing>> list_annots(const std::string& path, const std::optional<std::string>& password) {
  auto doc = load_pdf_for_reading(path, password);
  if (!doc) return fail(doc.error());
  // A page tree the model cannot walk has no pages to list.
  const std::vector<QPDFObjectHandle> pages = document_pages(*doc).value_or(std::vector<QPDFObjectHandle>{});

  std::vector<ipc::Existing> list;
  try {
    for (std::size_t number = 0; number < pages.size(); ++number) {
      QPDFObjectHandle page = pages[number];
      const auto page_ref = ref_of(page);
      if (!page_ref) continue;
      const auto geometry = page_geometry(*doc, *page_ref);
      if (!geometry) continue;
      QPDFObjectHandle annots = page.getKey("/Annots");
      if (!annots.isArray()) continue;
      for (auto& entry : annots.aitems()) {
        const auto ref = ref_of(entry);
        QPDFObjectHandle annotation = entry;
        if (!ref || !annotation.isDictionary()) continue;
        const auto sub = name_of(annotation.getKey("/Subtype"));
        if (!sub ||
            std::find(std::begin(kListedSubtypes), std::end(kListedSubtypes), *sub) == std::end(kListedSubtypes)) {
          continue;
        }
        const auto items = array_of(annotation.getKey("/Rect"));
        if (!items || items->size() != 4) continue;
        const std::vector<float> n = numbers_to_f32(*items);

        ipc::Existing item;
        item.oid = *ref;
        item.page = page_index(number);
        item.sub = *sub;
        apply(map_to_top_left(nan_min(n[0], n[2]), nan_min(n[1], n[3]), nan_max(n[0], n[2]), nan_max(n[1], n[3]),
                              geometry->page),
              item.x, item.y, item.w, item.h);
        if ((*sub == "FreeText" || *sub == "Text") && annotation.hasKey("/Contents")) {
          item.text = cut_to_chars(pdf_text_to_string(annotation.getKey("/Contents")), kMaxNoteChars);
        }
        if (*sub == "FreeText") {
          QPDFObjectHandle da = annotation.getKey("/DA");
          if (!da.isIndirect() && da.isString()) {
            item.da = encode_utf8(decode_utf8_lossy(std::string_view(da.getStringValue()).substr(0, kMaxDaBytes)));
          }
        }
        item.edit = edit_record(annotation, *geometry);
        list.push_back(std::move(item));
        if (list.size() >= kMaxAnnots) return list;
      }
    }
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  return list;
}

namespace {

std::string field_name(PdfObjects& doc, ipc::ObjectRef widget) {
  std::vector<std::string> parts;
  std::optional<ipc::ObjectRef> at = widget;
  for (int visited = 0; at && visited < kMaxNameDepth; ++visited) {
    QPDFObjectHandle dict = object_at(doc, *at);
    if (!dict.isDictionary()) break;
    if (dict.hasKey("/T")) parts.push_back(pdf_text_to_string(dict.getKey("/T")));
    at = ref_of(dict.getKey("/Parent"));
  }
  std::string name;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (!name.empty() || part != parts.rbegin()) name += '.';
    name += *part;
  }
  return name;
}

}  // namespace

Result<std::vector<ipc::Field>> list_forms(const std::string& path, const std::optional<std::string>& password) {
  auto doc = load_pdf_for_reading(path, password);
  if (!doc) return fail(doc.error());
  // A page tree the model cannot walk has no pages to list.
  const std::vector<QPDFObjectHandle> pages = document_pages(*doc).value_or(std::vector<QPDFObjectHandle>{});

  std::vector<ipc::Field> list;
  try {
    for (std::size_t number = 0; number < pages.size(); ++number) {
      const auto page_ref = ref_of(pages[number]);
      if (!page_ref) continue;
      const auto geometry = page_geometry(*doc, *page_ref);
      if (!geometry) continue;
      for (const ipc::ObjectRef widget : list_form_widgets(*doc, *page_ref)) {
        auto kind = field_kind(*doc, widget);
        if (!kind) continue;
        const auto rect = field_rect(*doc, widget);
        if (!rect) continue;

        ipc::Field field;
        field.oid = widget;
        field.page = page_index(number);
        apply(map_to_top_left((*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3], geometry->page), field.x, field.y,
              field.w, field.h);
        if (const auto value = inherited_page_attr(*doc, widget, "V")) field.value = pdf_text_to_string(*value);
        // A choice offers and shows the texts of its options; the form
        // filling stores the value that goes with the one chosen.
        if (*kind == "choice") {
          const auto options = choice_options(*doc, widget);
          field.value = choice_label(options, field.value);
          for (const auto& option : options) field.options.push_back(option.label);
        }
        if (*kind == "text") {
          field.multiline = is_multiline(*doc, widget);
          const auto most = max_length(*doc, widget).value_or(0);
          field.max_len =
              static_cast<std::uint32_t>(std::min<std::size_t>(most, std::numeric_limits<std::uint32_t>::max()));
        }
        field.name = field_name(*doc, widget);
        if (*kind == "check") field.on = checkbox_on_state(*doc, widget);
        field.kind = std::move(*kind);
        list.push_back(std::move(field));
        if (list.size() >= kMaxFields) return list;
      }
    }
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  return list;
}

}  // namespace kavro::pdf
