/*
 * Turns one request into one reply. handle_request clears the text cache if the request's rule
 * asks for it, then visits the request with a Dispatcher, which checks preconditions, refuses an
 * output path that names an input, runs the matching arm and closes the document if the rule says
 * so. Rules are compile-time values looked up by request type. EngineState carries the open
 * document, its path and password, the text cache and the OCR state from one request to the next,
 * so order matters: requests that need a document or a source are refused until an open has
 * succeeded.
 */
#include "engine/dispatch.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <new>

#include "base/io.h"
#include "convert/frompdf/conv_pages.h"
#include "convert/frompdf/writers.h"
#include "convert/to_pdf.h"
#include "engine/limits.h"
#include "fonts/system_fonts.h"
#include "pdf/blocks.h"
#include "pdf/compress/compress.h"
#include "pdf/decorate/decorate.h"
#include "pdf/document.h"
#include "pdf/dossier/dossier.h"
#include "pdf/impose/impose.h"
#include "pdf/limits.h"
#include "pdf/listing.h"
#include "pdf/outline.h"
#include "pdf/page_attrs.h"
#include "pdf/pages/pages.h"
#include "pdf/privacy/privacy.h"
#include "pdf/props.h"
#include "pdf/protect/protect.h"
#include "pdf/render.h"
#include "pdf/save/save.h"
#include "pdf/scan/scan_edits.h"
#include "pdf/search.h"
#include "pdf/text.h"
#include "pdf/write.h"
#include "qrbill/add.h"
#include "qrbill/read.h"
#include "scan/enhance.h"
#include "scan/ocr/recognise.h"
#include "scan/photo/photos_pdf.h"
#include "scan/photo/preview.h"

