/*
 * Loads PDF files into qpdf's object model, writes them back, and turns single objects into plain
 * C++ values. The loaders end in parse_bytes, which puts the file's bytes into the Impl and lets
 * qpdf read them there, so bytes and document live and move together. load_pdf_limited refuses
 * encrypted files and renumbers those with very high object numbers; load_pdf_for_reading does
 * neither. Writing goes through write_to_path, steered by a WriteForm. Stream readers that take a
 * cap pipe the decoded data into a sink that stops at it. The value readers treat a reference as
 * absent, so they need direct objects.
 */
#include "pdf/objects.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/InputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <set>

#include "base/inflate.h"
#include "base/io.h"
#include "base/memory.h"
#include "base/unique_fd.h"
#include "pdf/limits.h"
#include "pdf/page_tree.h"
#include "pdf/qpdf_errors.h"
#include "pdf/unicode.h"

namespace kavro::pdf {

// Held by pointer, so that moving a PdfObjects leaves `bytes` at the same address. The document
// reads from that buffer lazily, long after parsing, and even a short string kept inside its own
// object must not move.
struct PdfObjects::Impl {
  // Declared before the document, so the document goes first.
  std::string bytes;
  std::unique_ptr<QPDF> qpdf;
  // Read by the two-argument write_pdf_objects alone; the other writers take their choice from the
  // form or prune outright.
  bool keep_unreferenced = true;
};

PdfObjects::PdfObjects(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defined here because Impl is complete only in this file. A
// moved-from PdfObjects holds no Impl, so its accessors must not be called.
PdfObjects::PdfObjects(PdfObjects&&) noexcept = default;
PdfObjects& PdfObjects::operator=(PdfObjects&&) noexcept = default;
PdfObjects::~PdfObjects() = default;

QPDF& PdfObjects::qpdf() const { return *impl_->qpdf; }
std::string_view PdfObjects::bytes() const { return impl_->bytes; }
void PdfObjects::set_keep_unreferenced(bool keep) { impl_->keep_unreferenced = keep; }
bool PdfObjects::keeps_unreferenced() const { return impl_->keep_unreferenced; }

namespace {

// The writer's buffer, as the file format routines expect.
constexpr std::size_t kWriteBufferBytes = 8192;

// qpdf's failure in the terms of the model's callers.
ModelError model_error(const std::exception_ptr& thrown) {
  // The kinds are mapped one by one, because callers act on them: a password failure may lead to
  // another attempt, and a memory failure is reported apart from a bad file.
  QpdfFailure failure = classify_qpdf_failure(thrown);
  switch (failure.kind) {
    case QpdfFailure::Kind::password:
      return ModelError{ModelError::Kind::password, std::move(failure.text)};
    case QpdfFailure::Kind::system:
      return ModelError{ModelError::Kind::io, std::move(failure.text)};
    case QpdfFailure::Kind::memory:
      return ModelError{ModelError::Kind::memory, std::move(failure.text)};
    case QpdfFailure::Kind::damaged:
      break;
  }
  // Damage leaves the switch and lands here, so whatever is not a password, system or memory
  // failure counts as a damaged document.
  return ModelError{ModelError::Kind::damaged, std::move(failure.text)};
}

// The bytes of a document as the model reads them, each read noted.
class LoggedInput : public InputSource {
 public:
  // Wraps the bytes without copying or owning them, so they must outlive this source; in
  // parse_bytes the Impl holds them. The const_cast is there because Buffer takes a mutable
  // pointer.
  LoggedInput(std::string_view bytes, std::shared_ptr<ReadLog> log)
      : buffer_(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), bytes.size()),
        inner_("document", &buffer_, false),
        log_(std::move(log)) {}

  // The search for a line end consumes bytes without going through read(), so the whole stretch
  // from the old position to the new one is noted here.
  qpdf_offset_t findAndSkipNextEOL() override {
    const qpdf_offset_t from = inner_.tell();
    const qpdf_offset_t to = inner_.findAndSkipNextEOL();
    note(from, to - from);
    return to;
  }
  std::string const& getName() const override { return inner_.getName(); }
  qpdf_offset_t tell() override { return inner_.tell(); }
  void seek(qpdf_offset_t offset, int whence) override { inner_.seek(offset, whence); }
  void rewind() override { inner_.rewind(); }
  size_t read(char* out, size_t length) override {
    const qpdf_offset_t from = inner_.tell();
    const size_t got = inner_.read(out, length);
    // The model asks the source itself where its last read began.
    setLastOffset(inner_.getLastOffset());
    note(from, static_cast<qpdf_offset_t>(got));
    return got;
  }
  // Stepping back is not noted, and the byte will be noted again when it is reread. Entries in the
  // log may therefore overlap or repeat.
  void unreadCh(char ch) override { inner_.unreadCh(ch); }

 private:
  // Reads at the end of the data that yield nothing leave no entry, so the sizes in the log are
  // above zero.
  void note(qpdf_offset_t from, qpdf_offset_t size) {
    if (from >= 0 && size > 0) log_->emplace_back(static_cast<std::uint64_t>(from), static_cast<std::uint64_t>(size));
  }

  // Declared before `inner_`, which is constructed with its address and told not to own it.
  Buffer buffer_;
  BufferInputSource inner_;
  // Shared with the caller, since reads go on being added for as long as the document fetches
  // objects, not just during parsing.
  std::shared_ptr<ReadLog> log_;
};

// Tries the candidate passwords in turn. With a log given, the document reads through LoggedInput;
// otherwise qpdf reads the buffer directly.
std::expected<PdfObjects, ModelError> parse_bytes(std::string bytes, const std::optional<std::string>& password,
                                                  std::shared_ptr<ReadLog> log = nullptr) {
  // The bytes go to their final place first, because qpdf keeps pointing into them after this
  // function has returned.
  auto impl = std::make_unique<PdfObjects::Impl>();
  impl->bytes = std::move(bytes);
  // Revisions up to 4 hash the password's bytes as they were typed, which
  // for the programs that write them means PDFDocEncoding, not UTF-8: a
  // password with letters beyond ASCII is tried in that form too, as the
  // rendering side already does when a document is opened.
  std::vector<std::string> candidates{password.value_or(std::string())};
  // The second form is added only if it exists and differs, so a plain ASCII password is not tried
  // twice. "é" is C3 A9 in UTF-8 but E9 in PDFDocEncoding, which makes two candidates.
  if (auto pdf_doc = password ? pdf_doc_bytes(*password) : std::nullopt; pdf_doc && *pdf_doc != *password) {
    candidates.push_back(std::move(*pdf_doc));
  }
  for (std::size_t i = 0;; ++i) {
    try {
      // A fresh document for each attempt, as one whose parse failed midway cannot be given its
      // input again.
      impl->qpdf = std::make_unique<QPDF>();
      impl->qpdf->setSuppressWarnings(true);
      // Without a password qpdf gets a null pointer, and the single placeholder candidate merely
      // makes the loop run once.
      const char* given = password ? candidates[i].c_str() : nullptr;
      if (log) {
        impl->qpdf->processInputSource(std::make_shared<LoggedInput>(impl->bytes, log), given);
      } else {
        impl->qpdf->processMemoryFile("document", impl->bytes.data(), impl->bytes.size(), given);
      }
      return PdfObjects(std::move(impl));
    } catch (...) {
      ModelError error = model_error(std::current_exception());
      // Only a wrong password is worth another attempt; damage or lack of memory would come out
      // the same. The last candidate's error is returned, which is why the loop needs no end
      // condition of its own.
      if (error.kind != ModelError::Kind::password || i + 1 >= candidates.size()) return std::unexpected(error);
    }
  }
}

// Reopens the file, refusing anything but a regular file (a FIFO or a device
// would block or never end), with the size taken from the open file.
Result<PdfObjects> read_regular_file(const std::string& path, const LoadSettings& settings, bool allow_encrypted) {
  auto bytes = base::read_regular_file(path, {.follow_links = true, .max_bytes = kMaxInputFileBytes});
  if (!bytes) {
    if (bytes.error() == base::FileReadError::too_large) return fail(EngineError::too_large(kLabelFileSize));
    if (bytes.error() == base::FileReadError::memory) return fail(EngineError::out_of_memory());
    return fail(ErrorCode::unsupported);
  }
  auto doc = parse_bytes(std::move(*bytes), settings.password);
  if (!doc) {
    // A file that needs a password gets the same error as one that opened although encrypted, so a
    // caller that refuses encryption sees one reason for both.
    if (!allow_encrypted && doc.error().kind == ModelError::Kind::password) return fail(protected_file_error());
    return fail(model_load_error(doc.error(), ErrorCode::unsupported));
  }
  // An encrypted file can parse without a password being demanded, so a successful parse alone
  // does not show that it is unprotected.
  if (!allow_encrypted && is_encrypted(*doc)) return fail(protected_file_error());
  return std::move(*doc);
}

// The model renumbers consecutively when it writes; reading that back gives
// the renumbered document with every reference changed to match.
std::expected<PdfObjects, ModelError> renumbered(PdfObjects& doc) {
  std::string bytes;
  try {
    QPDFWriter writer(doc.qpdf());
    writer.setOutputMemory();
    // Streams are carried over still encoded, and unreferenced objects are kept: the round trip is
    // meant to change the numbers, not the content, and skips the cost of recompressing.
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setPreserveUnreferencedObjects(true);
    writer.write();
    // getBuffer hands over ownership of the buffer, hence the unique_ptr.
    std::unique_ptr<Buffer> buffer(writer.getBuffer());
    bytes.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  } catch (...) {
    return std::unexpected(model_error(std::current_exception()));
  }
  // No password is passed: load_pdf_limited has already turned away what is_encrypted reports.
  return parse_bytes(std::move(bytes), std::nullopt);
}

// The largest object number the file's cross-reference lists. Unlike the
// model's object count, it parses no object: a whole-document parse would
// cost seconds on a large file that the caller may barely touch.
std::uint32_t largest_listed_number(PdfObjects& doc) {
  try {
    // The table is a map ordered by object number and then generation, so its last key holds the
    // largest number. An empty table gives 0, which leads to no renumbering.
    const auto table = doc.qpdf().getXRefTable();
    if (table.empty()) return 0;
    return static_cast<std::uint32_t>(std::max(table.rbegin()->first.getObj(), 0));
  } catch (const std::exception&) {
    // When the table cannot be had, the costlier count is accepted instead of failing.
    return largest_object_number(doc);
  }
}

}  // namespace

// Takes ownership of `fd`, which is closed on every return. Reading starts at the descriptor's
// current position, and `expected_size` is a hint: a longer or shorter file is still read to its
// end.
std::expected<PdfObjects, ModelError> read_pdf_objects(int fd, std::uint64_t expected_size,
                                                       const LoadSettings& settings) {
  const base::UniqueFd owner(fd);
  std::uint64_t reserve = expected_size;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size >= 0) {
    // Only what lies after the current position will be read: at position 200 of a 1000-byte file,
    // 800 bytes are reserved, or `expected_size` if that is larger. A pipe has no position and
    // keeps the hint.
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position >= 0 && info.st_size > position) {
      reserve = std::max(reserve, static_cast<std::uint64_t>(info.st_size - position));
    }
  }
  std::string bytes;
  try {
    // One byte beyond the expected size, so that the end shows without
    // growing; the buffer is filled straight from the file, never zeroed.
    std::size_t have = 0;
    // The outcome is carried out through `error` and `end`, because the callback of
    // resize_and_overwrite must not throw.
    int error = 0;
    for (bool end = false; !end;) {
      // For a reserve of 1000 the first round asks for 1001 bytes; 1000 arrive, the next read
      // gives 0 and the loop ends. Had the file grown to fill all 1001, the next round would ask
      // for 1001 + 65536 = 66537. Growth by half of what is there takes over once that exceeds 64
      // KiB, which keeps the number of reallocations low.
      const std::size_t want =
          have == 0 ? static_cast<std::size_t>(reserve) + 1 : have + std::max<std::size_t>(65536, have / 2);
      bytes.resize_and_overwrite(want, [&](char* data, std::size_t size) {
        while (have < size) {
          const auto got = base::read_some(fd, data + have, size - have);
          if (!got || *got == 0) {
            error = got ? 0 : got.error();
            end = true;
            break;
          }
          have += *got;
        }
        // Becomes the string's new size, so the unfilled tail is cut off and never read. Bytes
        // from earlier rounds are kept by the resize.
        return have;
      });
    }
    if (error != 0) return std::unexpected(ModelError{ModelError::Kind::io, std::strerror(error)});
  } catch (const std::bad_alloc&) {
    return std::unexpected(ModelError{ModelError::Kind::memory, "out of memory"});
  } catch (const std::length_error&) {
    return std::unexpected(ModelError{ModelError::Kind::io, "file too large"});
  }
  return parse_bytes(std::move(bytes), settings.password);
}

