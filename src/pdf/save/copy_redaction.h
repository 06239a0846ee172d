// The object-model stage of a save that only burns redaction zones, for a
// plain file: the model reads only what the zone pages, the catalog and the
// objects that hold a redacted term need, and the file is written with
// every other object copied as it lies. The result is what the whole-model
// stage writes, object for object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pdf/annot/helpers.h"
#include "pdf/objects.h"
#include "pdf/result.h"
#include "pdf/stored_objects.h"

namespace kavro::pdf {

struct ObjectEdits;

// The source of a copying save, read before the zones are burnt (whose
// stage asks it what the zone pages draw) and written after.
struct CopySource {
  CopySource(PdfObjects read, std::shared_ptr<ReadLog> reads) : doc(std::move(read)), log(std::move(reads)) {}
  PdfObjects doc;
  std::shared_ptr<ReadLog> log;  // what the model read of the file
  std::optional<StoredObjects> stored;
  std::optional<PageMap> pages;
};

// Null when the file cannot be saved this way (unreadable, encrypted, not
// plain, or its object streams inflate to more than a few times the file):
// the whole model then saves it. too_large "mémoire" when the model could
// not hold it either (check_object_streams_fit), so that the save stops
// before any work is done.
Result<std::shared_ptr<CopySource>> read_copy_source(const std::string& path);

// What page `index` draws as the file stores it: its content streams
// decoded and joined. Nothing when the page also draws content held
// elsewhere (a Type 3 font's glyphs), when its resources cannot be read, or
// when a stream of it is filtered otherwise than by deflating, damaged or
// too large.
std::optional<std::string> page_content(const CopySource& source, std::uint16_t index);

// Whether the save holds nothing but zones to burn, the one kind of save
// this way may take.
bool only_redaction(const ObjectEdits& edits);

// Nothing when this way does not apply (other edits in the save, a file or
// a case it does not take: the whole-model stage then does the save); else
// what writing `dest` came to.
std::optional<Status> redact_copying(const std::string& path, const std::string& dest, const ObjectEdits& edits);

}  // namespace kavro::pdf