namespace kavro::engine {
namespace {

using ipc::EngineError;
using ipc::ErrorCode;
namespace req = ipc::req;
namespace resp = ipc::resp;

using engine::error_reply;
// The call inside resolves to the EngineError overload, which the using-declaration above makes
// visible next to this one.
EngineReply error_reply(ErrorCode code) { return error_reply(EngineError::of(code)); }
EngineReply done() { return ipc::Resp(resp::Done{}); }

// For results whose value is itself a reply alternative; reply_as is for a value that must be
// wrapped in one first. Either way the value is moved out, so the result is spent.
template <class T>
EngineReply reply_of(pdf::Result<T>&& result) {
  if (!result) return error_reply(result.error());
  return ipc::Resp(std::move(*result));
}

// Wraps a list result in its reply variant.
template <class R, class T>
EngineReply reply_as(pdf::Result<T>&& result) {
  if (!result) return error_reply(result.error());
  return ipc::Resp(R{std::move(*result)});
}

// A part of a document file that is not a PDF, converted alone.
pdf::Status convert_part(const std::string& input, const std::string& out, const std::string& lang) {
  // run_dossier receives this function as a callback. files_to_pdf takes a list, so the single
  // part goes in as a list of one.
  return convert::files_to_pdf({input}, out, lang);
}

EngineReply status_reply(const pdf::Status& status) {
  if (!status) return error_reply(status.error());
  return done();
}

// Both paths made canonical through the operating system; a path that cannot
// be (it does not exist yet) is never the same file.
bool is_same_file(const std::string& a, const std::string& b) {
  // With a null buffer realpath allocates its result, so both strings are freed below. Links and
  // relative steps are resolved first: "./a.pdf" and "a.pdf" compare equal once the file exists.
  char* ca = ::realpath(a.c_str(), nullptr);
  if (ca == nullptr) return false;
  char* cb = ::realpath(b.c_str(), nullptr);
  // cb may still be null here, which makes the answer false; free accepts a null pointer.
  const bool same = cb != nullptr && std::string_view(ca) == std::string_view(cb);
  std::free(ca);
  std::free(cb);
  return same;
}

// Page counts are computed as long and passed on in 16 bits. Clamping keeps them from wrapping:
// 70000 becomes 65535 where a plain cast would give 4464, and -2 becomes 0.
std::uint16_t saturate(long value) { return static_cast<std::uint16_t>(std::clamp(value, 0L, 65535L)); }

// What a request needs before its arm runs, and what happens around it.
enum class Needs : std::uint8_t {
  nothing,
  document,  // the document open in PDFium
  source,    // the path of the last successful open
  both,
};
// The defaults describe a request that needs nothing open and leaves cache and document alone, so
// a row names only what differs.
struct Rule {
  Needs needs = Needs::nothing;
  bool empties_cache = false;  // the text cache no longer matches the file
  bool closes_after = false;   // the arm rewrote the file under the open document
};

// A request type with no row gets the defaults; ToPdf, Photos, PhotoPreview, Dossier and
// SystemFonts rely on this. The lookup is by exact type, so a const-qualified R would miss its row
// and silently get the defaults too.
template <class R>
constexpr Rule kRule{};
// One request per line, read as a table.
// clang-format off
template <> constexpr Rule kRule<req::Open>{.empties_cache = true};
// closes_after stays off as for Open: open() replaces the document itself, and after a failure the
// old one must stay.
template <> constexpr Rule kRule<req::Reopen>{.empties_cache = true};
template <> constexpr Rule kRule<req::Render>{.needs = Needs::document};
template <> constexpr Rule kRule<req::Text>{.needs = Needs::document};
// closes_after stays off because the arm closes the document itself, and not on every path.
template <> constexpr Rule kRule<req::Save>{.needs = Needs::source, .empties_cache = true};
template <> constexpr Rule kRule<req::TextBlocks>{.needs = Needs::document};
template <> constexpr Rule kRule<req::PageChars>{.needs = Needs::document};
template <> constexpr Rule kRule<req::FindAll>{.needs = Needs::document};
template <> constexpr Rule kRule<req::FromPdf>{.needs = Needs::document};
template <> constexpr Rule kRule<req::ListAnnots>{.needs = Needs::source};
template <> constexpr Rule kRule<req::ListForms>{.needs = Needs::source};
template <> constexpr Rule kRule<req::SearchNotes>{.needs = Needs::source};
template <> constexpr Rule kRule<req::PageOp>{.needs = Needs::source, .empties_cache = true, .closes_after = true};
// Writes to a separate dest, so the open document and its cached text still match their file.
template <> constexpr Rule kRule<req::Compress>{.needs = Needs::source};
template <> constexpr Rule kRule<req::Extract>{.needs = Needs::source};
template <> constexpr Rule kRule<req::Merge>{.needs = Needs::source};
// Both, because pages are analysed in the open document while the write works from the source
// path.
template <> constexpr Rule kRule<req::Scan>{.needs = Needs::both, .empties_cache = true, .closes_after = true};
template <> constexpr Rule kRule<req::Outline>{.needs = Needs::source};
template <> constexpr Rule kRule<req::Decorate>{.needs = Needs::source, .empties_cache = true, .closes_after = true};
template <> constexpr Rule kRule<req::Info>{.needs = Needs::document};
template <> constexpr Rule kRule<req::SetInfo>{.needs = Needs::source, .empties_cache = true, .closes_after = true};
template <> constexpr Rule kRule<req::Insert>{.needs = Needs::source, .empties_cache = true, .closes_after = true};
template <> constexpr Rule kRule<req::Split>{.needs = Needs::source};
template <> constexpr Rule kRule<req::Protect>{.needs = Needs::source, .empties_cache = true, .closes_after = true};
template <> constexpr Rule kRule<req::Unprotect>{.needs = Needs::source, .empties_cache = true, .closes_after = true};
template <> constexpr Rule kRule<req::QrRead>{.needs = Needs::document};
// Only the source is required: the arm passes a null document pointer when none is open.
template <> constexpr Rule kRule<req::QrAdd>{.needs = Needs::source, .empties_cache = true, .closes_after = true};
template <> constexpr Rule kRule<req::Privacy>{.needs = Needs::both};
template <> constexpr Rule kRule<req::Sanitize>{.needs = Needs::source, .empties_cache = true, .closes_after = true};
template <> constexpr Rule kRule<req::PrevVersion>{.needs = Needs::source};
template <> constexpr Rule kRule<req::Impose>{.needs = Needs::source};
// These two flags do all the work of closing; the arm only answers Done.
template <> constexpr Rule kRule<req::Close>{.empties_cache = true, .closes_after = true};
// clang-format on

// The files a request reads and writes, for the same-file check: `source`
// when the open document's file is read too. Requests that write nothing
// beside their own file have none.
struct Files {
  using Paths = std::vector<std::reference_wrapper<const std::string>>;
  bool source = false;
  // Both lists hold references into the request, not copies. A Files must not outlive the request
  // and must be used before an arm moves the strings away.
  Paths inputs;
  Paths outputs;
};

// Fallback for requests without an overload below; the empty lists make writes_an_input return
// false. An overload for the exact type wins over this template, so a new request that writes a
// separate file needs its own overload to get the check.
template <class R>
Files files_of(const R&) {
  return {};
}
Files files_of(const req::ToPdf& r) { return {false, {r.files.begin(), r.files.end()}, {r.dest}}; }
Files files_of(const req::FromPdf& r) { return {true, {}, {r.dest}}; }
Files files_of(const req::Compress& r) { return {true, {}, {r.dest}}; }
Files files_of(const req::Extract& r) { return {true, {}, {r.dest}}; }
Files files_of(const req::Merge& r) { return {true, {r.others.begin(), r.others.end()}, {r.dest}}; }
Files files_of(const req::Insert& r) { return {true, {r.other}, {r.out}}; }
// Every part is listed, so a single clash refuses the split before any part is written.
Files files_of(const req::Split& r) { return {true, {}, {r.outs.begin(), r.outs.end()}}; }
Files files_of(const req::PrevVersion& r) { return {true, {}, {r.dest}}; }
Files files_of(const req::Impose& r) { return {true, {}, {r.dest}}; }
Files files_of(const req::Dossier& r) {
  Files files{false, {}, {r.dest}};
  // The loop variable has to be a reference: the list would otherwise point at a copy that dies
  // with each turn.
  for (const auto& part : r.parts) files.inputs.push_back(part.path);
  return files;
}
Files files_of(const req::Photos& r) {
  Files files{false, {}, {r.dest}};
  for (const auto& item : r.items) files.inputs.push_back(item.path);
  return files;
}

// The visitor: operator() is instantiated for each request type, and overload resolution picks the
// arm. Arms dereference state_.doc and state_.source without a test where their row demands them,
// so weakening a row's needs means adding tests to its arm.
class Dispatcher {
 public:
  explicit Dispatcher(EngineState& state) : state_(state) {}

