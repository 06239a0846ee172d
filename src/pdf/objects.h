// The engine's seam over the PDF object model (qpdf): loading a file into an
// object-model document, writing one back, and the small conversions and
// accessors every reader of PDF structure shares. Only src/pdf includes this;
// callers that look inside objects include qpdf's headers in their .cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/records.h"
#include "pdf/result.h"

class QPDF;
class QPDFObjectHandle;
class QPDFWriter;

namespace kavro::pdf {

// A parsed document together with the bytes it was parsed from (the model
// reads objects lazily from them, so both live and die together).
class PdfObjects {
 public:
  struct Impl;
  explicit PdfObjects(std::unique_ptr<Impl> impl);
  PdfObjects(PdfObjects&&) noexcept;
  PdfObjects& operator=(PdfObjects&&) noexcept;
  ~PdfObjects();

  QPDF& qpdf() const;
  // The bytes the document was parsed from.
  std::string_view bytes() const;

  // Objects no longer reachable from the trailer are written too (the
  // default) or left out of the next write.
  void set_keep_unreferenced(bool keep);
  bool keeps_unreferenced() const;

 private:
  std::unique_ptr<Impl> impl_;
};

// What read_pdf_objects reports; each caller maps it to its own EngineError.
struct ModelError {
  enum class Kind { io, password, damaged, memory };
  Kind kind = Kind::damaged;
  std::string message;
};

// The reply for a document the model could not load: memory running out is
// `EngineError::out_of_memory()`, any other failure `otherwise`.
EngineError model_load_error(const ModelError& error, ErrorCode otherwise);

// Why a protected file is not rewritten: writing it would drop or break its
// protection, which comes off first as a step of its own.
EngineError protected_file_error();

struct LoadSettings {
  std::optional<std::string> password;
};

// Takes over `fd` (open for reading, at its start) and closes it in every
// case. Reads the whole file into memory, then parses it.
std::expected<PdfObjects, ModelError> read_pdf_objects(int fd, std::uint64_t expected_size,
                                                       const LoadSettings& settings);

// A new document with a catalog and an empty page tree; throws what qpdf
// throws (memory only).
PdfObjects empty_pdf_objects();

// Parses bytes already in memory; an encrypted document is read with
// `password` (none: the empty one).
std::expected<PdfObjects, ModelError> parse_pdf_bytes(std::string bytes,
                                                      const std::optional<std::string>& password = std::nullopt);

// The byte ranges of its file that a model has read so far: offset and size.
using ReadLog = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The same, noting in `log` every range of the bytes the model reads, for as
// long as the document lives.
std::expected<PdfObjects, ModelError> parse_pdf_bytes_logged(std::string bytes, std::shared_ptr<ReadLog> log);

// io (metadata), too_large "taille du fichier", or unsupported (not a regular
// file, unreadable, unparsable, encrypted). Renumbers documents whose largest
// object number is above 8,000,000.
Result<PdfObjects> load_pdf_limited(const std::string& path);

// The reading of ListAnnots, ListForms, SearchNotes and Outline: the same size
// limit as load_pdf_limited (too_large), every other failure unsupported. An
// encrypted file is read with the document's password (none for an empty
// user password); these listings only read, so nothing is written in clear.
Result<PdfObjects> load_pdf_for_reading(const std::string& path,
                                        const std::optional<std::string>& password = std::nullopt);

// The trailer's Encrypt is a reference to a dictionary.
bool is_encrypted(PdfObjects& doc);

// The largest object number in use (0 for a document without objects).
std::uint32_t largest_object_number(PdfObjects& doc);

// Whether the model can take a document whole: counting its objects (as a
// save does) reads every object stream the cross-references name and keeps
// all it parses, and reads each stream into a buffer that doubles as it
// fills (up to three times the stream at once). too_large "mémoire" when
// what they inflate to, and the largest of them twice more, would not fit in
// the address space the process has left; they are inflated only to count,
// no further than that bound. Nothing to say for a process without a limit.
Status check_object_streams_fit(PdfObjects& doc);

// The whole document (no incremental update) to `path`, created or truncated
// with 0666 before the umask; streams are written as they are held (existing
// ones untouched, new ones as their caller left them). Failure to create or
// write the file is io. Unreferenced objects go out unless the document was
// told otherwise (set_keep_unreferenced).
Status write_pdf_objects(PdfObjects& doc, const std::string& path);

// The same, less every object that the trailer does not reach.
Status write_pdf_pruned(PdfObjects& doc, const std::string& path);

// How a rewritten document goes out when its maker wants it smaller: `prune`
// leaves out what the trailer no longer reaches, `compress` Flate-compresses
// the streams (those under simple filters are recompressed), and
// `object_streams` packs objects into object streams with a cross-reference
// stream (the header then says 1.5 at least).
// `setup`, when set, is the last say on the writer before it writes
// (encryption); what it throws fails the write.
struct WriteForm {
  bool prune = false;
  bool compress = false;
  bool object_streams = false;
  std::function<void(QPDFWriter&)> setup;
};
Status write_pdf_objects(PdfObjects& doc, const std::string& path, const WriteForm& form);

// The pages of the page tree in document order; refused, before the model
// lists them the first time, as check_page_tree_shape refuses (page_tree.h).
Result<std::vector<QPDFObjectHandle>> document_pages(PdfObjects& doc);

// The object a reference names, references followed (a null object when it
// does not exist).
QPDFObjectHandle object_at(PdfObjects& doc, ipc::ObjectRef ref);

// Text of a Name (UTF-8, lossy) or a text String, decoded by its encoding:
// UTF-16BE after FE FF, UTF-16LE after FF FE, UTF-8 after EF BB BF (each
// lossy), else PDFDocEncoding; the empty text for anything else, references
// included.
std::string pdf_text_to_string(const QPDFObjectHandle& object);
std::string pdf_string_bytes_to_text(std::string_view bytes);

// One character per byte (Latin-1): bytes whose encoding is not known, such
// as those a font shows.
std::string byte_per_char_text(std::string_view bytes);

// A String holding FE FF and the text's UTF-16BE code units.
QPDFObjectHandle utf16be_text_string(std::string_view utf8);

// Real → its value, Integer → nearest float, anything else (references too) → 0.
std::vector<float> numbers_to_f32(const std::vector<QPDFObjectHandle>& objects);
float number_to_f32(const QPDFObjectHandle& object);

// A stream's data as stored, and decoded through its general-purpose filters
// (the stored data when those cannot decode it). Both throw what qpdf throws.
std::string stored_stream_data(const QPDFObjectHandle& stream);
std::string decoded_stream_data(const QPDFObjectHandle& stream);

// A stream's data decoded as above, or nothing once it would grow past `cap`
// bytes: the decoding stops there. Throws what qpdf throws.
std::optional<std::string> decoded_stream_data_within(const QPDFObjectHandle& stream, std::size_t cap);

// A stream's data decoded as far as its filters go, as readers that draw a
// damaged stream take it: all of it (`whole`), or what came out before the
// filters failed (zlib data up to a bad block; nothing for a filter the
// object model cannot decode). Nothing once it would grow past `cap` bytes.
// Throws what qpdf throws.
struct DecodedPrefix {
  std::string data;
  bool whole = true;
};
std::optional<DecodedPrefix> decoded_stream_prefix_within(const QPDFObjectHandle& stream, std::size_t cap);

// A page's content streams decoded as above, each followed by a line break;
// streams that are not streams are skipped. Stops and gives nothing once the
// text grows past `cap` bytes.
std::optional<std::string> page_content_data(const QPDFObjectHandle& page, std::size_t cap);
// The same, each stream decoded as far as its filters go (whole when all
// are).
std::optional<DecodedPrefix> page_content_prefix_within(const QPDFObjectHandle& page, std::size_t cap);

// A Real written in the shortest fixed notation that reads back as `value`.
QPDFObjectHandle real_of(float value);

// Accessors of one kind of value; none follows a reference.
std::optional<ipc::ObjectRef> ref_of(const QPDFObjectHandle& object);
std::optional<std::vector<QPDFObjectHandle>> array_of(const QPDFObjectHandle& object);
std::optional<std::string> name_of(const QPDFObjectHandle& object);
std::optional<std::int64_t> int_of(const QPDFObjectHandle& object);

// The entries of a name tree in order, each key and value as stored, from
// nodes at most `max_level` levels below `root`; a node met twice is read
// once, and Names or Kids held by reference are read only with
// `HeldArrays::read` (a reader that writes the tree anew must not lose them).
// `visit` returns false to stop.
enum class HeldArrays : std::uint8_t { skip, read };
void for_each_name_tree_entry(const QPDFObjectHandle& root, int max_level,
                              const std::function<bool(QPDFObjectHandle key, QPDFObjectHandle value)>& visit,
                              HeldArrays held = HeldArrays::skip);

}  // namespace kavro::pdf
