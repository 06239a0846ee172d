#include "pdf/save/edit_stage.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <type_traits>

#include "pdf/annot/writers.h"
#include "pdf/objects.h"
#include "pdf/page_attrs.h"
#include "pdf/qpdf_errors.h"
#include "pdf/save/burnt_pages.h"
#include "pdf/save/copy_redaction.h"
#include "pdf/save/edit_data.h"
#include "pdf/save/fill.h"
#include "pdf/save/redaction_parts.h"
#include "pdf/save/span_texts.h"
#include "pdf/save/text_scrub.h"
#include "pdf/save/zone_cleanup.h"
#include "pdf/save/zoned_pictures.h"
#include "pdf/used_resources.h"

namespace kavro::pdf {
namespace {

// Bounds on the work of one save, checked before the file is read.
constexpr std::size_t kMaxAddedItems = 5000;
constexpr std::size_t kMaxRemovedItems = 5000;
constexpr std::size_t kMaxPenPoints = 200'000;
constexpr const char* kLabelAnnotations = "annotations";
// Object numbers must leave room for everything a save adds.
constexpr std::uint64_t kMaxStartObjectNumber = 4'293'967'295ull;
// NoRotate: the appearance keeps its upright drawing on a turned page.
constexpr std::int64_t kNoRotateFlag = 16;
// Nesting of form fields followed when pruning.
constexpr int kMaxFieldDepth = 7;

constexpr std::string_view kRemovableSubtypes[] = {"Ink",       "Line",      "Text",     "Link",     "Stamp",
                                                   "Square",    "Circle",    "Polygon",  "FreeText", "PolyLine",
                                                   "Highlight", "Underline", "StrikeOut"};

QPDFObjectHandle handle_of(PdfObjects& doc, ipc::ObjectRef ref) {
  return doc.qpdf().getObject(static_cast<int>(ref.num), ref.gen);
}

bool same_ref(QPDFObjectHandle item, const ipc::ObjectRef& ref) {
  const auto r = ref_of(item);
  return r && *r == ref;
}

bool is_removable(PdfObjects& doc, ipc::ObjectRef ref) {
  QPDFObjectHandle object = object_at(doc, ref);
  if (!object.isDictionary() || !object.hasKey("/Subtype")) return false;
  const auto subtype = name_of(object.getKey("/Subtype"));
  return subtype && std::find(std::begin(kRemovableSubtypes), std::end(kRemovableSubtypes), *subtype) !=
                        std::end(kRemovableSubtypes);
}

}  // namespace

void delete_objects(PdfObjects& doc, const std::vector<ipc::ObjectRef>& refs,
                    const std::vector<ipc::ObjectRef>* holders) {
  std::set<QPDFObjGen> gone;
  for (const auto& r : refs) gone.insert(QPDFObjGen(static_cast<int>(r.num), r.gen));
  if (gone.empty()) return;
  QPDF* const own = &doc.qpdf();
  // A page may hold objects of another document (the burnt pages a copying
  // save writes from there), numbered like ours: those are neither gone nor
  // able to refer to what is.
  auto ours = [&](QPDFObjectHandle h) { return h.getOwningQPDF() == own; };
  auto refers_to_gone = [&](QPDFObjectHandle h) { return h.isIndirect() && ours(h) && gone.contains(h.getObjGen()); };
  // Followed: direct parts always, objects held by reference only from the
  // trailer down.
  auto followed = [&](QPDFObjectHandle h) {
    return h.isIndirect() ? holders == nullptr && ours(h) : h.isArray() || h.isDictionary();
  };

  std::set<QPDFObjGen> seen;
  std::vector<QPDFObjectHandle> work;
  if (holders != nullptr) {
    for (const auto& ref : *holders) work.push_back(object_at(doc, ref));
  } else {
    work.push_back(doc.qpdf().getTrailer());
  }
  while (!work.empty()) {
    QPDFObjectHandle h = work.back();
    work.pop_back();
    if (h.isIndirect()) {
      if (gone.contains(h.getObjGen()) || !seen.insert(h.getObjGen()).second) continue;
    }
    if (h.isStream()) h = h.getDict();
    if (h.isDictionary()) {
      // The entries as held: listing the keys would read every object they
      // refer to.
      for (auto& [key, value] : h.getDictAsMap()) {
        if (refers_to_gone(value)) {
          h.removeKey(key);
        } else if (followed(value)) {
          work.push_back(value);
        }
      }
    } else if (h.isArray()) {
      std::set<QPDFObjGen> dropped;
      for (int i = 0; i < h.getArrayNItems();) {
        QPDFObjectHandle item = h.getArrayItem(i);
        if (refers_to_gone(item) && dropped.insert(item.getObjGen()).second) {
          h.eraseItem(i);
          continue;
        }
        if (!refers_to_gone(item) && followed(item)) work.push_back(item);
        ++i;
      }
    }
  }
  for (const QPDFObjGen& og : gone) doc.qpdf().replaceObject(og, QPDFObjectHandle::newNull());
}

namespace {

Status remove_annotations(PdfObjects& doc, const PageMap& pages, const std::vector<ipc::ObjectRef>& remove) {
  std::vector<ipc::ObjectRef> removable;
  for (const auto& ref : remove) {
    if (is_removable(doc, ref)) removable.push_back(ref);
  }
  if (removable.empty()) return {};
  for (const ipc::ObjectRef& page_ref : pages) {
    if (auto dropped = drop_page_annotations(doc, page_ref, removable); !dropped) return dropped;
  }
  delete_objects(doc, removable);
  return {};
}

float number_or_zero(QPDFObjectHandle h) { return h.isNumber() ? static_cast<float>(h.getNumericValue()) : 0; }

// new = old × L, both as [a b c d e f].
Matrix times_linear(const Matrix& m, const Matrix& l) {
  return {m[0] * l[0] + m[1] * l[2], m[0] * l[1] + m[1] * l[3], m[2] * l[0] + m[3] * l[2],
          m[2] * l[1] + m[3] * l[3], m[4] * l[0] + m[5] * l[2], m[4] * l[1] + m[5] * l[3]};
}

// A new annotation laid out on the upright page, taken into the page's space.
void turn_annotation(PdfObjects& doc, ipc::ObjectRef ref, const Matrix& m) {
  QPDFObjectHandle annot = object_at(doc, ref);
  if (!annot.isDictionary()) return;
  if (annot.hasKey("/Rect")) {
    auto turned = numbers_to_points(m, annot.getKey("/Rect"));
    if (turned && turned->getArrayNItems() == 4) {
      const auto n = numbers_to_f32(turned->getArrayAsVector());
      const BoxF rect{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
      annot.replaceKey("/Rect", real_array(rect));
    }
  }
  for (const char* key : {"/QuadPoints", "/L", "/Vertices", "/CL"}) {
    if (!annot.hasKey(key)) continue;
    if (auto turned = numbers_to_points(m, annot.getKey(key))) annot.replaceKey(key, *turned);
  }
  if (annot.hasKey("/InkList") && annot.getKey("/InkList").isArray()) {
    QPDFObjectHandle ink = QPDFObjectHandle::newArray();
    for (const QPDFObjectHandle& stroke : annot.getKey("/InkList").getArrayAsVector()) {
      if (auto turned = numbers_to_points(m, stroke)) ink.appendItem(*turned);
    }
    annot.replaceKey("/InkList", ink);
  }
  if (annot.hasKey("/F")) {
    QPDFObjectHandle f = annot.getKey("/F");
    std::int64_t flags = 0;
    if (f.isInteger()) {
      flags = f.getIntValue();
    } else if (f.isReal() && std::isfinite(f.getNumericValue()) && std::fabs(f.getNumericValue()) < 9.0e18) {
      flags = static_cast<std::int64_t>(f.getNumericValue());
    }
    if ((flags & kNoRotateFlag) != 0) return;
  }
  if (!annot.hasKey("/AP")) return;
  QPDFObjectHandle ap = annot.getKey("/AP");
  if (ap.isIndirect() || !ap.isDictionary()) return;
  std::vector<QPDFObjectHandle> forms;
  for (const std::string& key : ap.getKeys()) {
    QPDFObjectHandle value = ap.getKey(key);
    if (value.isIndirect()) {
      forms.push_back(value);
    } else if (value.isDictionary()) {
      for (const std::string& state : value.getKeys()) {
        if (value.getKey(state).isIndirect()) forms.push_back(value.getKey(state));
      }
    }
  }
  const Matrix linear{m[0], m[1], m[2], m[3], 0, 0};
  for (QPDFObjectHandle& form : forms) {
    if (!form.isStream()) continue;
    QPDFObjectHandle dict = form.getDict();
    Matrix old{1, 0, 0, 1, 0, 0};
    if (dict.hasKey("/Matrix")) {
      QPDFObjectHandle given = dict.getKey("/Matrix");
      if (given.isArray() && given.getArrayNItems() == 6) {
        const auto items = given.getArrayAsVector();
        if (std::all_of(items.begin(), items.end(), [](QPDFObjectHandle i) { return i.isNumber(); })) {
          for (std::size_t i = 0; i < 6; ++i) old[i] = number_or_zero(items[i]);
        }
      }
    }
    dict.replaceKey("/Matrix", real_array(times_linear(old, linear)));
  }
}

Status append_to_page(PdfObjects& doc, ipc::ObjectRef page_ref, ipc::ObjectRef annot) {
  QPDFObjectHandle page = object_at(doc, page_ref);
  if (!page.isDictionary()) return fail(ErrorCode::unsupported);
  QPDFObjectHandle added = handle_of(doc, annot);
  if (page.hasKey("/Annots")) {
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (annots.isIndirect()) {
      if (!annots.isArray()) return fail(ErrorCode::unsupported);
      annots.appendItem(added);
      return {};
    }
    if (annots.isArray()) {
      annots.appendItem(added);
      return {};
    }
  }
  QPDFObjectHandle fresh = QPDFObjectHandle::newArray();
  fresh.appendItem(added);
  page.replaceKey("/Annots", fresh);
  return {};
}

Status add_annotations(PdfObjects& doc, const PageMap& pages, const ObjectEdits& edits) {
  for (const ipc::Ann& item : edits.add) {
    if (std::holds_alternative<ipc::ann::Rd>(item)) continue;
    const std::uint16_t index = std::visit([](const auto& a) { return a.page; }, item);
    if (index >= pages.size()) return fail(ErrorCode::corrupted);
    const ipc::ObjectRef page = pages[index];
    const auto box = effective_page_box(doc, page);
    if (!box) return fail(box.error());
    const std::uint16_t rotation = page_rotation(doc, page);
    const WriteContext context{doc, placement_origin(*box, rotation), pages, edits.images};
    const Written written = write_annotation(context, item);
    if (!written) return fail(written.error());
    if (!*written) continue;
    const ipc::ObjectRef annot = **written;
    if (rotation != 0) turn_annotation(doc, annot, page_matrix(*box, rotation));
    annotation_edit_data(doc, annot, item, *box, rotation);
    if (auto appended = append_to_page(doc, page, annot); !appended) return appended;
  }
  return {};
}

Status check_limits(const ObjectEdits& edits) {
  if (edits.page_images.size() > kMaxPageImages) return fail(EngineError::too_large(kLabelPageImages));
  std::size_t pen_points = 0;
  for (const ipc::Ann& item : edits.add) {
    if (const auto* pen = std::get_if<ipc::ann::Pen>(&item)) pen_points += pen->pts.size();
  }
  if (edits.add.size() > kMaxAddedItems || edits.remove.size() > kMaxRemovedItems || pen_points > kMaxPenPoints) {
    return fail(EngineError::too_large(kLabelAnnotations));
  }
  return {};
}

Result<PdfObjects> load_source(const std::string& source) {
  if (source.find('\0') != std::string::npos) return fail(ErrorCode::unsupported);
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(ErrorCode::unsupported);
  struct stat info {};
  const std::uint64_t size = ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  auto doc = read_pdf_objects(fd, size, LoadSettings{});
  if (!doc && doc.error().kind == ModelError::Kind::password) return fail(protected_file_error());
  if (!doc) return fail(model_load_error(doc.error(), ErrorCode::unsupported));
  // Refused now rather than after minutes of work.
  if (auto fits = check_object_streams_fit(*doc); !fits) return fail(fits.error());
  return std::move(*doc);
}

Status edit_document(PdfObjects& doc, const std::string& dest, const ObjectEdits& edits) {
  if (doc.qpdf().getTrailer().hasKey("/Encrypt")) return fail(protected_file_error());
  if (largest_object_number(doc) > kMaxStartObjectNumber) return fail(ErrorCode::unsupported);
  auto pages = build_page_map(doc);
  if (!pages) return fail(pages.error());
  if (auto removed = remove_annotations(doc, *pages, edits.remove); !removed) return removed;
  if (auto added = add_annotations(doc, *pages, edits); !added) return added;
  if (auto filled = fill_form_fields(doc, edits.fields); !filled) return filled;
  bool materialized = false;
  // Its streams are read when `doc` is written.
  std::optional<PdfObjects> burnt;
  if (!edits.zones.empty()) {
    materialize_page_resources(doc);
    materialized = true;
    RedactionTerms terms = edits.terms;
    TakenAway away;
    ZonedSamples zoned;
    if (!edits.burnt_pages.empty()) {
      auto read = zoned_samples(doc, *pages, edits.zones);
      if (!read) return fail(read.error());
      zoned = std::move(*read);
      auto loaded = load_source(edits.burnt_pages);
      if (!loaded) return fail(EngineError::internal("pages biffées illisibles"));
      burnt.emplace(std::move(*loaded));
      if (auto took = take_burnt_pages(doc, *pages, edits.zones, *burnt, away, edits.pictures); !took) return took;
    }
    if (auto cleaned = clean_zone_pages(doc, *pages, edits.zones, nullptr, &away.covered); !cleaned) return cleaned;
    for (const auto& text : away.covered) add_text_terms(text, terms);
    if (auto settled = settle_terms(terms); !settled) return settled;
    // What the zones took may still be listed where nothing draws it, or
    // drawn elsewhere.
    if (auto kept = keep_used_resources(doc); !kept) return kept;
    if (auto painted = paint_zoned_samples(doc, *pages, zoned); !painted) return painted;
    if (auto masked = mask_span_texts(doc, *pages, edits.zones, terms); !masked) return masked;
    if (auto scrubbed = scrub_redacted_text(doc, terms); !scrubbed) return scrubbed;
    prune_unreachable(doc);
  }
  if (!edits.page_images.empty()) {
    if (!materialized) materialize_page_resources(doc);
    const auto replaced = pages_for_images(edits.page_images, *pages);
    const auto annotations = collect_page_annotation_ids(doc, replaced);
    for (const PageJpeg& image : edits.page_images) {
      if (auto done = replace_page_with_image(doc, *pages, image); !done) return done;
    }
    drop_replaced_page_structure(doc, replaced, annotations, 1);
    prune_unreachable(doc);
  }
  if (edits.finish) {
    if (auto finished = edits.finish(doc); !finished) return finished;
  }
  return write_pdf_objects(doc, dest);
}

// A copy of the direct parts of a value; references stay references.
QPDFObjectHandle direct_copy(QPDFObjectHandle value) {
  if (value.isIndirect()) return value;
  if (value.isDictionary()) {
    QPDFObjectHandle out = QPDFObjectHandle::newDictionary();
    for (const std::string& key : value.getKeys()) out.replaceKey(key, direct_copy(value.getKey(key)));
    return out;
  }
  if (value.isArray()) {
    QPDFObjectHandle out = QPDFObjectHandle::newArray();
    for (const QPDFObjectHandle& item : value.getArrayAsVector()) out.appendItem(direct_copy(item));
    return out;
  }
  return value.shallowCopy();
}

}  // namespace

Result<PdfObjects> read_edit_source(const std::string& source) {
  try {
    auto doc = load_source(source);
    // Counting the objects parses each of them.
    if (doc) largest_object_number(*doc);
    return doc;
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
}

Status write_object_edits(const std::string& source, const std::string& dest, const ObjectEdits& edits) {
  if (auto limited = check_limits(edits); !limited) return limited;
  if (!edits.read_ahead) {
    if (auto copied = redact_copying(source, dest, edits)) return *copied;
  }
  auto doc = edits.read_ahead ? edits.read_ahead() : load_source(source);
  if (!doc) return fail(doc.error());
  Status result;
  try {
    result = edit_document(*doc, dest, edits);
  } catch (...) {
    result = fail(qpdf_error(std::current_exception()));
  }
  if (edits.spent) edits.spent(std::move(*doc));
  return result;
}

Result<PageMap> build_page_map(PdfObjects& doc) {
  auto pages = document_pages(doc);
  if (!pages) return fail(pages.error());
  PageMap map;
  map.reserve(pages->size());
  for (const QPDFObjectHandle& page : *pages) {
    if (const auto ref = ref_of(page)) map.push_back(*ref);
  }
  return map;
}

Status drop_page_annotations(PdfObjects& doc, ipc::ObjectRef page_ref, const std::vector<ipc::ObjectRef>& refs,
                             bool direct_attachments) {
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

void drop_refs_to(const std::vector<ipc::ObjectRef>& refs, QPDFObjectHandle& array) {
  if (!array.isArray()) return;
  for (int i = 0; i < array.getArrayNItems();) {
    QPDFObjectHandle item = array.getArrayItem(i);
    if (std::any_of(refs.begin(), refs.end(), [&](const ipc::ObjectRef& r) { return same_ref(item, r); })) {
      array.eraseItem(i);
    } else {
      ++i;
    }
  }
}

std::optional<QPDFObjectHandle> numbers_to_points(const Matrix& m, const QPDFObjectHandle& object) {
  QPDFObjectHandle array = object;
  if (!array.isArray()) return std::nullopt;
  const std::vector<QPDFObjectHandle> items = array.getArrayAsVector();
  if (items.size() % 2 != 0) return std::nullopt;
  std::vector<float> out;
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); i += 2) {
    const float x = number_or_zero(items[i]);
    const float y = number_or_zero(items[i + 1]);
    out.push_back(m[0] * x + m[2] * y + m[4]);
    out.push_back(m[1] * x + m[3] * y + m[5]);
  }
  return real_array(out);
}

void materialize_page_resources(PdfObjects& doc) {
  auto pages = build_page_map(doc);
  if (!pages) return;
  for (const ipc::ObjectRef& ref : *pages) {
    QPDFObjectHandle page = object_at(doc, ref);
    if (!page.isDictionary() || page.hasKey("/Resources")) continue;
    auto inherited = inherited_page_attr(doc, ref, "Resources");
    page.replaceKey("/Resources", inherited && inherited->isDictionary() ? direct_copy(*inherited)
                                                                         : QPDFObjectHandle::newDictionary());
  }
  for (QPDFObjectHandle& object : doc.qpdf().getAllObjects()) {
    if (!object.isDictionary() || !object.hasKey("/Type")) continue;
    if (name_of(object.getKey("/Type")) == "Pages") object.removeKey("/Resources");
  }
}

bool prune_field_tree(PdfObjects& doc, ipc::ObjectRef field, const std::vector<ipc::ObjectRef>& removed_annotations,
                      const std::vector<ipc::ObjectRef>& replaced_pages, int depth) {
  if (std::find(removed_annotations.begin(), removed_annotations.end(), field) != removed_annotations.end()) {
    return true;
  }
  QPDFObjectHandle dict = object_at(doc, field);
  if (!dict.isDictionary()) return false;
  if (dict.hasKey("/P")) {
    const auto page = ref_of(dict.getKey("/P"));
    if (page && std::find(replaced_pages.begin(), replaced_pages.end(), *page) != replaced_pages.end()) return true;
  }
  if (depth > kMaxFieldDepth || !dict.hasKey("/Kids")) return false;
  QPDFObjectHandle kids = dict.getKey("/Kids");
  if (!kids.isArray()) return false;
  for (const QPDFObjectHandle& kid : kids.getArrayAsVector()) {
    const auto ref = ref_of(kid);
    if (ref && prune_field_tree(doc, *ref, removed_annotations, replaced_pages, depth + 1)) return true;
  }
  return false;
}

void prune_unreachable(PdfObjects& doc) { doc.set_keep_unreferenced(false); }

}  // namespace kavro::pdf