  // The table's checks, then the arm, then the document closed if the rule says so.
  template <class R>
  EngineReply operator()(R& request) {
    constexpr Rule rule = kRule<R>;
    if (!has_needs(rule.needs)) return error_reply(ErrorCode::no_such_doc);
    // Has to come before the arm, which may write the output and may move data out of the request.
    if (writes_an_input(files_of(request))) return error_reply(ErrorCode::same_file);
    EngineReply reply = arm(request);
    // Also applies when the arm returned an error: the document is closed whatever the reply.
    // Requests refused by the two checks above return earlier and leave it open.
    if constexpr (rule.closes_after) state_.doc.reset();
    return reply;
  }

 private:
  // doc and source are tested apart because closing resets only doc. After a Close, Compress still
  // passes on the remembered source, while Render is refused with no_such_doc.
  bool has_needs(Needs needs) const {
    switch (needs) {
      case Needs::nothing:
        return true;
      case Needs::document:
        return state_.doc.has_value();
      case Needs::source:
        return state_.source.has_value();
      case Needs::both:
        return state_.doc.has_value() && state_.source.has_value();
    }
    return false;
  }

  // Holds each output against the source file, if flagged, and then against each input. With a.pdf
  // open, merging b.pdf into dest b.pdf passes the first test and is caught by the inner loop.
  bool writes_an_input(const Files& files) const {
    for (const std::string& output : files.outputs) {
      if (files.source && state_.source && is_same_file(state_.source->path, output)) return true;
      for (const std::string& input : files.inputs) {
        if (is_same_file(input, output)) return true;
      }
    }
    return false;
  }

