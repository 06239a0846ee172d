// One writer per annotation kind. Each adds the annotation dictionary and
// whatever it draws with (appearance forms, fonts, images) as new objects,
// and returns its reference, or nothing when the item breaks the validity
// rules (it is then dropped without a message). Only links (bad_url) and
// images (bad_image) can fail the save. The edit stage turns the result on a
// rotated page, adds the editor data and appends it to the page's Annots.
#pragma once

#include <optional>

#include "ipc/ann.h"
#include "ipc/records.h"
#include "pdf/annot/helpers.h"
#include "pdf/result.h"

namespace kavro::pdf {

class PdfObjects;

struct WriteContext {
  PdfObjects& doc;
  Origin origin;
  const PageMap& pages;      // link targets
  const SaveImages& images;  // image annotations
};

// Nothing: the item was dropped.
using Written = Result<std::optional<ipc::ObjectRef>>;

// Picks the writer of the item's kind; rd items write nothing.
Written write_annotation(const WriteContext& context, const ipc::Ann& item);

// Text markup and links.
Written write_highlight(const WriteContext& context, const ipc::ann::Hl& item);
Written write_markup(const WriteContext& context, const ipc::ann::Mk& item);
Written write_link(const WriteContext& context, const ipc::ann::Lk& item);

// Ink, signature, note, stamp and image.
Written write_pen(const WriteContext& context, const ipc::ann::Pen& item);
Written write_signature(const WriteContext& context, const ipc::ann::Sg& item);
Written write_note(const WriteContext& context, const ipc::ann::Nt& item);
Written write_stamp(const WriteContext& context, const ipc::ann::St& item);
Written write_image(const WriteContext& context, const ipc::ann::Im& item);

// Free text, shapes, measurements.
Written write_free_text(const WriteContext& context, const ipc::ann::Tx& item);
Written write_shape(const WriteContext& context, const ipc::ann::Sh& item);
Written write_measurement(const WriteContext& context, const ipc::ann::Me& item);

}  // namespace kavro::pdf
