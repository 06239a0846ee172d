// Form values of a save: text and check-box fields set through the object
// model, with viewers asked to rebuild the field appearances.
#pragma once

#include <vector>

#include "ipc/records.h"
#include "ipc/req.h"
#include "pdf/result.h"

namespace kavro::pdf {

class PdfObjects;

// too_large "champs" above the field limit; fields that do not qualify are
// skipped silently.
Status fill_form_fields(PdfObjects& doc, const std::vector<ipc::FieldValue>& fields);

// NeedAppearances true and default resources with ZapfDingbats on the AcroForm.
void ensure_need_appearances(PdfObjects& doc);

}  // namespace kavro::pdf