  EngineReply arm(req::Open& r) { return open(r.path, r.password); }
  EngineReply arm(req::Reopen& r) { return open(r.path, r.password); }
  EngineReply arm(req::Render& r) {
    auto jpeg = pdf::render_page_jpeg(*state_.doc, r.index, r.width);
    if (!jpeg) return error_reply(jpeg.error());
    // The picture travels as raw bytes and not as a Resp, while a failure of the same request is a
    // Resp holding Err. Callers have to expect both forms.
    return RawBytes{std::move(*jpeg)};
  }
  EngineReply arm(req::Text& r) {
    auto text = pdf::page_text(*state_.doc, r.index);
    // A page whose text cannot be read gives an empty string, not an error reply.
    return ipc::Resp(resp::Text{text ? std::move(*text) : std::string()});
  }
  EngineReply arm(req::TextBlocks& r) { return reply_as<resp::Blocks>(pdf::read_text_blocks(*state_.doc, r.page)); }
  EngineReply arm(req::PageChars& r) {
    return reply_as<resp::Chars>(pdf::read_page_chars(*state_.doc, r.page, pdf::kPageCharsCap));
  }
  EngineReply arm(req::FindAll& r) {
    // Absent bounds become 0 and 65535, the whole span of a 16-bit page index. The cache must
    // belong to the document passed beside it, which is what the empties_cache rows are for.
    return ipc::Resp(pdf::find_all(*state_.doc, state_.cache, r.query, r.from.value_or(0), r.to.value_or(65535)));
  }
  // The listings read the file with the document's password.
  EngineReply arm(req::ListAnnots&) {
    return reply_as<resp::Annots>(pdf::list_annots(state_.source->path, state_.source->password));
  }
  EngineReply arm(req::ListForms&) {
    return reply_as<resp::Forms>(pdf::list_forms(state_.source->path, state_.source->password));
  }
  EngineReply arm(req::SearchNotes& r) {
    // Uses the same cache as FindAll, but reads from the file, so it works with no document open.
    return reply_of(pdf::search_notes_arm(state_.source->path, state_.cache, r.query, state_.source->password));
  }
  EngineReply arm(req::PageOp& r) {
    const long n = open_page_count();
    // The page count the result should have; operations other than blank and delete keep n.
    // Deleting {2, 2, 5} from 10 pages expects 8: without removing duplicates first it would come
    // out as 7.
    long expected = n;
    if (r.op == "blank") {
      expected = n + 1;
    } else if (r.op == "delete") {
      // Sorted as a copy, because r.indices goes on to run_page_op in the order it was given.
      auto distinct = r.indices;
      std::sort(distinct.begin(), distinct.end());
      distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
      expected = n - static_cast<long>(distinct.size());
    }
    return status_reply(
        pdf::run_page_op(r.out, saturate(expected), state_.source->path, r.op, r.indices, r.to, r.margins));
  }
  EngineReply arm(req::Insert& r) { return status_reply(pdf::run_insert(r.out, r.other, r.at, state_.source->path)); }
  EngineReply arm(req::Extract& r) {
    // Repeated indices count here, unlike in a delete: {0, 0, 3} expects three pages.
    const auto expected = saturate(static_cast<long>(r.indices.size()));
    return status_reply(pdf::run_extract(r.dest, expected, state_.source->path, r.indices));
  }
  EngineReply arm(req::Merge& r) { return status_reply(pdf::run_merge(r.dest, state_.source->path, r.others)); }
  EngineReply arm(req::Split& r) {
    // Documents that split_document hands to the callback are moved into state_.spent, so they
    // outlive this request instead of being destroyed in the callback.
    return status_reply(pdf::split_document(state_.source->path, r.every, r.outs,
                                            [this](pdf::PdfObjects doc) { state_.spent.push_back(std::move(doc)); }));
  }
  EngineReply arm(req::SystemFonts&) { return ipc::Resp(resp::Fonts{fonts::system_font_families()}); }
  EngineReply arm(req::Outline&) {
    return reply_as<resp::Outline>(pdf::read_outline(state_.source->path, state_.source->password));
  }
  EngineReply arm(req::Info&) { return ipc::Resp(resp::Info{pdf::document_info(*state_.doc)}); }
  EngineReply arm(req::SetInfo& r) {
    const auto expected = saturate(open_page_count());
    const std::string& source = state_.source->path;
    // The callback writes to the temporary path that write_verified gives it, not to r.out. It
    // captures locals by reference, which holds because the call finishes before this arm returns.
    return status_reply(pdf::write_verified(r.out, expected, [&](const std::string& tmp) {
      return pdf::run_set_info(source, r.title, r.author, r.subject, r.keywords, tmp);
    }));
  }
  EngineReply arm(req::Save& r) {
    pdf::SaveRequest save{.source = state_.source->path, .out = r.out};
    for (const ipc::ImageFile& image : r.images) {
      // Images are read in full before anything is saved, each up to the size cap. Any failure, an
      // oversized file included, is reported as io.
      auto bytes = base::read_regular_file(image.path, {.follow_links = true, .max_bytes = pdf::kMaxSaveImageBytes});
      if (!bytes) return error_reply(ErrorCode::io);  // nothing written, the document stays open
      save.images.emplace_back(image.key, std::move(*bytes));
    }
    // Must run before r.add is moved into save.add below, or it would see a moved-from list.
    save.zones = pdf::burn_zones(r.add);
    // Taken while the document is still open; once it is closed, open_page_count gives 0.
    save.expected_pages = saturate(open_page_count());
    save.add = std::move(r.add);
    save.remove = std::move(r.remove);
    save.fields = std::move(r.fields);
    save.texts = std::move(r.texts);
    // The application reopens the document, whatever became of the save.
    struct CloseAfter {
      EngineState& state;
      // A destructor covers every return below and also an exception from the save. The object is
      // declared after the image loop on purpose, so that the early return there does not close
      // the document.
      ~CloseAfter() { state.doc.reset(); }
    } close_after{state_};
    auto saved = pdf::save_with_edits(save);
    if (!saved) return error_reply(saved.error());
    // A save can succeed and still set unread; the application then gets Saved instead of Done.
    if (saved->unread) return ipc::Resp(resp::Saved{.unread = true});
    return done();
  }
  EngineReply arm(req::Impose& r) { return status_reply(pdf::run_impose(r.dest, state_.source->path, r.mode, r.big)); }
  EngineReply arm(req::Decorate& r) {
    const auto expected = saturate(open_page_count());
    return status_reply(pdf::run_decorate(r.out, expected, state_.source->path, r.decor, r.indices));
  }
  EngineReply arm(req::Compress& r) {
    auto sizes = pdf::run_compress(r.dest, state_.source->path, r.level);
    if (!sizes) return error_reply(sizes.error());
    return ipc::Resp(resp::Sizes{sizes->before, sizes->after});
  }
  EngineReply arm(req::Privacy&) {
    return reply_as<resp::Privacy>(pdf::build_privacy_report(*state_.doc, state_.source->path));
  }
  EngineReply arm(req::Sanitize& r) {
    const auto expected = saturate(open_page_count());
    return status_reply(pdf::run_sanitize(r.out, expected, state_.source->path, r.what));
  }
  EngineReply arm(req::PrevVersion& r) {
    return status_reply(pdf::run_prev_version(r.dest, state_.source->path, r.end));
  }
  // The source is read without its password: an encrypted one is refused.
  EngineReply arm(req::Protect& r) {
    return status_reply(
        pdf::run_protect(r.out, saturate(open_page_count()), state_.source->path, r.user, r.owner, r.key));
  }
  EngineReply arm(req::Unprotect& r) {
    return status_reply(
        pdf::run_unprotect(r.out, saturate(open_page_count()), state_.source->path, state_.source->password));
  }
  EngineReply arm(req::PhotoPreview& r) {
    auto bytes = scan::photo_preview(r.item, r.mode);
    if (!bytes) return error_reply(bytes.error());
    return RawBytes{std::move(*bytes)};
  }
  EngineReply arm(req::Photos& r) {
    // The job gets a pointer to the engine's OCR state only if OCR was asked for, and null
    // otherwise.
    scan::PhotosJob job{std::move(r.items), std::move(r.mode), r.ocr ? &state_.ocr : nullptr};
    // Counted from job.items, since r.items has just been moved from. One page is expected per
    // photo.
    const auto expected = saturate(static_cast<long>(job.items.size()));
    return status_reply(scan::build_photos_pdf(r.dest, expected, job));
  }
  EngineReply arm(req::Dossier& r) { return status_reply(pdf::run_dossier(r.dest, r.parts, r.opts, convert_part)); }
  EngineReply arm(req::Scan& r) { return status_reply(run_scan(r)); }
  EngineReply arm(req::QrRead& r) { return reply_as<resp::QrBills>(qrbill::read_qr_bills(*state_.doc, r.pages)); }
  EngineReply arm(req::QrAdd& r) {
    // Only the place "new" adds a page: 10 pages become 11, and with any other place the count
    // stays 10.
    const long expected = open_page_count() + (r.place == "new" ? 1 : 0);
    return status_reply(qrbill::run_qr_add(r.out, saturate(expected), state_.source->path, r.bill, r.lang, r.place,
                                           r.page, state_.doc ? &*state_.doc : nullptr));
  }
  EngineReply arm(req::ToPdf& r) { return status_reply(convert::handle_to_pdf(r.dest, r.files, r.lang)); }
  EngineReply arm(req::Close&) { return done(); }
  // Text is taken out of a second opening's pages for the page pictures, so
  // the user's document and its text cache stay as they were.
  EngineReply arm(req::FromPdf& r) {
    std::optional<pdf::PdfiumDocument> second;
    if (state_.source) {
      // If the second opening fails, the conversion goes on with a null pointer instead of
      // refusing the request.
      if (auto opened = pdf::open_with_pdfium(state_.source->path, state_.source->password))
        second = std::move(*opened);
    }
    auto pages = pdf::build_conv_pages(*state_.doc, r.kind, second ? &*second : nullptr);
    // Released before the office file is written, to keep peak memory down. The pages built above
    // must therefore hold nothing that points into this opening.
    second.reset();
    if (!pages) return error_reply(pages.error());
    // The output is written beside dest and moved there only when complete, so a failed conversion
    // leaves no half-written dest. The unlink below covers a failed write and a failed move alike.
    const std::string tmp = pdf::temp_sibling_path(r.dest, "conv");
    pdf::Status written = convert::frompdf::write_office_file(r.kind, *pages, tmp);
    pages->clear();
    if (written) written = pdf::move_into_place(tmp, r.dest);
    if (!written) ::unlink(tmp.c_str());
    return status_reply(written);
  }
  // Analysis on the open document, then the verified write of its outcome;
  // Done without a write when there is nothing to change.
  pdf::Status run_scan(const req::Scan& r) {
    const long count = open_page_count();
    // Normalised as a copy: {4, 1, 1} becomes {1, 4}. The range check below and the split page
    // count both rely on sorted, distinct indices.
    std::vector<std::uint16_t> pages = r.indices;
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    // An empty selection means the whole document: with 3 pages it becomes {0, 1, 2}. The page cap
    // below applies to this case too.
    if (pages.empty()) {
      for (long i = 0; i < count; ++i) pages.push_back(static_cast<std::uint16_t>(i));
    }
    // As the list is sorted, testing its last index covers them all: with 5 pages, index 4 passes
    // and 5 is bad_range. back() must not be called on an empty list, which a count of 0 can
    // leave.
    if (pages.size() > kMaxScanPages || (!pages.empty() && pages.back() >= count))
      return pdf::fail(ErrorCode::bad_range);
    const pdf::PdfiumDocument& doc = *state_.doc;
    // The edit starts out as SplitPages, so the split branch only has to adjust the page count;
    // the other operations replace it.
    pdf::ScanJob job{pdf::SplitPages{}, state_.source->path, pages};
    long expected = count;
    if (r.op == "ocr") {
      // Works on the state's OCR slot, the same one that Photos passes on.
      auto engine = scan::ensure_ocr_engine(state_.ocr);
      if (!engine) return pdf::fail(engine.error());
      auto recognised = scan::ocr_pages(doc, **engine, pages, false);
      if (!recognised) return pdf::fail(recognised.error());
      // With no line recognised on any page there is nothing to add, so the default Status reports
      // success and r.out is not written. The document is closed all the same by the rule for
      // Scan.
      if (std::all_of(recognised->begin(), recognised->end(), [](const pdf::OcrPage& p) { return p.lines.empty(); })) {
        return {};
      }
      job.edit = std::move(*recognised);
    } else if (r.op == "enhance") {
      // Selected pages that are not scans are dropped without an error: if only page 1 of {0, 1,
      // 2} is a scan, only page 1 is enhanced. The request fails only when none is left.
      std::vector<std::uint16_t> scanned;
      for (std::uint16_t p : pages) {
        if (pdf::is_scanned_page(doc, p)) scanned.push_back(p);
      }
      if (scanned.empty()) return pdf::fail(ErrorCode::not_scanned);
      // Refused before any rendering: the writer could not take them all.
      if (scanned.size() > pdf::kMaxPageImages) return pdf::fail(EngineError::too_large(pdf::kLabelPageImages));
      pdf::EnhancedPages enhanced;
      for (std::uint16_t p : scanned) {
        // Invisible text already on the page is collected to go along with the new images; pages
        // without any add no entry.
        auto text = pdf::invisible_text(doc, p);
        if (!text) return pdf::fail(text.error());
        if (!text->lines.empty()) enhanced.text.push_back(std::move(*text));
      }
      auto images = scan::enhance_scan_pages(doc, scanned);
      if (!images) return pdf::fail(images.error());
      enhanced.images = std::move(*images);
      job.edit = std::move(enhanced);
    } else if (r.op == "autocrop") {
      auto margins = scan::find_content_margins(doc, pages);
      if (!margins) return pdf::fail(margins.error());
      // No margins found counts as success without a write, as for OCR that finds no text.
      if (margins->empty()) return {};
      job.edit = std::move(*margins);
    } else if (r.op == "split") {
      // Each selected page becomes two, which adds one page apiece: 10 pages with 3 selected
      // expect 13.
      expected = count + static_cast<long>(pages.size());
    } else {
      return pdf::fail(ErrorCode::unsupported);
    }
    return pdf::apply_scan_op(r.out, saturate(expected), job);
  }