// Carries a reason besides the code, so that a protected file can be told from other unsupported
// ones.
EngineError protected_file_error() {
  return EngineError::with_reason(ErrorCode::unsupported, ipc::ErrorReason::encrypted_pdf);
}

// Lack of memory says nothing about the file and is passed on as such; the other kinds become the
// code the caller chose.
EngineError model_load_error(const ModelError& error, ErrorCode otherwise) {
  return error.kind == ModelError::Kind::memory ? EngineError::out_of_memory() : EngineError::of(otherwise);
}

// There is no source buffer here: bytes() gives an empty view, and the document's content comes
// from what is added to it.
PdfObjects empty_pdf_objects() {
  auto impl = std::make_unique<PdfObjects::Impl>();
  impl->qpdf = std::make_unique<QPDF>();
  impl->qpdf->setSuppressWarnings(true);
  impl->qpdf->emptyPDF();
  return PdfObjects(std::move(impl));
}

std::expected<PdfObjects, ModelError> parse_pdf_bytes(std::string bytes, const std::optional<std::string>& password) {
  return parse_bytes(std::move(bytes), password);
}

// Takes no password, so there is a single attempt and the log holds the reads of one document.
std::expected<PdfObjects, ModelError> parse_pdf_bytes_logged(std::string bytes, std::shared_ptr<ReadLog> log) {
  return parse_bytes(std::move(bytes), std::nullopt, std::move(log));
}

