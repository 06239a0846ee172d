// The object-model stage of a save that only burns redaction zones, for a
// plain file: the model reads only what the zone pages, the catalog and the
// objects that hold a redacted term need, and the file is written with
// every other object copied as it lies. The result is what the whole-model
// stage writes, object for object.
#pragma once

#include <optional>
#include <string>

#include "pdf/result.h"

namespace kavro::pdf {

struct ObjectEdits;

// Whether the save holds nothing but zones to burn, the one kind of save
// this way may take.
bool only_redaction(const ObjectEdits& edits);

// Nothing when this way does not apply (other edits in the save, a file or
// a case it does not take: the whole-model stage then does the save); else
// what writing `dest` came to.
std::optional<Status> redact_copying(const std::string& source, const std::string& dest, const ObjectEdits& edits);

}  // namespace kavro::pdf
