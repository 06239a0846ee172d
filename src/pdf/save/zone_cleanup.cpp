#include "pdf/save/zone_cleanup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>

#include "pdf/objects.h"
#include "pdf/page_attrs.h"
#include "pdf/qpdf_errors.h"
#include "pdf/save/edit_stage.h"
#include "pdf/save/page_images.h"
#include "pdf/save/text_scrub.h"

namespace kavro::pdf {
namespace {

bool contains(const std::vector<ipc::ObjectRef>& refs, const std::optional<ipc::ObjectRef>& ref) {
  return ref && std::find(refs.begin(), refs.end(), *ref) != refs.end();
}

// Its box read through any references; one that cannot be read may be drawn
// anywhere a reader puts it, so it meets every zone.
bool meets_zone(QPDFObjectHandle annotation, const BoxF& zone) {
  if (!annotation.isDictionary()) return false;
  QPDFObjectHandle rect = annotation.getKey("/Rect");
  if (!rect.isArray() || rect.getArrayNItems() != 4) return true;
  std::array<float, 4> n{};
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle item = rect.getArrayItem(i);
    if (!item.isNumber()) return true;
    n[static_cast<std::size_t>(i)] = static_cast<float>(item.getNumericValue());
    if (!std::isfinite(n[static_cast<std::size_t>(i)])) return true;
  }
  const float x0 = std::min(n[0], n[2]), x1 = std::max(n[0], n[2]), y0 = std::min(n[1], n[3]),
              y1 = std::max(n[1], n[3]);
  return x0 < zone[2] && x1 > zone[0] && y0 < zone[3] && y1 > zone[1];
}

void add_taken_texts(QPDFObjectHandle annotation, std::vector<std::string>* taken_texts) {
  if (taken_texts == nullptr) return;
  for (auto& text : annotation_texts(annotation)) taken_texts->push_back(std::move(text));
}

// The annotations held in the page's own list (no object of their own,
// nothing else refers to them) that meet the zone.
void drop_direct_annotations(PdfObjects& doc, ipc::ObjectRef page_ref, const BoxF& zone,
                             std::vector<std::string>* taken_texts) {
  QPDFObjectHandle page = object_at(doc, page_ref);
  QPDFObjectHandle annots = page.isDictionary() ? page.getKey("/Annots") : QPDFObjectHandle::newNull();
  if (!annots.isArray()) return;
  for (int i = annots.getArrayNItems() - 1; i >= 0; --i) {
    QPDFObjectHandle item = annots.getArrayItem(i);
    if (item.isIndirect() || !meets_zone(item, zone)) continue;
    add_taken_texts(item, taken_texts);
    annots.eraseItem(i);
  }
}

// What the page's own data may still show of the zones: the picture of it
// as it was, what its maker kept of it.
Status drop_page_extras(PdfObjects& doc, ipc::ObjectRef page_ref) {
  QPDFObjectHandle page = object_at(doc, page_ref);
  if (!page.isDictionary()) return fail(ErrorCode::unsupported);
  page.removeKey("/Thumb");
  page.removeKey("/PieceInfo");
  return {};
}

}  // namespace

Status clean_zone_pages(PdfObjects& doc, const PageMap& pages, const std::vector<RedactZone>& zones,
                        const Referrers* referrers, std::vector<std::string>* taken_texts) {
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
        QPDFObjectHandle dict = object_at(doc, annotation);
        if (!meets_zone(dict, rect)) continue;
        add_taken_texts(dict, taken_texts);
        hits.push_back(annotation);
      }
      if (!hits.empty()) {
        if (auto dropped = drop_page_annotations(doc, page, hits); !dropped) return dropped;
        removed.insert(removed.end(), hits.begin(), hits.end());
      }
      drop_direct_annotations(doc, page, rect, taken_texts);
      if (!contains(zone_pages, page)) zone_pages.push_back(page);
    }

    // Pop-ups and replies of what went.
    std::vector<ipc::ObjectRef> marked;
    if (!removed.empty()) {
      const auto candidates = referrers != nullptr ? (*referrers)(removed) : collect_page_annotation_ids(doc, pages);
      for (const auto& annotation : candidates) {
        if (contains(removed, annotation)) continue;
        QPDFObjectHandle dict = object_at(doc, annotation);
        if (!dict.isDictionary()) continue;
        if (contains(removed, ref_of(dict.getKey("/Parent"))) || contains(removed, ref_of(dict.getKey("/IRT")))) {
          marked.push_back(annotation);
        }
      }
    }
    if (!marked.empty()) {
      // The pages that list them, directly or in an array of their own.
      std::vector<ipc::ObjectRef> listing = pages;
      if (referrers != nullptr) {
        auto near = (*referrers)(marked);
        const auto farther = (*referrers)(near);
        near.insert(near.end(), farther.begin(), farther.end());
        std::erase_if(listing, [&](const ipc::ObjectRef& page) { return !contains(near, page); });
      }
      for (const auto& page : listing) {
        if (auto dropped = drop_page_annotations(doc, page, marked); !dropped) return dropped;
      }
      removed.insert(removed.end(), marked.begin(), marked.end());
    }

    for (const auto& page : zone_pages) {
      if (auto dropped = drop_page_extras(doc, page); !dropped) return dropped;
    }
  } catch (...) {
    // Memory running out is a limit; what the model cannot read, unsupported.
    return fail(qpdf_error(std::current_exception()));
  }
  drop_replaced_page_structure(doc, zone_pages, removed, 0);
  if (referrers != nullptr) {
    const auto holders = (*referrers)(removed);
    delete_objects(doc, removed, &holders);
  } else {
    delete_objects(doc, removed);
  }
  return {};
}

}  // namespace kavro::pdf
