// Document file assembly: load and count each part, plan the front pages,
// join everything with the page import, then add the contents links,
// bookmarks, document information and page numbers.
#include "pdf/dossier/dossier.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/io.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "pdf/decorate/decorate.h"
#include "pdf/dossier/front_pages.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/pages/join.h"
#include "pdf/pages/pages.h"
#include "pdf/qpdf_errors.h"
#include "pdf/write.h"

namespace kavro::pdf {
namespace {

// Removes the request's intermediate files when it ends, however it ends.
class TempFiles {
 public:
  TempFiles() = default;
  // A copy would list the same paths, and whichever of the two ended first would remove files the
  // other still needs.
  TempFiles(const TempFiles&) = delete;
  TempFiles& operator=(const TempFiles&) = delete;
  // Paths are added before anything is written to them, so a conversion or save that stops halfway
  // is covered too.
  ~TempFiles() { remove_temp_files(paths_); }
  // A copy: later additions may move the list.
  std::string add(std::string path) { return paths_.emplace_back(std::move(path)); }

 private:
  std::vector<std::string> paths_;
};

// Unique to this process and moment, so two requests never share a name.
std::string request_token() {
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  // Process 41 at nanosecond count 7 gives "41-7". One token serves the whole request; the tag in
  // converted_part_path tells its files apart.
  return std::to_string(::getpid()) + "-" + std::to_string(nanos.count());
}

// Puts the file in the target's own directory, hidden by its leading dot. For target "/out/a.pdf",
// tag "part0" and token "41-7" the result is "/out/.a.pdf.pdfkavro-part0-41-7.pdf".
std::string converted_part_path(const std::string& target, const std::string& token, const std::string& tag) {
  const std::filesystem::path path(target);
  return (path.parent_path() / ("." + path.filename().string() + ".pdfkavro-" + tag + "-" + token + ".pdf")).string();
}

// Judges by the name alone, in either letter case: "A.PDF" passes, while "a.pdf.txt", a name
// without a dot and a bare ".pdf" do not. Whatever fails here goes to the converter; whatever
// passes is still parsed by part_page_count.
bool is_pdf_name(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return base::lower_case(name.substr(dot + 1)) == "pdf";
}

// The whole file in the object model, without a size limit of its own.
Result<PdfObjects> load_pdf_file(const std::string& path) {
  // The size is taken from the open descriptor, so it belongs to the very file that is read. The
  // release hands the descriptor over to the reader, and this function must not use it afterwards.
  base::UniqueFd file = base::open_regular_file(path);
  struct stat info {};
  if (!file || ::fstat(file.get(), &info) != 0) return fail(ErrorCode::unsupported);
  auto doc = read_pdf_objects(file.release(), static_cast<std::uint64_t>(info.st_size), LoadSettings{});
  if (!doc) {
    // A file that needs a password to be read at all is refused as such.
    if (doc.error().kind == ModelError::Kind::password) return fail(ErrorCode::password_required);
    return fail(model_load_error(doc.error(), ErrorCode::unsupported));
  }
  return std::move(*doc);
}

// Tests run from cheap to costly. The size limit has to come before load_pdf_file, which sets none
// of its own. An encrypted part is refused even when it could be read without a password, and a
// part with no pages counts as corrupted, so each count returned is at least 1.
Result<std::size_t> part_page_count(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(ErrorCode::io);
  if (static_cast<std::uint64_t>(info.st_size) > kMaxInputFileBytes) {
    return fail(EngineError::too_large(kLabelFileSize));
  }
  auto doc = load_pdf_file(path);
  if (!doc) return fail(doc.error());
  if (is_encrypted(*doc)) return fail(ErrorCode::password_required);
  auto pages = document_pages(*doc);
  if (!pages) return fail(ErrorCode::unsupported);
  if (pages->empty()) return fail(ErrorCode::corrupted);
  return pages->size();
}

// Runs before any file is touched. Lengths are counted in characters, not bytes, and on the text
// as given, so surrounding white space counts towards the limit here although later steps trim it.
Status check_request(const std::vector<ipc::Part>& parts, const ipc::Options& opts) {
  if (parts.empty() || parts.size() > kMaxDossierParts) return fail(ErrorCode::bad_range);
  const bool too_long = base::utf8_char_count(opts.title) > kMaxDossierTitleChars ||
                        base::utf8_char_count(opts.subtitle) > kMaxDossierSubtitleChars ||
                        base::utf8_char_count(opts.author) > kMaxDossierAuthorChars ||
                        base::utf8_char_count(opts.date) > kMaxDossierDateChars;
  if (too_long) return fail(ErrorCode::bad_range);
  return {};
}

// An explicit destination array: the page itself, then /Fit, which shows the whole page in the
// window. Contents links and bookmarks share it.
QPDFObjectHandle fit_destination(const QPDFObjectHandle& page) {
  auto dest = QPDFObjectHandle::newArray();
  dest.appendItem(page);
  dest.appendItem(QPDFObjectHandle::newName("/Fit"));
  return dest;
}

// A link's page counts contents pages from 0, so the cover, when there is one, shifts it by one.
// With a cover and one contents page, a link on page 0 goes onto pages[1], and entry 0 leads to
// pages[2], the first page of the first part. Without a table of contents the list is empty and
// nothing changes. An index out of range throws from at(), which assemble turns into an error.
Status add_toc_links(QPDF& qpdf, const std::vector<QPDFObjectHandle>& pages, const std::vector<TocLink>& links,
                     std::size_t cover_pages, const std::vector<std::size_t>& starts) {
  for (const TocLink& link : links) {
    QPDFObjectHandle page = pages.at(link.page + cover_pages);
    if (!page.isDictionary()) return fail(ErrorCode::unsupported);
    auto annot = QPDFObjectHandle::newDictionary();
    annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
    annot.replaceKey(
        "/Rect", QPDFObjectHandle::newArray({real_of(link.x1), real_of(link.y1), real_of(link.x2), real_of(link.y2)}));
    // A border of width 0 keeps viewers from drawing a frame around the entry.
    annot.replaceKey("/Border",
                     QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                                                 QPDFObjectHandle::newInteger(0)}));
    annot.replaceKey("/Dest", fit_destination(pages.at(starts.at(link.entry))));
    QPDFObjectHandle added = qpdf.makeIndirectObject(annot);
    QPDFObjectHandle annots = page.getKey("/Annots");
    // The first link on a contents page finds no /Annots and creates the array; the following ones
    // on that page are appended to it.
    if (annots.isArray() && !annots.isIndirect()) {
      annots.appendItem(added);
    } else {
      page.replaceKey("/Annots", QPDFObjectHandle::newArray({added}));
    }
  }
  return {};
}

