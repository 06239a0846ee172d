// Operations whose implementation has not landed yet answer an error rather
// than pretending to succeed. Each moves to its own file when it is built.
#include "pdf/blocks.h"
#include "pdf/listing.h"
#include "pdf/outline.h"
#include "pdf/render.h"
#include "pdf/search.h"
#include "pdf/text.h"
#include "pdf/write.h"

namespace kavro::pdf {
namespace {
std::unexpected<EngineError> not_built() { return fail(EngineError::internal("opération non disponible")); }
}  // namespace

Result<ipc::resp::Hits> search_notes_arm(const std::string&, PageTextCache&, const std::string&) {
  return not_built();
}
Result<std::vector<ipc::Existing>> list_annots(const std::string&) { return not_built(); }
Result<std::vector<ipc::Field>> list_forms(const std::string&) { return not_built(); }
Result<std::vector<ipc::OutlineItem>> read_outline(const std::string&) { return not_built(); }

}  // namespace kavro::pdf
