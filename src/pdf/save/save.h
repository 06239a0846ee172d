// Saving an edited document: up to three stages, each reading the latest
// file and writing a temporary beside the destination, then the last one
// verified and renamed onto it. The source is only read; the destination
// only appears by that rename; no temporary outlives the call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ipc/ann.h"
#include "ipc/records.h"
#include "pdf/result.h"
#include "pdf/save/edit_stage.h"
#include "pdf/save/zones.h"

namespace kavro::pdf {

// Image files of a save are read up to this size.
inline constexpr std::uint64_t kMaxSaveImageBytes = 10'485'760;

// At most this many zones in one save.
inline constexpr std::size_t kMaxRedactZones = 2000;

// The rd items of `add`, normalised (x, y the smaller corner, w, h their
// absolute values); items with a non-finite value are skipped.
std::vector<RedactZone> burn_zones(const std::vector<ipc::Ann>& add);

struct SaveRequest {
  std::string source;
  std::string out;
  std::vector<ipc::Ann> add;
  std::vector<ipc::ObjectRef> remove;
  std::vector<ipc::FieldValue> fields;
  SaveImages images;
  std::vector<RedactZone> zones;
  std::vector<ipc::TextEdit> texts;
  std::uint16_t expected_pages = 0;
};

// The stages the pipeline runs; tests replace one to provoke its failure.
struct SaveStages {
  std::function<Status(const std::string& input, const std::string& output, const std::vector<ipc::TextEdit>&)>
      text_edits;
  std::function<Result<ReadUnder>(const std::string& input, const std::string& output, const std::vector<RedactZone>&,
                                  const PageContents&, ZonePictures*)>
      redaction;
  std::function<Status(const std::string& source, const std::string& dest, const ObjectEdits&)> object_edits;
};
const SaveStages& real_save_stages();

// The temporaries of one save.
struct SaveTemps {
  std::string part, edit, redact;
};

// What a save that went through has to tell besides.
struct SaveNotes {
  // A glyph under a zone could not be read (ReadUnder::unread).
  bool unread = false;
};

// The stages and the verification; leaves the temporaries to its caller.
Result<SaveNotes> run_save_pipeline(const SaveRequest& request, const SaveTemps& temps, const SaveStages& stages);

// Every temporary removed whatever happens, `out` unchanged on failure.
Result<SaveNotes> save_with_edits(const SaveRequest& request, const SaveStages& stages = real_save_stages());

}  // namespace kavro::pdf
