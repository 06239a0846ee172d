// What the parts of the privacy module share: the text cut of the report,
// the covers the structure pass hands to the page pass, and the passes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/resp.h"
#include "pdf/result.h"

class QPDFObjectHandle;
class QPDFWriter;

namespace kavro::pdf {

class PdfObjects;
class PdfiumDocument;

// The whole file at `path`: io when it cannot be read, too_large "taille du
// fichier" above the engine's input limit.
Result<std::string> read_source_bytes(const std::string& path);

// White space collapsed to single blanks and trimmed, then cut to `limit`
// characters with "…" appended when it was longer.
std::string collapse_truncate(std::string_view text, std::size_t limit);

// Whether a stream is an image whose last filter is DCTDecode: a JPEG file
// under the filters before it.
bool is_jpeg_image(const QPDFObjectHandle& stream);

// The JPEG file an image stream holds: its data decoded through the filters
// before its last, DCTDecode (none, or up to eight of Flate without a
// predictor, ASCIIHex and ASCII85); nothing for any other stream or one
// that does not decode. Throws what qpdf throws.
std::optional<std::string> jpeg_of_image(const QPDFObjectHandle& stream);

// Makes `jpeg` the data of the image stream `stream`, which jpeg_of_image
// read, encoded again through the filters it was decoded from.
void replace_image_jpeg(QPDFObjectHandle stream, std::string_view jpeg);

// A rectangle in PDF user space, left <= right and bottom <= top.
struct UserRect {
  float left = 0, bottom = 0, right = 0, top = 0;
};

inline float area(const UserRect& r) { return std::max(r.right - r.left, 0.0f) * std::max(r.top - r.bottom, 0.0f); }

// Empty (no area) when they do not meet.
inline UserRect overlap(const UserRect& a, const UserRect& b) {
  return {std::max(a.left, b.left), std::max(a.bottom, b.bottom), std::min(a.right, b.right), std::min(a.top, b.top)};
}

// The covering annotations (Redact, opaque filled Square or FreeText) of one
// page's Annots array, in array order.
std::vector<UserRect> covering_rects(const QPDFObjectHandle& annots);

// The structure fields of the report, from the object model and the bytes
// it was read from. Never fails; what cannot be read is left out.
void scan_structure(PdfObjects& doc, std::string_view bytes, ipc::Report& report);

// The XMP pairs of a metadata packet.
void read_xmp_fields(std::string_view xmp, std::vector<std::pair<std::string, std::string>>& pairs);

// Camera data of one JPEG stream's stored bytes, counted into the report.
void read_jpeg_metadata(std::string_view jpeg, ipc::Report& report, std::vector<std::string>& cameras);

// A JPEG without its APP1, APP13 and COM segments.
struct StrippedJpeg {
  std::string data;      // only what came before the fault when not `parsed`
  bool removed = false;  // one of those segments was seen
  bool parsed = false;   // the segments before the scan parse
};
StrippedJpeg strip_jpeg_segments(std::string_view data);

// The JPEG without its APP1, APP13 and COM segments; nothing when none was
// there or the segments before the scan do not parse.
std::optional<std::string> strip_jpeg_metadata(std::string_view data);

// Asks the writer for its fixed placeholder identifier, which
// stamp_content_identifier then replaces in the written file.
void ask_placeholder_identifier(QPDFWriter& writer);

// Replaces the placeholder identifier of the file at `path` by one made from
// the rest of the file alone (the start of its SHA-256, in both halves).
Status stamp_content_identifier(const std::string& path);

// Whether `id`, the trailer's ID entry of the file `bytes`, is the identifier
// stamp_content_identifier gives that file.
bool is_content_identifier(std::string_view bytes, const QPDFObjectHandle& id);

// Pages whose text is examined; past it the report says it is partial.
inline constexpr int kMaxReportPages = 400;

// Text seen smaller than this, in points, cannot be read.
inline constexpr float kMinSeenSize = 1;

// Text shown smaller than can be seen, as the content of a page reads.
struct UnseenText {
  std::string text;
  float x = 0, y = 0;      // where it starts, in user space
  bool invisible = false;  // shown in render mode 3 or 7 besides
};

struct UnseenReading {
  std::vector<UnseenText> runs;
  bool complete = true;  // the content was read to the end of what it draws
};

// The text that the content of `page`, a page of `doc`, and the forms it
// draws show seen smaller than kMinSeenSize, consecutive shows of one text
// object joined; at most as many as the report holds hits. The reading
// stops at bounds of objects and bytes read (forms counted each time they
// are drawn), whatever the content holds. Throws what qpdf throws.
UnseenReading unseen_texts(PdfObjects& doc, QPDFObjectHandle page);

// A note that no reader of the page sees, and the text it holds.
struct HiddenNote {
  UserRect rect;
  std::string text;
};

// The text of the annotation `annotation` of `page` when it is a note that
// holds text and that readers never show: hidden by its flags (Hidden,
// NoView), or lying wholly outside the page's visible box. Links, fields
// and the pop-ups of other notes are no notes. Throws what qpdf throws.
std::optional<std::string> hidden_note_text(PdfObjects& doc, QPDFObjectHandle page, QPDFObjectHandle annotation);

// The hidden notes of `page`, in the order of its Annots array. Throws what
// qpdf throws.
std::vector<HiddenNote> hidden_notes(PdfObjects& doc, QPDFObjectHandle page);

// What the structure pass hands the page pass about one page.
struct PageFindings {
  std::vector<UserRect> covers;    // its covering annotations
  std::vector<UnseenText> unseen;  // its text shown too small to see
  std::vector<HiddenNote> notes;
  bool read_whole = true;  // its content was read to the end
};

// The page pass: hidden and covered text, scanned pages and `partial`, with
// what the structure pass found of each page (the i-th for page i; pages
// beyond the list have nothing).
Status scan_pages(const PdfiumDocument& doc, const std::vector<PageFindings>& pages, ipc::Report& report);

}  // namespace kavro::pdf