struct Bookmark {
  std::string title;
  QPDFObjectHandle page;
  std::vector<QPDFObjectHandle> children;  // the part's own bookmarks
};

// Builds a new outline and puts it in place of the catalog's present one. Children must therefore
// have been collected from the old outline before this call.
void add_bookmarks(QPDF& qpdf, QPDFObjectHandle catalog, const std::vector<Bookmark>& marks) {
  QPDFObjectHandle root = qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  std::vector<QPDFObjectHandle> entries;
  entries.reserve(marks.size());
  // Every entry exists before any is filled in, since /Next points to an entry that comes later in
  // the list.
  for (std::size_t i = 0; i < marks.size(); ++i) {
    entries.push_back(qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary()));
  }
  for (std::size_t i = 0; i < marks.size(); ++i) {
    QPDFObjectHandle entry = entries[i];
    entry.replaceKey("/Title", utf16be_text_string(marks[i].title));
    entry.replaceKey("/Parent", root);
    entry.replaceKey("/Dest", fit_destination(marks[i].page));
    if (i > 0) entry.replaceKey("/Prev", entries[i - 1]);
    if (i + 1 < entries.size()) entry.replaceKey("/Next", entries[i + 1]);
    // Closed, so that the outline opens as one line per part.
    if (!marks[i].children.empty()) {
      link_outline_level(entry, marks[i].children);
      // A negative /Count marks a closed entry, and its size is the number of items that opening
      // it would show: 3 shown items give -3.
      entry.replaceKey("/Count", QPDFObjectHandle::newInteger(-outline_shown_items(marks[i].children)));
    }
  }
  root.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
  if (!entries.empty()) {
    root.replaceKey("/First", entries.front());
    root.replaceKey("/Last", entries.back());
  }
  // As every entry is closed or has no children, the items visible at first are exactly the
  // top-level ones.
  root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(entries.size())));
  catalog.replaceKey("/Outlines", root);
  // Asks viewers to show the bookmark panel when the file is opened.
  catalog.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
}

