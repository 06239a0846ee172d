// Form values of a save: text, choice and check-box fields set through the
// object model, every widget of the field drawn anew, and viewers asked to
// rebuild the field appearances where they can.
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

// Default resources with ZapfDingbats on the AcroForm, and NeedAppearances
// true, unless a text or choice value of the form is beyond WinAnsi: then
// false, the widgets keeping the appearances drawn with embedded faces.
void ensure_need_appearances(PdfObjects& doc);

}  // namespace kavro::pdf