// Checks the size twice: by stat before opening, and again in read_regular_file on the open file,
// since the path may have changed in between. Failures up to the stat are io errors, later ones
// unsupported, protected, too large or out of memory.
Result<PdfObjects> load_pdf_limited(const std::string& path) {
  // c_str() would end the path at the NUL and open some other file.
  if (path.find('\0') != std::string::npos) return fail(ErrorCode::io);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(ErrorCode::io);
  if (static_cast<std::uint64_t>(info.st_size) > kMaxInputFileBytes) {
    return fail(EngineError::too_large(kLabelFileSize));
  }
  auto doc = read_regular_file(path, LoadSettings{}, false);
  if (!doc) return doc;
  // Past this limit the whole document is written and parsed again, so object numbers seen by the
  // caller may differ from those in the file.
  if (largest_listed_number(*doc) > kRenumberAbove) {
    auto again = renumbered(*doc);
    if (!again) return fail(model_load_error(again.error(), ErrorCode::unsupported));
    return std::move(*again);
  }
  return doc;
}

// Keeps the file's own object numbers and accepts encrypted files. A path with a NUL gives
// unsupported here, not io.
Result<PdfObjects> load_pdf_for_reading(const std::string& path, const std::optional<std::string>& password) {
  if (path.find('\0') != std::string::npos) return fail(ErrorCode::unsupported);
  return read_regular_file(path, LoadSettings{password}, true);
}

