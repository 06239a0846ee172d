// The privacy report: the structure pass over the object model and the file
// bytes, then the page pass over the open document.
#include <algorithm>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>

#include "base/unicode.h"
#include "base/utf8.h"
#include "pdf/document.h"
#include "pdf/objects.h"
#include "pdf/privacy/internal.h"
#include "pdf/privacy/layers.h"
#include "pdf/privacy/privacy.h"
#include "pdf/protect/signatures.h"

namespace kavro::pdf {
namespace {

// Bounds of the structure pass, each keeping the report and its work small.
constexpr std::size_t kInfoChars = 300;
constexpr std::size_t kMaxEofOffsets = 201;
constexpr std::size_t kMaxXmpBytes = 8'388'607;
constexpr std::size_t kMaxLayers = 100;
constexpr std::size_t kLayerChars = 80;
constexpr std::size_t kMaxDicts = 2'000'000;
constexpr int kMaxDictDepth = 8;
constexpr std::size_t kMaxAttachments = 200;
constexpr std::size_t kAttachmentChars = 120;
constexpr std::size_t kMaxLinks = 100;
constexpr std::size_t kLinkChars = 80;
constexpr std::size_t kMaxAuthors = 50;
constexpr std::size_t kAuthorChars = 80;

bool is_blank(std::string_view text) { return base::trim_white_space(text).empty(); }

std::string key_text(const std::string& key) { return base::lossy_utf8(std::string_view(key).substr(1)); }

// A Name whose bytes are valid UTF-8, else nothing.
std::optional<std::string> valid_name(QPDFObjectHandle object) {
  if (!object.isName()) return std::nullopt;
  std::string name = object.getName().substr(1);
  if (!base::is_valid_utf8(name)) return std::nullopt;
  return name;
}

struct Collected {
  QPDFObjectHandle dict;
  QPDFObjectHandle stream;  // null unless the dictionary is a stream's
};

void collect_dicts(QPDFObjectHandle object, int depth, std::vector<Collected>& list) {
  if (depth > kMaxDictDepth || list.size() > kMaxDicts - 1) return;
  if (object.isIndirect()) return;  // visited as an object of its own
  if (object.isArray()) {
    for (const auto& item : object.getArrayAsVector()) collect_dicts(item, depth + 1, list);
  } else if (object.isDictionary()) {
    list.push_back({object, QPDFObjectHandle::newNull()});
    for (const auto& [key, value] : object.ditems()) collect_dicts(value, depth + 1, list);
  }
}

// The top-level object is examined itself, not skipped as a reference.
void collect_object(QPDFObjectHandle object, std::vector<Collected>& list) {
  if (object.isStream()) {
    QPDFObjectHandle dict = object.getDict();
    list.push_back({dict, object});
    for (const auto& [key, value] : dict.ditems()) collect_dicts(value, 1, list);
  } else if (object.isArray()) {
    for (const auto& item : object.getArrayAsVector()) collect_dicts(item, 1, list);
  } else if (object.isDictionary()) {
    list.push_back({object, QPDFObjectHandle::newNull()});
    for (const auto& [key, value] : object.ditems()) collect_dicts(value, 1, list);
  }
}

struct Sets {
  std::set<std::string> actions;
  std::set<std::string> links;
  std::set<std::string> authors;
  std::vector<std::string> cameras;
};

void record_link(std::string_view address, Sets& sets) {
  const std::string_view uri = base::trim_white_space(address);
  const std::size_t sep = uri.find("://");
  if (sep == std::string_view::npos) {
    // Outside the host list, a script in a link is still a script.
    const std::size_t colon = uri.find(':');
    if (colon != std::string_view::npos &&
        base::lower_case(base::trim_white_space(uri.substr(0, colon))) == "javascript") {
      sets.actions.insert("javaScript");
    }
    return;
  }
  const std::string scheme = base::lower_case(uri.substr(0, sep));
  if (scheme == "http" || scheme == "https" || scheme == "ftp") {
    std::string_view authority = uri.substr(sep + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    const std::string host = base::lower_case(authority);
    if (!host.empty()) sets.links.insert(collapse_truncate(host, kLinkChars));
  } else {
    sets.links.insert(scheme + ":");
  }
}

void record_attachment(QPDFObjectHandle file_entry, ipc::Report& report) {
  QPDFObjectHandle name = file_entry.getKey("/UF");
  if (!file_entry.hasKey("/UF")) name = file_entry.getKey("/F");
  std::uint64_t size = 0;
  QPDFObjectHandle files = file_entry.getKey("/EF");
  if (files.isDictionary()) {
    QPDFObjectHandle file = files.hasKey("/F") ? files.getKey("/F") : files.getKey("/UF");
    if (file.isIndirect() && file.isStream()) {
      QPDFObjectHandle params = file.getDict().getKey("/Params");
      QPDFObjectHandle declared = params.isDictionary() ? params.getKey("/Size") : QPDFObjectHandle::newNull();
      if (declared.isInteger()) {
        size = static_cast<std::uint64_t>(std::max<long long>(declared.getIntValue(), 0));
      } else {
        size = stored_stream_data(file).size();
      }
    }
  }
  report.attachments.emplace_back(collapse_truncate(pdf_text_to_string(name), kAttachmentChars), size);
}

void push_layer(std::string_view name, ipc::Report& report) {
  if (report.layers_off.size() >= kMaxLayers) return;
  report.layers_off.push_back(is_blank(name) ? "?" : collapse_truncate(name, kLayerChars));
}

void examine(const Collected& item, const LayerStates& states, ipc::Report& report, Sets& sets) {
  QPDFObjectHandle dict = item.dict;
  QPDFObjectHandle stream = item.stream;
  // Content hidden by a membership of groups that are on: no group of it is
  // listed as off, and showing every group would not show it.
  if (is_membership(dict) && hides(states, dict) && hides(LayerStates::all_on(), dict)) {
    push_layer(membership_groups_text(dict), report);
  }
  if (dict.hasKey("/PieceInfo")) report.app_data = true;
  if (dict.hasKey("/Thumb")) ++report.thumbnails;
  if (QPDFObjectHandle s = dict.getKey("/S"); s.isName()) {
    static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
        {"/GoToR", "externalFile"},    {"/GoToE", "externalFile"},    {"/Launch", "launch"},
        {"/ImportData", "importData"}, {"/JavaScript", "javaScript"}, {"/SubmitForm", "submitForm"},
    };
    const std::string type = s.getName();
    if (type == "/URI") record_link(pdf_text_to_string(dict.getKey("/URI")), sets);
    for (const auto& [name, label] : kLabels) {
      if (type == name) sets.actions.emplace(label);
    }
  }
  if (dict.getKey("/Type").isNameAndEquals("/Filespec") && dict.hasKey("/EF") &&
      report.attachments.size() < kMaxAttachments) {
    record_attachment(dict, report);
  }
  const auto subtype = valid_name(dict.getKey("/Subtype"));
  if (dict.hasKey("/Rect") && subtype && *subtype != "Link" && *subtype != "Widget" &&
      sets.authors.size() < kMaxAuthors) {
    const std::string author = pdf_text_to_string(dict.getKey("/T"));
    if (!is_blank(author)) sets.authors.insert(collapse_truncate(author, kAuthorChars));
  }
  if (subtype == "Redact") ++report.pending_redactions;
  if (dict.hasKey("/FT") && !is_blank(pdf_text_to_string(dict.getKey("/V")))) ++report.form_values;
  if (!stream.isNull() && subtype == "Image") {
    if (const auto jpeg = jpeg_of_image(stream)) {
      read_jpeg_metadata(*jpeg, report, sets.cameras);
    } else if (is_jpeg_image(stream)) {
      ++report.unread_images;
    }
  }
}

void read_info(QPDFObjectHandle trailer, ipc::Report& report) {
  QPDFObjectHandle info = trailer.getKey("/Info");
  if (!info.isDictionary()) return;
  for (const auto& [key, value] : info.ditems()) {
    const std::string text = pdf_text_to_string(value);
    if (is_blank(text)) continue;
    report.info.emplace_back(key_text(key), collapse_truncate(text, kInfoChars));
  }
}

void read_xmp(QPDFObjectHandle root, ipc::Report& report) {
  QPDFObjectHandle metadata = root.getKey("/Metadata");
  if (!metadata.isIndirect() || !metadata.isStream()) return;
  const std::string content = decoded_stream_data(metadata);
  if (content.size() <= kMaxXmpBytes) read_xmp_fields(base::lossy_utf8(content), report.xmp);
  if (report.xmp.empty()) report.xmp.emplace_back("present", "");
}

// The groups the default configuration switches off: those it lists as off,
// then, under a base state of off, those it does not list as on.
void read_layers_off(QPDFObjectHandle root, const LayerStates& states, ipc::Report& report) {
  QPDFObjectHandle properties = root.getKey("/OCProperties");
  if (!properties.isDictionary()) return;
  QPDFObjectHandle config = properties.getKey("/D");
  if (!config.isDictionary()) return;
  QPDFObjectHandle off = config.getKey("/OFF");
  std::set<QPDFObjGen> listed;
  for (auto& group : off.isArray() ? off.getArrayAsVector() : std::vector<QPDFObjectHandle>{}) {
    std::string name;
    if (group.isIndirect()) listed.insert(QPDFObjectHandle(group).getObjGen());
    if (group.isIndirect() && group.isDictionary()) name = pdf_text_to_string(group.getKey("/Name"));
    push_layer(name, report);
  }
  QPDFObjectHandle groups = properties.getKey("/OCGs");
  if (!groups.isArray()) return;
  for (auto& group : groups.getArrayAsVector()) {
    if (!group.isIndirect() || !group.isDictionary() || states.group_on(group)) continue;
    if (!listed.insert(QPDFObjectHandle(group).getObjGen()).second) continue;
    push_layer(pdf_text_to_string(group.getKey("/Name")), report);
  }
}

std::vector<std::uint64_t> eof_offsets(std::string_view bytes) {
  std::vector<std::uint64_t> offsets;
  std::size_t at = 0;
  while (offsets.size() < kMaxEofOffsets && (at = bytes.find("%%EOF", at)) != std::string_view::npos) {
    at += 5;
    offsets.push_back(at);
  }
  return offsets;
}

// The bytes of the source documents an office suite keeps in the trailer
// (the whole editable file, its author and hidden parts with it), in pairs
// of a type and a stream.
std::uint64_t source_document_bytes(QPDFObjectHandle trailer) {
  QPDFObjectHandle streams = trailer.getKey("/AdditionalStreams");
  std::uint64_t bytes = 0;
  if (!streams.isArray()) return bytes;
  for (QPDFObjectHandle item : streams.getArrayAsVector()) {
    if (item.isStream()) bytes += std::max<std::uint64_t>(stored_stream_data(item).size(), 1);
  }
  return bytes;
}

template <class Step>
void guarded(Step&& step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // A part of the file that cannot be read is left out of the report.
  }
}

}  // namespace

