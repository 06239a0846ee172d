// Stages of the save that are not built yet. The pipeline calls them only
// when they have work, so every call here refuses honestly.
#include "ipc/error.h"
#include "pdf/mod/redact_render.h"
#include "pdf/mod/text_edits.h"

namespace kavro::pdf {

Status apply_text_edits(const std::string&, const std::string&, const std::vector<ipc::TextEdit>&) {
  return fail(EngineError::internal("opération non disponible"));
}

Result<RedactionTerms> redact_by_rendering(const std::string&, const std::string&, const std::vector<RedactZone>&) {
  return fail(EngineError::internal("opération non disponible"));
}

}  // namespace kavro::pdf
