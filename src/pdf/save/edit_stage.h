// The object-model stage of a save: one file read whole, annotations removed
// and added, form values filled, the structural part of redaction and page
// replacement done, and the whole document written to a new file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ipc/ann.h"
#include "ipc/records.h"
#include "ipc/req.h"
#include "pdf/annot/helpers.h"
#include "pdf/result.h"
#include "pdf/save/page_images.h"
#include "pdf/save/zones.h"

class QPDFObjectHandle;

namespace kavro::pdf {

class PdfObjects;
struct CopySource;

struct ObjectEdits {
  const std::vector<ipc::Ann>& add;  // rd items included; they only count
  const std::vector<ipc::ObjectRef>& remove;
  const std::vector<ipc::FieldValue>& fields;
  const std::vector<PageJpeg>& page_images;
  const SaveImages& images;
  const std::vector<RedactZone>& zones;
  const RedactionTerms& terms;
  // The file of the burnt zone pages from the redaction stage; empty without
  // zones.
  std::string burnt_pages = {};
  // The pictures whose stand-ins the burnt pages hold, if any.
  const ZonePictures* pictures = nullptr;
  // When set, gives the source already read (read_edit_source), in place of
  // reading it here.
  std::function<Result<PdfObjects>()> read_ahead = {};
  // When set, the source already read for a save of zones alone
  // (read_copy_source: null when it cannot be saved that way), in place of
  // reading it here.
  std::optional<std::shared_ptr<CopySource>> copy_source = {};
  // When set, receives the documents read once the file was written (or
  // failed to be), so that freeing them can overlap what the caller does
  // next.
  std::function<void(PdfObjects)> spent = {};
  // When set, the last change to the document before it is written.
  std::function<Status(PdfObjects&)> finish = {};
};

// The source of write_object_edits read whole and every object parsed, so
// that a caller can have it done while other work goes on; unsupported when
// it cannot be read.
Result<PdfObjects> read_edit_source(const std::string& source);

// On failure `dest` may be partial or missing; the caller removes it.
Status write_object_edits(const std::string& source, const std::string& dest, const ObjectEdits& edits);

// Page number n + 1 at entry n, in page-tree order.
Result<PageMap> build_page_map(PdfObjects& doc);

// Removes from `array`, in place, every element that is a reference equal to
// one of `refs`; the rest keep their order.
void drop_refs_to(const std::vector<ipc::ObjectRef>& refs, QPDFObjectHandle& array);

// Removes from the page's Annots the references to `refs` (and, when asked,
// the file attachments written in it directly). unsupported for a page that
// is no dictionary or an Annots reference that leads to no array.
Status drop_page_annotations(PdfObjects& doc, ipc::ObjectRef page, const std::vector<ipc::ObjectRef>& refs,
                             bool direct_attachments = false);

// Every pair (x, y) of a number array through `m`, as a new array of reals;
// nothing for a non-array or an odd count.
std::optional<QPDFObjectHandle> numbers_to_points(const Matrix& m, const QPDFObjectHandle& object);

// Every page gets its own Resources (inherited ones copied in) and no
// page-tree node keeps any, so one page's resources can change alone.
void materialize_page_resources(PdfObjects& doc);

// The field must leave the AcroForm list: it, or a descendant within eight
// levels, is a removed annotation or a widget on a replaced page.
bool prune_field_tree(PdfObjects& doc, ipc::ObjectRef field, const std::vector<ipc::ObjectRef>& removed_annotations,
                      const std::vector<ipc::ObjectRef>& replaced_pages, int depth);

// Deleting objects the way the stage relies on: every array element (the
// first per array and object) and dictionary entry reachable from the trailer
// that refers to one of them goes, then the objects themselves. With
// `holders`, only those objects (and what they hold directly) are gone
// through: for a caller that knows no other object refers to them.
void delete_objects(PdfObjects& doc, const std::vector<ipc::ObjectRef>& refs,
                    const std::vector<ipc::ObjectRef>* holders = nullptr);

// Objects no longer reachable from the trailer leave the document.
void prune_unreachable(PdfObjects& doc);

}  // namespace kavro::pdf
