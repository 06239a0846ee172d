// The pending page edits the front end hands over ("add", "remove", "fields",
// "texts"), read into the typed lists that a Save request carries. The
// readers take the command's reader at the member's value (as
// CommandArgs::read hands it) and record their failure on it.
#pragma once

#include <vector>

#include "ipc/json_reader.h"
#include "ipc/req.h"

namespace kavro::app {

// Annotations as objects tagged by "k" (any key order, unknown keys dropped)
// or arrays [tag, fields in order]; absent optional fields take their
// defaults. A float beyond the 32-bit range is refused (it could not be sent).
[[nodiscard]] bool read_ann_list(ipc::JsonReader& r, std::vector<ipc::Ann>& out);
// [[number, generation], ...]
[[nodiscard]] bool read_object_ref_list(ipc::JsonReader& r, std::vector<ipc::ObjectRef>& out);
// [[[number, generation], "value"], ...]
[[nodiscard]] bool read_field_values(ipc::JsonReader& r, std::vector<ipc::FieldValue>& out);
// [{"page":..,"ids":[..],"text":..} or [page, ids, text], ...]
[[nodiscard]] bool read_text_edit(ipc::JsonReader& r, std::vector<ipc::TextEdit>& out);

}  // namespace kavro::app
