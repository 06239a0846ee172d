// Reading annotation rectangles and form-field widgets through the object
// model, shared by the listings and by the save pipeline.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ipc/records.h"
#include "pdf/page_attrs.h"

class QPDFObjectHandle;

namespace kavro::pdf {

class PdfObjects;

// The dictionary's Rect when it is a direct array of exactly four finite
// numbers, as (smaller x, smaller y, larger x, larger y).
std::optional<BoxF> read_rect(const QPDFObjectHandle& annotation);

// The page's Widget annotations (indirect entries of Annots), in array order;
// empty for an unusable page or array.
std::vector<ipc::ObjectRef> list_form_widgets(PdfObjects& doc, ipc::ObjectRef page);

// "check", "text" or "choice" from FT and Ff through the Parent chain; nothing
// for read-only fields, radio buttons, push buttons, file selects and the rest.
std::optional<std::string> field_kind(PdfObjects& doc, ipc::ObjectRef widget);

// The widget's own Rect, as read_rect gives it.
std::optional<BoxF> field_rect(PdfObjects& doc, ipc::ObjectRef widget);

// The first state of AP/N other than Off; the empty text when there is none.
std::string checkbox_on_state(PdfObjects& doc, ipc::ObjectRef widget);

}  // namespace kavro::pdf