// One run of the request: load_parts settles a readable PDF and a page count for each part, then
// assemble lays out and joins them. The parts, options and converter are held by reference and
// must outlive the object. It is meant for a single write(), because the part lists only grow.
class Assembly {
 public:
  Assembly(std::string target, const std::vector<ipc::Part>& parts, const ipc::Options& opts,
           const ConvertToPdf& convert)
      : parts_(parts), opts_(opts), convert_(convert), token_(request_token()), target_(std::move(target)) {}

  Status write() {
    if (auto loaded = load_parts(); !loaded) return loaded;
    return assemble();
  }

 private:
  std::string temp_name(const std::string& tag) { return converted_part_path(target_, token_, tag); }

  Status load_parts() {
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      // A part that is already a PDF is read where it lies and never enters temps_, so the
      // caller's own file is not removed. Only converted copies are registered, each with the
      // part's index in its name.
      std::string file = parts_[i].path;
      if (!is_pdf_name(file)) {
        file = temps_.add(temp_name("part" + std::to_string(i)));
        if (auto converted = convert_(parts_[i].path, file, opts_.lang); !converted) return converted;
      }
      // Converted files pass the same size, encryption and page checks as the PDFs given directly.
      auto count = part_page_count(file);
      if (!count) return fail(count.error());
      files_.push_back(std::move(file));
      counts_.push_back(*count);
    }
    return {};
  }

  Status assemble() {
    const std::string title(base::trim_white_space(opts_.title));
    // The cover hangs on the title alone: with a blank title there is none, even if a subtitle,
    // author or date was given.
    const std::size_t cover_pages = title.empty() ? 0 : 1;
    // Division rounded up: a full page of entries takes 1 page, one entry more takes 2. It must
    // agree with toc_page_content, which splits by the same constant, or all the starts below
    // would be off.
    const std::size_t toc_pages = opts_.toc ? (parts_.size() + kTocEntriesPerPage - 1) / kTocEntriesPerPage : 0;
    std::vector<std::size_t> starts;
    std::size_t total = cover_pages + toc_pages;
    for (const std::size_t count : counts_) {
      // Starts count from 0 in the finished file. With a cover, one contents page and parts of 3
      // and 5 pages, they are 2 and 5, and the total is 10.
      starts.push_back(total);
      total += count;
    }
    if (total > kMaxDossierPages) return fail(EngineError::too_large(kLabelPages));
    const auto titles = clean_part_titles(parts_);
    TocPages toc;
    // Shared by the contents pages and the cover. Both must be laid out before write_front_pages
    // embeds what was collected. The contents come first here, but the cover still goes first in
    // the list of pages.
    fonts::FontSubsets front_fonts;
    if (opts_.toc) toc = toc_page_content(toc_entries(titles, starts), opts_.lang, front_fonts);

    const std::string merged = temps_.add(temp_name("merged"));
    // Top-level bookmarks of the merged file by the file that gave them: the
    // front file's (none), then each part's.
    std::vector<std::size_t> tops;
    if (cover_pages + toc_pages > 0) {
      const std::string front = temps_.add(temp_name("front"));
      std::vector<std::string> contents;
      if (cover_pages > 0) contents.push_back(cover_page_content(opts_, front_fonts));
      contents.insert(contents.end(), toc.contents.begin(), toc.contents.end());
      if (auto written = write_front_pages(contents, front_fonts, front); !written) return written;
      if (auto joined = import_pages(front, files_, merged, &tops); !joined) return joined;
    } else {
      // Without front pages the first part is the base file, so only the remaining parts are
      // imported into it.
      const std::vector<std::string> others(files_.begin() + 1, files_.end());
      if (auto joined = import_pages(files_.front(), others, merged, &tops); !joined) return joined;
      // Stands in for the absent front file, so that in both cases tops[i + 1] belongs to part i.
      tops.insert(tops.begin(), 0);
    }

    auto doc = load_pdf_file(merged);
    if (!doc) return fail(ErrorCode::unsupported);
    try {
      QPDF& qpdf = doc->qpdf();
      auto pages = document_pages(*doc);
      if (!pages) return fail(ErrorCode::unsupported);
      // Links and bookmarks use indexes worked out before the join. Were the merged file to hold
      // another number of pages, they would lead to the wrong ones.
      if (pages->size() != total) return fail(EngineError::internal("dossier : nombre de pages inattendu"));
      if (auto linked = add_toc_links(qpdf, *pages, toc.links, cover_pages, starts); !linked) return linked;
      QPDFObjectHandle root = qpdf.getTrailer().getKey("/Root");
      if (!root.isIndirect()) return fail(ErrorCode::unsupported);
      if (opts_.bookmarks) {
        if (!root.isDictionary()) return fail(ErrorCode::unsupported);
        std::vector<Bookmark> marks;
        if (opts_.toc) marks.push_back({toc_title(opts_.lang), (*pages)[cover_pages], {}});
        // Each part's own bookmarks go under its entry.
        const std::vector<QPDFObjectHandle> carried = outline_children(root.getKey("/Outlines"));
        // Cuts the carried bookmarks into one run per part. With tops 0, 2, 0, 3 the first part
        // takes items 0 and 1, the second none and the third items 2 to 4. The min calls keep both
        // ends inside the list if fewer items were found than counted.
        std::size_t next = tops.front();
        for (std::size_t i = 0; i < titles.size(); ++i) {
          const std::size_t from = std::min(next, carried.size());
          next += i + 1 < tops.size() ? tops[i + 1] : 0;
          const std::size_t to = std::min(next, carried.size());
          marks.push_back({titles[i], (*pages)[starts[i]],
                           std::vector<QPDFObjectHandle>(carried.begin() + static_cast<std::ptrdiff_t>(from),
                                                         carried.begin() + static_cast<std::ptrdiff_t>(to))});
        }
        add_bookmarks(qpdf, root, marks);
      }
      if (!title.empty()) {
        // A fresh dictionary replaces any information that came through the join. With a blank
        // title the merged file's own is left alone.
        auto info = QPDFObjectHandle::newDictionary();
        info.replaceKey("/Title", utf16be_text_string(title));
        info.replaceKey("/Producer", QPDFObjectHandle::newString("PDF Kavro"));
        qpdf.getTrailer().replaceKey("/Info", qpdf.makeIndirectObject(info));
      }
    } catch (...) {
      return fail(qpdf_error(std::current_exception()));
    }
    // The target is written once, at the very end: directly here, or by the stamping step, which
    // reads the numbered intermediate file.
    if (!opts_.numbers) return save(*doc, target_);
    const std::string numbered = temps_.add(temp_name("numbered"));
    if (auto saved = save(*doc, numbered); !saved) return saved;
    const ipc::Decor decor{.kind = "text",
                           .text = "{n} / {total}",
                           .pos = "bc",
                           .size = 9,
                           .color = "#555555",
                           .opacity = 0,
                           .start = 1,
                           .skip_first = cover_pages > 0};
    return stamp_decorations(numbered, target_, decor, {});
  }

  static Status save(PdfObjects& doc, const std::string& path) {
    if (auto written = write_pdf_objects(doc, path); !written) return fail_as_io(std::move(written.error()));
    return {};
  }

  const std::vector<ipc::Part>& parts_;
  const ipc::Options& opts_;
  const ConvertToPdf& convert_;
  std::string token_;
  std::string target_;
  TempFiles temps_;
  // Both lists run parallel to the parts: files_[i] is the PDF to read for part i, its own or the
  // converted one, and counts_[i] its pages.
  std::vector<std::string> files_;
  std::vector<std::size_t> counts_;
};

}  // namespace

Status run_dossier(const std::string& dest, const std::vector<ipc::Part>& parts, const ipc::Options& opts,
                   const ConvertToPdf& convert) {
  // A bad request is turned down before write_verified is entered, so no temporary file is made
  // for it.
  if (auto checked = check_request(parts, opts); !checked) return checked;
  return write_verified(dest, std::nullopt, [&](const std::string& tmp) {
    // The intermediate files go before the finished file is reopened.
    Assembly assembly(tmp, parts, opts, convert);
    // The assembly's target is the temporary path, so the intermediate names are built from it and
    // not from the destination.
    return assembly.write();
  });
}

}  // namespace kavro::pdf
