// Redaction clean-up and page replacement are not built yet. The edit stage
// calls them only when a save has zones or page images, so each call refuses.
#include "pdf/annot/page_images.h"
#include "pdf/annot/zone_cleanup.h"

namespace kavro::pdf {
namespace {

std::unexpected<EngineError> unavailable() { return fail(EngineError::internal("opération non disponible")); }

}  // namespace

std::vector<ipc::ObjectRef> pages_for_images(const std::vector<PageJpeg>& images, const PageMap& pages) {
  std::vector<ipc::ObjectRef> out;
  for (const PageJpeg& image : images) {
    if (static_cast<std::size_t>(image.page) < pages.size()) out.push_back(pages[image.page]);
  }
  return out;
}

std::vector<ipc::ObjectRef> collect_page_annotation_ids(PdfObjects&, const std::vector<ipc::ObjectRef>&) { return {}; }

Status replace_page_with_image(PdfObjects&, const PageMap&, const PageJpeg&) { return unavailable(); }

void drop_replaced_page_structure(PdfObjects&, const std::vector<ipc::ObjectRef>&, const std::vector<ipc::ObjectRef>&,
                                  int) {}

Status clean_zone_pages(PdfObjects&, const PageMap&, const std::vector<RedactZone>&) { return unavailable(); }

Status scrub_redacted_text(PdfObjects&, const RedactionTerms&) { return unavailable(); }

}  // namespace kavro::pdf
