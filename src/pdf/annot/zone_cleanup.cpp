#include "pdf/annot/zone_cleanup.h"

#include <algorithm>
#include <cmath>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>

#include "base/unicode.h"
#include "base/utf8.h"
#include "pdf/annot/edit_stage.h"
#include "pdf/annot/page_images.h"
#include "pdf/forms/fill.h"
#include "pdf/objects.h"
#include "pdf/page_attrs.h"

namespace kavro::pdf {
namespace {

constexpr char32_t kMask = 0x2588;
constexpr const char* kScrubbedKeys[] = {"/Title", "/Contents", "/T", "/TU", "/Subj", "/V"};
// Nested dictionaries are visited this deep inside one object.
constexpr int kMaxNesting = 32;

bool contains(const std::vector<ipc::ObjectRef>& refs, const std::optional<ipc::ObjectRef>& ref) {
  return ref && std::find(refs.begin(), refs.end(), *ref) != refs.end();
}

float nan_min(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
float nan_max(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

// The page's Annots array without the references to `refs` (and, when asked,
// without the file attachments held in it directly). unsupported for a page
// that is no dictionary or an Annots reference that leads to no array.
Status drop_from_annots(PdfObjects& doc, ipc::ObjectRef page_ref, const std::vector<ipc::ObjectRef>& refs,
                        bool direct_attachments = false) {
  QPDFObjectHandle page = object_at(doc, page_ref);
  if (!page.isDictionary()) return fail(ErrorCode::unsupported);
  if (!page.hasKey("/Annots")) return {};
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (!annots.isArray()) return annots.isIndirect() ? fail(ErrorCode::unsupported) : Status{};
  drop_refs_to(refs, annots);
  if (direct_attachments) {
    for (int i = annots.getArrayNItems() - 1; i >= 0; --i) {
      QPDFObjectHandle item = annots.getArrayItem(i);
      if (!item.isIndirect() && item.isDictionary() && item.getKey("/Subtype").isNameAndEquals("/FileAttachment")) {
        annots.eraseItem(i);
      }
    }
  }
  return {};
}

// The zone on the page's own space: (x min, y min, x max, y max).
BoxF zone_rect(const RedactZone& z, const BoxF& b, std::uint16_t rotation) {
  float ax = b[0] + z.x, ay = b[3] - z.y, bx = b[0] + z.x + z.w, by = b[3] - z.y - z.h;
  if (rotation == 90) ax = b[0] + z.y, ay = b[1] + z.x, bx = b[0] + z.y + z.h, by = b[1] + z.x + z.w;
  if (rotation == 180) ax = b[2] - z.x, ay = b[1] + z.y, bx = b[2] - z.x - z.w, by = b[1] + z.y + z.h;
  if (rotation == 270) ax = b[2] - z.y, ay = b[3] - z.x, bx = b[2] - z.y - z.h, by = b[3] - z.x - z.w;
  return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

bool meets_zone(QPDFObjectHandle annotation, const BoxF& zone) {
  if (!annotation.isDictionary()) return false;
  QPDFObjectHandle rect = annotation.getKey("/Rect");
  if (rect.isIndirect() || !rect.isArray() || rect.getArrayNItems() != 4) return false;
  float n[4];
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle item = rect.getArrayItem(i);
    n[i] = item.isNumber() ? static_cast<float>(item.getNumericValue()) : 0;
  }
  const float x0 = nan_min(n[0], n[2]), x1 = nan_max(n[0], n[2]), y0 = nan_min(n[1], n[3]), y1 = nan_max(n[1], n[3]);
  return x0 < zone[2] && x1 > zone[0] && y0 < zone[3] && y1 > zone[1];
}

// Collects the names that "Do" draws.
class DrawnNames : public QPDFObjectHandle::ParserCallbacks {
 public:
  std::set<std::string> names;

  void handleObject(QPDFObjectHandle object, size_t, size_t) override {
    if (object.isOperator()) {
      if (object.getOperatorValue() == "Do" && !operands_.empty() && operands_.front().isName()) {
        names.insert(operands_.front().getName());
      }
      operands_.clear();
    } else {
      operands_.push_back(object);
    }
  }
  void handleEOF() override {}

 private:
  std::vector<QPDFObjectHandle> operands_;
};

Status prune_page_resources(PdfObjects& doc, ipc::ObjectRef page_ref) {
  QPDF& qpdf = doc.qpdf();
  QPDFObjectHandle page = object_at(doc, page_ref);
  std::string content;
  if (page.isDictionary()) content = page_content_data(page, SIZE_MAX).value_or(std::string());
  DrawnNames drawn;
  try {
    QPDFObjectHandle::parseContentStream(qpdf.newStream(content), &drawn);
  } catch (const std::exception&) {
    return fail(ErrorCode::unsupported);
  }
  auto inherited = inherited_page_attr(doc, page_ref, "Resources");
  QPDFObjectHandle resources =
      inherited && inherited->isDictionary() ? inherited->shallowCopy() : QPDFObjectHandle::newDictionary();
  if (resources.hasKey("/XObject")) {
    QPDFObjectHandle all = resources.getKey("/XObject");
    QPDFObjectHandle kept = QPDFObjectHandle::newDictionary();
    if (all.isDictionary()) {
      for (const auto& key : all.getKeys()) {
        if (drawn.names.contains(key)) kept.replaceKey(key, all.getKey(key));
      }
    }
    resources.replaceKey("/XObject", kept);
  }
  if (!page.isDictionary()) return fail(ErrorCode::unsupported);
  page.replaceKey("/Resources", resources);
  page.removeKey("/Thumb");
  page.removeKey("/PieceInfo");
  return {};
}

// --- the scrub --------------------------------------------------------------

char32_t lower_one(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  if (c <= 0xFF) return c;
  return base::lower_case_first(c);
}

// The text with every occurrence of a term blacked out, or nothing when no
// term occurs in it.
std::optional<std::string> masked(const std::string& text, const RedactionTerms& terms) {
  const std::string lowered = base::lower_case(text);
  std::vector<std::u32string> matching;
  for (const auto& term : terms) {
    if (!term.empty() && lowered.find(term) != std::string::npos) matching.push_back(base::decode_utf8_lossy(term));
  }
  if (matching.empty()) return std::nullopt;
  std::u32string chars = base::decode_utf8_lossy(text);
  std::u32string low(chars.size(), 0);
  std::transform(chars.begin(), chars.end(), low.begin(), lower_one);
  std::vector<bool> marks(chars.size(), false);
  bool any = false;
  for (const auto& term : matching) {
    for (std::size_t at = low.find(term); at != std::u32string::npos; at = low.find(term, at + 1)) {
      std::fill(marks.begin() + static_cast<std::ptrdiff_t>(at),
                marks.begin() + static_cast<std::ptrdiff_t>(at + term.size()), true);
      any = true;
    }
  }
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if ((marks[i] || !any) && !base::is_white_space(chars[i])) chars[i] = kMask;
  }
  return base::encode_utf8(chars);
}

struct ScrubState {
  const RedactionTerms& terms;
  std::vector<ipc::ObjectRef> attachments;
  std::vector<ipc::ObjectRef> kids;
  bool field_value = false;
};

// One dictionary, and the dictionaries held directly inside it.
void scrub_dictionary(QPDF& qpdf, QPDFObjectHandle dict, ScrubState& state, int depth) {
  for (const char* key : {"/Metadata", "/PieceInfo", "/PDFKavroEdit"}) dict.removeKey(key);
  for (const char* key : kScrubbedKeys) {
    QPDFObjectHandle value = dict.getKey(key);
    if (!value.isString()) continue;
    // The text reader takes direct strings only.
    const QPDFObjectHandle direct = value.isIndirect() ? QPDFObjectHandle::newString(value.getStringValue()) : value;
    const auto result = masked(pdf_text_to_string(direct), state.terms);
    if (!result) continue;
    // A string behind a reference is masked where it lies.
    if (value.isIndirect()) {
      qpdf.replaceObject(value.getObjGen(), utf16be_text_string(*result));
    } else {
      dict.replaceKey(key, utf16be_text_string(*result));
    }
    if (std::string_view(key) == "/V") {
      dict.removeKey("/AP");
      QPDFObjectHandle kids = dict.getKey("/Kids");
      if (kids.isArray() && !kids.isIndirect()) {
        for (const auto& kid : kids.aitems()) {
          if (const auto ref = ref_of(kid)) state.kids.push_back(*ref);
        }
      }
      state.field_value = true;
    } else if (std::string_view(key) == "/Contents") {
      dict.removeKey("/RC");
      dict.removeKey("/AP");
    }
  }
  if (depth >= kMaxNesting) return;
  for (const auto& key : dict.getKeys()) {
    QPDFObjectHandle value = dict.getKey(key);
    if (value.isIndirect()) continue;
    if (value.isDictionary()) scrub_dictionary(qpdf, value, state, depth + 1);
    if (value.isArray()) {
      for (auto& item : value.aitems()) {
        if (!item.isIndirect() && item.isDictionary()) scrub_dictionary(qpdf, item, state, depth + 1);
      }
    }
  }
}

}  // namespace

Status clean_zone_pages(PdfObjects& doc, const PageMap& pages, const std::vector<RedactZone>& zones) {
  std::vector<ipc::ObjectRef> removed, zone_pages;
  try {
    for (const auto& zone : zones) {
      if (static_cast<std::size_t>(zone.page) >= pages.size()) continue;
      const ipc::ObjectRef page = pages[zone.page];
      auto box = effective_page_box(doc, page);
      if (!box) return fail(box.error());
      const BoxF rect = zone_rect(zone, *box, page_rotation(doc, page));
      std::vector<ipc::ObjectRef> hits;
      for (const auto& annotation : collect_page_annotation_ids(doc, {page})) {
        if (meets_zone(object_at(doc, annotation), rect)) hits.push_back(annotation);
      }
      if (!hits.empty()) {
        if (auto dropped = drop_from_annots(doc, page, hits); !dropped) return dropped;
        removed.insert(removed.end(), hits.begin(), hits.end());
      }
      if (!contains(zone_pages, page)) zone_pages.push_back(page);
    }

    // Pop-ups and replies of what went.
    std::vector<ipc::ObjectRef> marked;
    for (const auto& annotation : collect_page_annotation_ids(doc, pages)) {
      if (contains(removed, annotation)) continue;
      QPDFObjectHandle dict = object_at(doc, annotation);
      if (!dict.isDictionary()) continue;
      if (contains(removed, ref_of(dict.getKey("/Parent"))) || contains(removed, ref_of(dict.getKey("/IRT")))) {
        marked.push_back(annotation);
      }
    }
    if (!marked.empty()) {
      for (const auto& page : pages) {
        if (auto dropped = drop_from_annots(doc, page, marked); !dropped) return dropped;
      }
      removed.insert(removed.end(), marked.begin(), marked.end());
    }

    for (const auto& page : zone_pages) {
      if (auto pruned = prune_page_resources(doc, page); !pruned) return pruned;
    }
  } catch (const std::exception&) {
    return fail(ErrorCode::unsupported);
  }
  drop_replaced_page_structure(doc, zone_pages, removed, 0);
  delete_objects(doc, removed);
  return {};
}

Status scrub_redacted_text(PdfObjects& doc, const RedactionTerms& terms) {
  QPDF& qpdf = doc.qpdf();
  ScrubState state{terms, {}, {}, false};
  try {
    QPDFObjectHandle trailer = qpdf.getTrailer();
    trailer.removeKey("/Info");
    QPDFObjectHandle root = trailer.getKey("/Root");
    if (root.isIndirect() && root.isDictionary()) {
      for (const char* key : {"/Metadata", "/AF", "/Collection", "/PieceInfo", "/AA", "/SpiderInfo"}) {
        root.removeKey(key);
      }
      QPDFObjectHandle open = root.getKey("/OpenAction");
      if (root.hasKey("/OpenAction") && (open.isIndirect() || !open.isArray())) root.removeKey("/OpenAction");
      QPDFObjectHandle names = root.getKey("/Names");
      if (names.isDictionary()) {
        names.removeKey("/EmbeddedFiles");
        names.removeKey("/JavaScript");
      }
    }
    for (QPDFObjectHandle object : qpdf.getAllObjects()) {
      const auto ref = ref_of(object);
      if (object.isStream()) object = object.getDict();
      if (!object.isDictionary()) continue;
      if (ref && object.getKey("/Subtype").isNameAndEquals("/FileAttachment")) state.attachments.push_back(*ref);
      scrub_dictionary(qpdf, object, state, 0);
    }
    for (const auto& kid : state.kids) {
      QPDFObjectHandle dict = object_at(doc, kid);
      if (dict.isDictionary()) dict.removeKey("/AP");
    }
  } catch (const std::exception& error) {
    return fail(EngineError::internal(error.what()));
  }
  if (state.field_value) ensure_need_appearances(doc);

  auto pages = build_page_map(doc);
  if (!pages) return fail(pages.error());
  for (const auto& page : *pages) {
    // Only attachments to remove make an unusable page a failure.
    auto dropped = drop_from_annots(doc, page, state.attachments, true);
    if (!dropped && !state.attachments.empty()) return dropped;
  }
  delete_objects(doc, state.attachments);
  return {};
}

}  // namespace kavro::pdf