void scan_structure(PdfObjects& doc, std::string_view bytes, ipc::Report& report) {
  QPDF& qpdf = doc.qpdf();
  QPDFObjectHandle trailer = qpdf.getTrailer();
  guarded([&] { read_info(trailer, report); });
  // An identifier made from the content links the file to nothing more than
  // its content does; cleaning gives a file one.
  guarded([&] { report.doc_id = trailer.hasKey("/ID") && !is_content_identifier(bytes, trailer.getKey("/ID")); });
  const auto eofs = eof_offsets(bytes);
  guarded([&] { report.signatures = read_signatures(doc, bytes, eofs); });
  report.revisions = find_revisions(bytes);
  guarded([&] { report.source_document = source_document_bytes(trailer); });

  Sets sets;
  LayerStates states;
  guarded([&] {
    QPDFObjectHandle root = trailer.getKey("/Root");
    if (!root.isDictionary()) return;
    guarded([&] { read_xmp(root, report); });
    guarded([&] {
      if (root.getKey("/OpenAction").isDictionary()) sets.actions.insert("openAction");
      if (root.hasKey("/AA")) sets.actions.insert("documentActions");
      QPDFObjectHandle names = root.getKey("/Names");
      if (names.isDictionary() && names.hasKey("/JavaScript")) sets.actions.insert("documentJavaScript");
    });
    guarded([&] {
      states = LayerStates::of_default(root);
      read_layers_off(root, states, report);
    });
  });

  std::vector<Collected> dicts;
  guarded([&] {
    for (const auto& object : qpdf.getAllObjects()) {
      guarded([&] { collect_object(object, dicts); });
      if (dicts.size() > kMaxDicts - 1) break;
    }
  });
  for (const auto& item : dicts) guarded([&] { examine(item, states, report, sets); });

  report.actions.assign(sets.actions.begin(), sets.actions.end());
  for (const auto& link : sets.links) {
    if (report.links.size() == kMaxLinks) break;
    report.links.push_back(link);
  }
  report.authors.assign(sets.authors.begin(), sets.authors.end());
  std::sort(sets.cameras.begin(), sets.cameras.end());
  report.cameras = std::move(sets.cameras);
}