bool is_encrypted(PdfObjects& doc) {
  try {
    QPDFObjectHandle encrypt = doc.qpdf().getTrailer().getKey("/Encrypt");
    return encrypt.isIndirect() && encrypt.isDictionary();
  } catch (const std::exception&) {
    return true;  // an unreadable Encrypt entry is not a document we can vouch for
  }
}

// Takes qpdf's object count as the largest number, clamped to 32 bits. A failure gives 0, so 0
// does not prove that the document is empty.
std::uint32_t largest_object_number(PdfObjects& doc) {
  try {
    const std::size_t count = doc.qpdf().getObjectCount();
    return static_cast<std::uint32_t>(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
  } catch (const std::exception&) {
    return 0;
  }
}

namespace {

// Counts the bytes that pass through it, and stops the stream once they are
// more than `room`.
class CountingPipeline final : public Pipeline {
 public:
  // Has no next pipeline: the bytes are counted and dropped, so a stream's decoded size is learnt
  // without holding it.
  explicit CountingPipeline(std::uint64_t room) : Pipeline("count", nullptr), room_(room) {}
  void write(unsigned char const* /*data*/, size_t len) override {
    // Counted before the check, so over() stays true even if qpdf swallows the exception.
    count_ += len;
    if (count_ > room_) throw std::length_error("more than the room left");
  }
  void finish() override {}
  std::uint64_t count() const { return count_; }
  bool over() const { return count_ > room_; }

 private:
  std::uint64_t room_;
  std::uint64_t count_ = 0;
};

// Gathers what passes through it, and stops the stream once it would hold
// more than `cap` bytes.
class CappedPipeline final : public Pipeline {
 public:
  // `out` must outlive the pipeline and start no longer than `cap`; the callers pass an empty
  // string. The size then cannot pass the cap, and the subtraction in write() cannot wrap.
  CappedPipeline(std::string& out, std::size_t cap) : Pipeline("capped", nullptr), out_(out), cap_(cap) {}
  void write(unsigned char const* data, size_t len) override {
    // A piece that does not fit is refused whole, not cut to the room left.
    if (len > cap_ - out_.size()) {
      over_ = true;
      throw std::length_error("more than the room left");
    }
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  bool over() const { return over_; }

 private:
  std::string& out_;
  std::size_t cap_;
  bool over_ = false;
};

}  // namespace

// Asks beforehand whether the document's object streams can be unpacked in the address space left,
// so that loading them does not run out midway. First comes a cheap bound from the stored lengths,
// then, if that is not enough, a real count. Without a limit on address space there is nothing to
// check.
Status check_object_streams_fit(PdfObjects& doc) {
  const auto left = base::address_space_left();
  if (!left) return {};
  try {
    std::set<int> streams;
    for (const auto& [og, entry] : doc.qpdf().getXRefTable()) {
      // A type 2 entry is an object kept inside an object stream. The set lists a stream once,
      // however many objects it holds.
      if (entry.getType() == 2) streams.insert(entry.getObjStreamNumber());
    }
    // Deflate gives at most about 1032 bytes for one: streams stored plain
    // or deflated once that could not outgrow the room even so are not
    // inflated to count.
    std::uint64_t most = 0;
    for (const int number : streams) {
      QPDFObjectHandle stream = doc.qpdf().getObject(number, 0);
      if (!stream.isStream()) continue;
      QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
      // A filter array with one entry means the same as that filter alone; longer chains may
      // multiply their expansion and are not bounded here.
      if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
      QPDFObjectHandle length = stream.getDict().getKey("/Length");
      const bool bounded = (filter.isNull() || filter.isNameAndEquals("/FlateDecode")) && length.isInteger() &&
                           length.getIntValue() >= 0;
      // A stream with no usable bound is charged the whole room, which normally rules out the
      // shortcut and forces the real count.
      most += bounded ? static_cast<std::uint64_t>(length.getIntValue()) : *left;
      if (most > *left) break;
    }
    // The 3 stands for total + 2 * largest, which is at most three times the total. With 3,096,000
    // bytes left the threshold is 1000 stored bytes: they inflate to 1,032,000 at most, and three
    // times that just fits.
    if (most <= *left / (3 * 1032)) return {};
    // What the streams counted so far need: total + 2 * largest <= *left.
    std::uint64_t total = 0, largest = 0;
    for (const int number : streams) {
      QPDFObjectHandle stream = doc.qpdf().getObject(number, 0);
      if (!stream.isStream()) continue;
      const std::uint64_t rest = *left - total;
      // The room keeps total + 2 * largest within *left whether or not this stream becomes the
      // largest. With 900 left, the first may have 300. If it takes 200, rest is 700 and the
      // second may have 233. If it takes them all, rest is 467, a third of that is below 233, and
      // the third stream may have 467 - 466 = 1. The subtraction cannot wrap, because the streams
      // accepted so far already meet the rule.
      CountingPipeline counter(rest / 3 >= largest ? rest / 3 : rest - 2 * largest);
      try {
        stream.pipeStreamData(&counter, 0, qpdf_dl_generalized, true);
      } catch (const std::exception&) {
        // The count's stop, if qpdf passes it on, or data the model will
        // report itself.
      }
      // Asked of the counter and not of the exception, which may have been swallowed or may have
      // had another cause.
      if (counter.over()) return fail(EngineError::out_of_memory());
      total += counter.count();
      largest = std::max(largest, counter.count());
    }
  } catch (const std::bad_alloc&) {
    return fail(EngineError::out_of_memory());
  } catch (const std::exception&) {
    // What the model cannot read, it reports itself.
  }
  return {};
}

namespace {

// Without compression, existing streams go out byte for byte and new ones as
// their maker left them.
void apply_form(QPDFWriter& writer, const WriteForm& form) {
  writer.setCompressStreams(form.compress);
  // Decoding goes with compressing: a stream has to be decoded before it can be compressed anew,
  // and with neither it is copied as stored.
  writer.setDecodeLevel(form.compress ? qpdf_dl_generalized : qpdf_dl_none);
  writer.setPreserveUnreferencedObjects(!form.prune);
  if (form.object_streams) writer.setObjectStreamMode(qpdf_o_generate);
  // Runs last, so the caller's own settings override those above.
  if (form.setup) form.setup(writer);
}

// Opening empties the file at `path`, and a later failure leaves there what was written so far;
// the caller has to deal with the remains.
Status write_to_path(PdfObjects& doc, const std::string& path, const WriteForm& form) {
  if (path.find('\0') != std::string::npos) return fail(ErrorCode::io);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return fail(EngineError::io_failure(errno));
  std::setvbuf(file, nullptr, _IOFBF, kWriteBufferBytes);
  Status written;
  try {
    QPDFWriter writer(doc.qpdf());
    // `false` leaves closing to this function, which needs the stream open after the writer is
    // gone in order to check the flush.
    writer.setOutputFile(path.c_str(), file, false);
    apply_form(writer, form);
    writer.write();
  } catch (...) {
    written = fail(qpdf_error(std::current_exception()));
  }
  // The writer ignores a failed final flush (a full disk, say), and the stream
  // may then drop its buffer, so that closing succeeds on a cut file: the
  // stream's error flag is what tells.
  if (written && (std::fflush(file) != 0 || std::ferror(file) != 0)) written = fail(EngineError::io_failure(errno));
  // Closes in every case, but reports a failure only if nothing failed earlier, so the first cause
  // is kept.
  if (std::fclose(file) != 0 && written) written = fail(EngineError::io_failure(errno));
  return written;
}

}  // namespace

Status write_pdf_objects(PdfObjects& doc, const std::string& path) {
  return write_to_path(doc, path, WriteForm{.prune = !doc.keeps_unreferenced()});
}

Status write_pdf_pruned(PdfObjects& doc, const std::string& path) {
  return write_to_path(doc, path, WriteForm{.prune = true});
}

Status write_pdf_objects(PdfObjects& doc, const std::string& path, const WriteForm& form) {
  return write_to_path(doc, path, form);
}

// The returned vector is a copy of handles, which still refer to the document's own page objects.
Result<std::vector<QPDFObjectHandle>> document_pages(PdfObjects& doc) {
  try {
    QPDF& qpdf = doc.qpdf();
    // The shape is checked before qpdf first walks the tree; afterwards qpdf has its list of pages
    // and the check would gain nothing.
    if (!qpdf.everCalledGetAllPages()) {
      if (auto shape = check_page_tree_shape(qpdf); !shape) return fail(shape.error());
    }
    return qpdf.getAllPages();
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
}

// Null stands alike for a number out of range, an object that does not exist and one that cannot
// be read. qpdf takes the number as an int, hence the upper limit, and 0 is not a valid object
// number.
QPDFObjectHandle object_at(PdfObjects& doc, ipc::ObjectRef ref) {
  if (ref.num == 0 || ref.num > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
    return QPDFObjectHandle::newNull();
  }
  try {
    return doc.qpdf().getObject(static_cast<int>(ref.num), ref.gen);
  } catch (const std::exception&) {
    return QPDFObjectHandle::newNull();
  }
}

namespace {

// UTF-16 code units, the first at `bytes[0]`, high byte first or last; an
// unpaired surrogate reads as U+FFFD, an odd last byte is dropped.
std::string utf16_text(std::string_view bytes, bool big_endian) {
  std::vector<std::uint16_t> units(bytes.size() / 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto first = static_cast<unsigned char>(bytes[2 * i]), second = static_cast<unsigned char>(bytes[2 * i + 1]);
    // The bytes 20 AC give (0x20 << 8) | 0xAC = 0x20AC, the euro sign, with the high byte first;
    // stored low byte first they would be AC 20.
    units[i] = static_cast<std::uint16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
  }
  return base::utf16_to_utf8_lossy(units);
}

}  // namespace

// The leading mark decides the encoding and is cut off: FE FF 00 41 reads as "A". Without one of
// the three marks, the bytes are taken as PDFDocEncoding, one character each.
std::string pdf_string_bytes_to_text(std::string_view bytes) {
  if (bytes.starts_with("\xFE\xFF")) return utf16_text(bytes.substr(2), true);
  if (bytes.starts_with("\xFF\xFE")) return utf16_text(bytes.substr(2), false);
  if (bytes.starts_with("\xEF\xBB\xBF")) return base::lossy_utf8(bytes.substr(3));
  std::string out;
  out.reserve(bytes.size());
  for (char byte : bytes) append_utf8(out, pdf_doc_char(static_cast<unsigned char>(byte)));
  return out;
}

// Takes a byte's value as its code point, with no encoding looked up: E9 becomes U+00E9, written
// C3 A9.
std::string byte_per_char_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char byte : bytes) append_utf8(out, static_cast<unsigned char>(byte));
  return out;
}

// An empty result means an empty string, a reference or another type; the caller cannot tell
// which.
std::string pdf_text_to_string(const QPDFObjectHandle& object) {
  QPDFObjectHandle h = object;
  if (h.isIndirect()) return {};
  // getName includes the leading slash, which is dropped here.
  if (h.isName()) return encode_utf8(decode_utf8_lossy(std::string_view(h.getName()).substr(1)));
  if (h.isString()) return pdf_string_bytes_to_text(h.getStringValue());
  return {};
}

QPDFObjectHandle utf16be_text_string(std::string_view utf8) {
  std::string bytes = "\xFE\xFF";
  auto put = [&](char32_t unit) {
    bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    bytes.push_back(static_cast<char>(unit & 0xFF));
  };
  for (char32_t c : decode_utf8_lossy(utf8)) {
    // Beyond U+FFFF a character takes two units. For U+1F600 the remainder is 0xF600: its upper
    // part 0x3D gives D83D and its lower ten bits 0x200 give DE00, so the string is FE FF D8 3D DE
    // 00.
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return QPDFObjectHandle::newString(bytes);
}

// Gives 0 for a reference or a non-number, the same as for a real zero. Integers beyond 2^24 are
// rounded: 16777217 becomes 16777216.
float number_to_f32(const QPDFObjectHandle& object) {
  QPDFObjectHandle h = object;
  if (h.isIndirect()) return 0;
  if (h.isInteger()) return static_cast<float>(h.getIntValue());
  if (h.isReal()) return static_cast<float>(h.getNumericValue());
  return 0;
}

namespace {

std::string buffer_text(const std::shared_ptr<Buffer>& buffer) {
  if (!buffer) return {};
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

}  // namespace

std::string stored_stream_data(const QPDFObjectHandle& stream) {
  QPDFObjectHandle h = stream;
  return buffer_text(h.getRawStreamData());
}

// Falls back to the stored bytes when decoding throws, so the result may still be encoded and the
// caller is not told. There is no cap on the size.
std::string decoded_stream_data(const QPDFObjectHandle& stream) {
  QPDFObjectHandle h = stream;
  try {
    return buffer_text(h.getStreamData(qpdf_dl_generalized));
  } catch (const std::exception&) {
    return buffer_text(h.getRawStreamData());
  }
}

// No value means that the data passes `cap`. A stream that is not decoded gives its stored bytes
// instead, held to the same cap.
std::optional<std::string> decoded_stream_data_within(const QPDFObjectHandle& stream, std::size_t cap) {
  QPDFObjectHandle h = stream;
  std::string data;
  CappedPipeline sink(data, cap);
  bool decoded = false;
  try {
    decoded = h.pipeStreamData(&sink, 0, qpdf_dl_generalized, true);
  } catch (const std::exception&) {
    // The cap is checked here and again below, as qpdf may pass on the sink's exception or swallow
    // it.
    if (sink.over()) return std::nullopt;
  }
  if (sink.over()) return std::nullopt;
  if (decoded) return data;
  // Replaces whatever reached the sink before decoding failed. These bytes did not pass through
  // the sink, so the cap is checked by hand.
  data = buffer_text(h.getRawStreamData());
  if (data.size() > cap) return std::nullopt;
  return data;
}

// Unlike decoded_stream_data_within, keeps the part decoded before a failure, with `whole` false.
// No value again means too large, not damaged.
std::optional<DecodedPrefix> decoded_stream_prefix_within(const QPDFObjectHandle& stream, std::size_t cap) {
  QPDFObjectHandle h = stream;
  DecodedPrefix out;
  CappedPipeline sink(out.data, cap);
  try {
    out.whole = h.pipeStreamData(&sink, 0, qpdf_dl_generalized, true);
  } catch (const std::exception&) {
    if (sink.over()) return std::nullopt;
    out.whole = false;
  }
  if (sink.over()) return std::nullopt;
  if (out.whole) return out;
  // The model's zlib decoder drops what its last piece of input gave before
  // the damage; zlib data alone is inflated again up to it.
  QPDFObjectHandle dict = h.getDict();
  QPDFObjectHandle filter = dict.getKey("/Filter");
  if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
  QPDFObjectHandle parms = dict.getKey("/DecodeParms");
  if (parms.isArray() && parms.getArrayNItems() == 1) parms = parms.getArrayItem(0);
  QPDFObjectHandle predictor = parms.isDictionary() ? parms.getKey("/Predictor") : QPDFObjectHandle::newNull();
  // With a predictor above 1 the inflated bytes still need a further step, so inflating alone
  // would not give the stream's content; what qpdf decoded is returned.
  if (!filter.isNameAndEquals("/FlateDecode") || (predictor.isInteger() && predictor.getIntValue() > 1)) return out;
  auto inflated = base::inflate_bounded(buffer_text(h.getRawStreamData()), {.max_bytes = cap, .until_damage = true});
  if (!inflated && inflated.error() == base::InflateError::too_large) return std::nullopt;
  // Lack of memory is thrown, so that it does not pass for a stream that is merely short.
  if (!inflated && inflated.error() == base::InflateError::memory) throw std::bad_alloc();
  // The longer prefix wins: 5000 bytes inflated here replace 4096 from qpdf. After another inflate
  // error, qpdf's part stays.
  if (inflated && inflated->size() > out.data.size()) out.data = std::move(*inflated);
  return out;
}

namespace {

// What a page's Contents names: one stream, or an array of them.
std::vector<QPDFObjectHandle> content_streams(const QPDFObjectHandle& page) {
  QPDFObjectHandle page_handle = page;
  // A missing Contents comes back as null; both callers skip what is not a stream, so such a page
  // has empty content.
  QPDFObjectHandle contents = page_handle.getKey("/Contents");
  if (contents.isArray()) return contents.getArrayAsVector();
  return {contents};
}

}  // namespace

std::optional<DecodedPrefix> page_content_prefix_within(const QPDFObjectHandle& page, std::size_t cap) {
  DecodedPrefix content;
  for (QPDFObjectHandle& stream : content_streams(page)) {
    if (!stream.isStream()) continue;
    auto data = decoded_stream_prefix_within(stream, cap - content.data.size());
    // The line feed counts too. With a cap of 10, a first stream of 6 bytes makes 7; the second
    // may then have 2 bytes, since 3 + 1 is more than the 3 left. This also keeps the subtraction
    // from wrapping in the next round.
    if (!data || data->data.size() + 1 > cap - content.data.size()) return std::nullopt;
    content.data += data->data;
    // Keeps the last token of one stream from running into the first of the next.
    content.data += '\n';
    content.whole = content.whole && data->whole;
  }
  return content;
}

std::optional<std::string> page_content_data(const QPDFObjectHandle& page, std::size_t cap) {
  std::string content;
  for (QPDFObjectHandle& stream : content_streams(page)) {
    if (!stream.isStream()) continue;
    const auto data = decoded_stream_data_within(stream, cap - content.size());
    if (!data) return std::nullopt;
    content += *data;
    content += '\n';
    // Checked after the line feed is added, so that cap - content.size() cannot wrap for the next
    // stream.
    if (content.size() > cap) return std::nullopt;
  }
  return content;
}

// Fixed notation, because PDF numbers have no exponent: 1e-7 is written 0.0000001. Without a
// precision, to_chars gives the fewest digits that read back as the same float, and 64 characters
// hold the longest finite one.
QPDFObjectHandle real_of(float value) {
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return QPDFObjectHandle::newReal(std::string(text, written.ptr));
}

// Keeps one entry for each object, with 0 for what is not a direct number, so positions still
// match the input.
std::vector<float> numbers_to_f32(const std::vector<QPDFObjectHandle>& objects) {
  std::vector<float> out;
  out.reserve(objects.size());
  for (const auto& object : objects) out.push_back(number_to_f32(object));
  return out;
}

std::optional<ipc::ObjectRef> ref_of(const QPDFObjectHandle& object) {
  if (!object.isIndirect()) return std::nullopt;
  const QPDFObjGen og = object.getObjGen();
  return ipc::ObjectRef{static_cast<std::uint32_t>(og.getObj()), static_cast<std::uint16_t>(og.getGen())};
}

// Only the array itself has to be direct; its items may still be references.
std::optional<std::vector<QPDFObjectHandle>> array_of(const QPDFObjectHandle& object) {
  QPDFObjectHandle h = object;
  if (h.isIndirect() || !h.isArray()) return std::nullopt;
  return h.getArrayAsVector();
}

std::optional<std::string> name_of(const QPDFObjectHandle& object) {
  QPDFObjectHandle h = object;
  if (h.isIndirect() || !h.isName()) return std::nullopt;
  std::string name = h.getName().substr(1);
  // Lossy decoding changes exactly the names that are not valid UTF-8.
  if (encode_utf8(decode_utf8_lossy(name)) != name) return std::nullopt;
  // The name comes without its slash, in bytes that are valid UTF-8.
  return name;
}

std::optional<std::int64_t> int_of(const QPDFObjectHandle& object) {
  QPDFObjectHandle h = object;
  if (h.isIndirect() || !h.isInteger()) return std::nullopt;
  return h.getIntValue();
}

namespace {

// False once `visit` asked to stop.
bool visit_name_tree_node(QPDFObjectHandle node, int level, int max_level, HeldArrays held, std::set<QPDFObjGen>& seen,
                          const std::function<bool(QPDFObjectHandle, QPDFObjectHandle)>& visit) {
  // The root is level 0, so a max_level of 2 visits three levels. Deeper nodes are passed over
  // without stopping the walk.
  if (level > max_level) return true;
  if (node.isIndirect()) {
    // A node reached by reference is visited once, which ends cycles and keeps shared nodes from
    // being reported twice. Direct nodes have no number to remember, and the level limit bounds
    // them.
    if (!seen.insert(node.getObjGen()).second || node.isNull()) return true;
  }
  if (!node.isDictionary()) return true;
  auto readable = [&](QPDFObjectHandle array) {
    // Unless `held` is HeldArrays::read, a Names or Kids array stored as an object of its own is
    // treated as absent.
    return array.isArray() && (held == HeldArrays::read || !array.isIndirect());
  };
  QPDFObjectHandle pairs = node.getKey("/Names");
  if (readable(pairs)) {
    const int count = pairs.getArrayNItems();
    // Items come as key, value, key, value; a last key without a value is left out, so 5 items
    // give two pairs.
    for (int i = 0; i + 1 < count; i += 2) {
      if (!visit(pairs.getArrayItem(i), pairs.getArrayItem(i + 1))) return false;
    }
  }
  QPDFObjectHandle kids = node.getKey("/Kids");
  if (!readable(kids)) return true;
  for (auto& kid : kids.aitems()) {
    // A false from `visit` is handed up through all levels and ends the whole walk, not just this
    // node.
    if (!visit_name_tree_node(kid, level + 1, max_level, held, seen, visit)) return false;
  }
  return true;
}

}  // namespace

// Entries come in tree order, a node's own names before those of its kids. `seen` lives for one
// call, so a new walk starts afresh.
void for_each_name_tree_entry(const QPDFObjectHandle& root, int max_level,
                              const std::function<bool(QPDFObjectHandle key, QPDFObjectHandle value)>& visit,
                              HeldArrays held) {
  std::set<QPDFObjGen> seen;
  visit_name_tree_node(root, 0, max_level, held, seen, visit);
}

}  // namespace kavro::pdf
