// Writers of the drawn and placed annotation kinds: each lays its item out,
// adds its appearance form (and images or fonts) and its annotation
// dictionary as new objects, and returns the dictionary's reference, or
// nothing when the item is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ipc/ann.h"
#include "ipc/records.h"
#include "pdf/result.h"

namespace kavro::pdf {
class PdfObjects;
}

namespace kavro::pdf {

using MaybeRef = std::optional<ipc::ObjectRef>;
// The image files of a save: id, bytes.
using ImageBytes = std::vector<std::pair<std::uint64_t, std::string>>;

MaybeRef write_pen(PdfObjects& doc, const ipc::ann::Pen& pen, float ox, float top);
MaybeRef write_signature(PdfObjects& doc, const ipc::ann::Sg& signature, float ox, float top);
MaybeRef write_note(PdfObjects& doc, const ipc::ann::Nt& note, float ox, float top);
MaybeRef write_stamp(PdfObjects& doc, const ipc::ann::St& stamp, float ox, float top);
// bad_image when no image has the item's id or its bytes are no picture
// within the limits.
Result<MaybeRef> write_image(PdfObjects& doc, const ipc::ann::Im& image, const ImageBytes& images, float ox, float top);
MaybeRef write_free_text(PdfObjects& doc, const ipc::ann::Tx& text, float ox, float top);
MaybeRef write_shape(PdfObjects& doc, const ipc::ann::Sh& shape, float ox, float top);
MaybeRef write_measure(PdfObjects& doc, const ipc::ann::Me& measure, float ox, float top);

}  // namespace kavro::pdf
