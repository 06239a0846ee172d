// Form filling is not built yet: a save without form values goes through,
// one with values is refused rather than written without them.
#include "pdf/forms/fill.h"

namespace kavro::pdf {

Status fill_form_fields(PdfObjects&, const std::vector<ipc::FieldValue>& fields) {
  if (fields.empty()) return {};
  return fail(EngineError::internal("opération non disponible"));
}

void ensure_need_appearances(PdfObjects&) {}

}  // namespace kavro::pdf