  // The open document's page count, 0 when none is open.
  long open_page_count() const { return state_.doc ? pdf::page_count(*state_.doc) : 0; }

  // Everything that can be refused is done on the local result before state_ is touched, so a
  // wrong password or an unreadable file leaves the previous document and source in place.
  EngineReply open(const std::string& path, const std::optional<std::string>& password) {
    auto opened = pdf::open_with_pdfium(path, password);
    if (!opened) return error_reply(opened.error());
    auto sizes = pdf::page_sizes(*opened);
    if (!sizes) return error_reply(sizes.error());
    // This and the signature check read from opened, so they have to come before it is moved into
    // the state.
    const bool locked = pdf::document_info(*opened).locked;
    const bool signatures = pdf::signatures_in_place(*opened);
    // Destroys the old document before the new one is moved in.
    state_.doc.reset();
    state_.doc = std::move(*opened);
    // The form PDFium accepted, so that the readers of the file agree with it.
    state_.source = Source{path, state_.doc->password()};
    return ipc::Resp(resp::Opened{std::move(*sizes), locked, signatures});
  }

  EngineState& state_;
};

// Gets from the variant's runtime alternative to its compile-time rule; R is deduced without
// const, so the row is found.
template <class R>
bool empties_cache_of(const R&) {
  return kRule<R>.empties_cache;
}

}  // namespace

EngineReply error_reply(const ipc::EngineError& error) { return ipc::Resp(resp::Err{ipc::error_wire_text(error)}); }

EngineReply handle_request(EngineState& state, ipc::Req&& request) {
  // Done before the checks, so even a refused request empties the cache. No arm whose rule sets
  // this flag uses the cache, so it is still empty when the arm ends.
  if (std::visit([](const auto& r) { return empties_cache_of(r); }, request)) state.cache.clear();
  // Running out of memory becomes an ordinary error reply, so the caller still gets an answer.
  // Other exception types pass through.
  try {
    // request is a non-const lvalue here, which lets arms move strings and vectors out of it; its
    // contents should be taken as spent afterwards.
    return std::visit(Dispatcher(state), request);
  } catch (const std::bad_alloc&) {
    return error_reply(EngineError::out_of_memory());
  }
}

}  // namespace kavro::engine