Result<ipc::Report> build_privacy_report(const PdfiumDocument& doc, const std::string& path) {
  auto bytes = read_source_bytes(path);
  if (!bytes) return fail(bytes.error());
  ipc::Report report;
  std::vector<PageFindings> pages;
  try {
    // An encrypted file is read with the password that opened it (none when
    // it opens without one); what still cannot be read is said, not shown as
    // a file with nothing to hide.
    auto model = parse_pdf_bytes(std::move(*bytes), doc.password());
    if (!model && model.error().kind == ModelError::Kind::memory) return fail(EngineError::out_of_memory());
    report.structure_unread = !model.has_value();
    if (model) {
      guarded([&] {
        for (const auto& page : document_pages(*model).value_or(std::vector<QPDFObjectHandle>{})) {
          if (pages.size() == kMaxReportPages) break;
          PageFindings findings;
          guarded([&] { findings.covers = covering_rects(QPDFObjectHandle(page).getKey("/Annots")); });
          guarded([&] { findings.notes = hidden_notes(*model, page); });
          // A page whose content could not be read is not said to hide nothing.
          findings.read_whole = false;
          guarded([&] {
            UnseenReading reading = unseen_texts(*model, page);
            findings.unseen = std::move(reading.runs);
            findings.read_whole = reading.complete;
          });
          pages.push_back(std::move(findings));
        }
      });
      scan_structure(*model, model->bytes(), report);
    }
    if (auto scanned = scan_pages(doc, pages, report); !scanned) return fail(scanned.error());
  } catch (const std::bad_alloc&) {
    return fail(EngineError::out_of_memory());
  }
  return report;
}

}  // namespace kavro::pdf
