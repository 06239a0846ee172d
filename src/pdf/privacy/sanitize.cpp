// Cleaning: the source rewritten less the hidden data that the option words
// select, with what nothing refers to any more left out.
#include <algorithm>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>

#include "base/unicode.h"
#include "pdf/font_embed.h"
#include "pdf/objects.h"
#include "pdf/privacy/internal.h"
#include "pdf/privacy/privacy.h"
#include "pdf/write.h"

namespace kavro::pdf {
namespace {

// Direct objects below an indirect one that are still visited.
constexpr int kMaxCleanDepth = 8;

using IdSet = std::set<QPDFObjGen>;

struct Options {
  bool metadata = false, appdata = false, layers = false, actions = false, authors = false, attachments = false,
       thumbs = false, exif = false;
};

bool option_selected(const std::vector<std::string>& what, std::string_view word) {
  return std::find(what.begin(), what.end(), word) != what.end();
}

// A URI whose address runs a script when followed. Readers skip blanks and
// control characters before the scheme, so they are skipped here too.
bool is_script_uri(QPDFObjectHandle dict) {
  if (!dict.getKey("/S").isNameAndEquals("/URI")) return false;
  std::string compact;
  for (char c : pdf_text_to_string(dict.getKey("/URI"))) {
    if (static_cast<unsigned char>(c) > 0x20) compact.push_back(c);
    if (compact.size() == 11) break;
  }
  return base::lower_case(compact) == "javascript:";
}

bool is_risky_action(QPDFObjectHandle dict) {
  if (!dict.isDictionary()) return false;
  static constexpr std::string_view kRisky[] = {"/GoToR",      "/GoToE",      "/Launch",
                                                "/JavaScript", "/SubmitForm", "/ImportData"};
  QPDFObjectHandle s = dict.getKey("/S");
  if (s.isName() && std::find(std::begin(kRisky), std::end(kRisky), s.getName()) != std::end(kRisky)) return true;
  return dict.hasKey("/JS") || is_script_uri(dict);
}

IdSet collect_risky_actions(QPDF& qpdf) {
  IdSet risky;
  for (QPDFObjectHandle object : qpdf.getAllObjects()) {
    if (!object.isStream() && is_risky_action(object)) risky.insert(object.getObjGen());
  }
  return risky;
}

bool is_risky_value(QPDFObjectHandle value, const IdSet& risky) {
  if (value.isIndirect()) return risky.contains(value.getObjGen());
  return is_risky_action(value);
}

// Removes the entry when it holds a risky action; an array of actions (a
// chain under Next) loses its risky items, and the entry goes once empty.
void drop_risky_entry(QPDFObjectHandle dict, const std::string& key, const IdSet& risky) {
  QPDFObjectHandle value = dict.getKey(key);
  if (value.isArray() && !value.isIndirect()) {
    for (int i = value.getArrayNItems() - 1; i >= 0; --i) {
      if (is_risky_value(value.getArrayItem(i), risky)) value.eraseItem(i);
    }
    if (value.getArrayNItems() == 0) dict.removeKey(key);
    return;
  }
  if (is_risky_value(value, risky)) dict.removeKey(key);
}

void drop_actions(QPDFObjectHandle dict, const IdSet& risky) {
  dict.removeKey("/AA");
  for (const char* key : {"/A", "/OpenAction", "/Next"}) drop_risky_entry(dict, key, risky);
  // A script action still reachable some other way runs nothing.
  if (is_risky_action(dict)) {
    dict.removeKey("/JS");
    if (is_script_uri(dict)) dict.removeKey("/URI");
  }
}

bool keeps_annotation(QPDFObjectHandle object) {
  return object.isIndirect() || !object.isDictionary() || !object.getKey("/Subtype").isNameAndEquals("/FileAttachment");
}

void strip_risky_actions(QPDFObjectHandle object, int depth, const IdSet& risky, const Options& options) {
  if (depth > kMaxCleanDepth) return;
  if (depth > 0 && object.isIndirect()) return;  // references are never followed
  if (object.isArray()) {
    if (options.attachments) {
      for (int i = object.getArrayNItems() - 1; i >= 0; --i) {
        if (!keeps_annotation(object.getArrayItem(i))) object.eraseItem(i);
      }
      if (object.getArrayNItems() == 0) return;
    }
    for (const auto& item : object.getArrayAsVector()) strip_risky_actions(item, depth + 1, risky, options);
  } else if (object.isStream()) {
    for (const auto& [key, value] : object.getDict().ditems()) strip_risky_actions(value, depth + 1, risky, options);
  } else if (object.isDictionary()) {
    if (depth > 0 && options.actions) drop_actions(object, risky);
    for (const auto& [key, value] : object.ditems()) strip_risky_actions(value, depth + 1, risky, options);
  }
}

void show_all_layers(QPDFObjectHandle config) {
  config.removeKey("/OFF");
  config.replaceKey("/BaseState", QPDFObjectHandle::newName("/ON"));
}

void clean_catalog(QPDFObjectHandle catalog, const Options& o) {
  if (o.metadata) catalog.removeKey("/Metadata");
  if (o.appdata) {
    catalog.removeKey("/PieceInfo");
    catalog.removeKey("/SpiderInfo");
  }
  QPDFObjectHandle names = catalog.getKey("/Names");
  const bool direct_names = names.isDictionary() && !names.isIndirect();
  if (o.actions) {
    catalog.removeKey("/AA");
    QPDFObjectHandle open = catalog.getKey("/OpenAction");
    if (!(open.isArray() && !open.isIndirect())) catalog.removeKey("/OpenAction");
    if (direct_names) names.removeKey("/JavaScript");
    // Form definitions of the other kind carry scripts of their own.
    QPDFObjectHandle form = catalog.getKey("/AcroForm");
    if (form.isDictionary()) form.removeKey("/XFA");
  }
  if (o.attachments) {
    catalog.removeKey("/AF");
    catalog.removeKey("/Collection");
    if (direct_names) names.removeKey("/EmbeddedFiles");
  }
  if (o.layers) {
    // Direct or not, at either level: every way of storing it is cleaned.
    QPDFObjectHandle properties = catalog.getKey("/OCProperties");
    QPDFObjectHandle config = properties.isDictionary() ? properties.getKey("/D") : QPDFObjectHandle::newNull();
    if (config.isDictionary()) show_all_layers(config);
  }
}

void clean_object(QPDFObjectHandle object, const IdSet& risky, const Options& o, IdSet& removed_annotations) {
  if (o.actions || o.attachments) strip_risky_actions(object, 0, risky, o);
  if (o.exif && object.isStream()) {
    QPDFObjectHandle dict = object.getDict();
    if (dict.getKey("/Subtype").isNameAndEquals("/Image") && is_dct_image(dict)) {
      if (auto stripped = strip_jpeg_metadata(stored_stream_data(object))) {
        object.replaceStreamData(*stripped, dict.getKey("/Filter"), dict.getKey("/DecodeParms"));
      }
    }
  }
  QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
  if (!dict.isDictionary()) return;
  if (o.metadata) dict.removeKey("/Metadata");
  if (o.appdata) {
    dict.removeKey("/PieceInfo");
    dict.removeKey("/PDFKavroEdit");
  }
  if (o.thumbs) dict.removeKey("/Thumb");
  QPDFObjectHandle subtype = dict.getKey("/Subtype");
  if (o.authors && dict.hasKey("/Rect") && subtype.isName() && subtype.getName() != "/Widget") dict.removeKey("/T");
  if (o.actions) drop_actions(dict, risky);
  if (o.attachments && subtype.isNameAndEquals("/FileAttachment")) removed_annotations.insert(object.getObjGen());
}

std::vector<QPDFObjectHandle> drop_removed_refs(const std::vector<QPDFObjectHandle>& items, const IdSet& removed) {
  std::vector<QPDFObjectHandle> kept;
  for (const auto& item : items) {
    if (item.isIndirect() && removed.contains(QPDFObjectHandle(item).getObjGen())) continue;
    kept.push_back(item);
  }
  return kept;
}

void compress_plain_streams(QPDF& qpdf) {
  for (QPDFObjectHandle object : qpdf.getAllObjects()) {
    if (!object.isStream() || object.getDict().hasKey("/Filter")) continue;
    std::string data = stored_stream_data(object);
    if (compress_if_smaller(data)) {
      object.replaceStreamData(data, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    }
  }
}

Status sanitize_into(const std::string& tmp, const std::string& source, const Options& o) {
  auto loaded = load_pdf_limited(source);
  if (!loaded) return fail(loaded.error());
  QPDF& qpdf = loaded->qpdf();
  try {
    QPDFObjectHandle trailer = qpdf.getTrailer();
    QPDFObjectHandle root = trailer.getKey("/Root");
    if (!root.isIndirect()) return fail(ErrorCode::unsupported);
    if (o.metadata) {
      trailer.removeKey("/Info");
      trailer.removeKey("/ID");
    }
    QPDFObjectHandle names = root.isDictionary() ? root.getKey("/Names") : QPDFObjectHandle::newNull();
    if (root.isDictionary()) clean_catalog(root, o);
    if (names.isIndirect() && names.isDictionary()) {
      if (o.actions) names.removeKey("/JavaScript");
      if (o.attachments) names.removeKey("/EmbeddedFiles");
    }

    const IdSet risky = collect_risky_actions(qpdf);
    IdSet removed_annotations;
    for (QPDFObjectHandle object : qpdf.getAllObjects()) clean_object(object, risky, o, removed_annotations);

    if (!removed_annotations.empty()) {
      for (QPDFObjectHandle page : document_pages(*loaded).value_or(std::vector<QPDFObjectHandle>{})) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray()) continue;
        const auto kept = drop_removed_refs(annots.getArrayAsVector(), removed_annotations);
        if (annots.isIndirect()) {
          annots.setArrayFromVector(kept);
        } else {
          page.replaceKey("/Annots", QPDFObjectHandle::newArray(kept));
        }
      }
    }
    compress_plain_streams(qpdf);
  } catch (const std::exception&) {
    return fail(ErrorCode::unsupported);
  }
  if (auto written = write_pdf_pruned(*loaded, tmp); !written) return fail_as_io(std::move(written.error()));
  return {};
}

}  // namespace

std::optional<std::string> strip_jpeg_metadata(std::string_view data) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
  if (data.size() < 2 || byte(0) != 0xFF || byte(1) != 0xD8) return std::nullopt;
  std::string out(data.substr(0, 2));
  bool removed = false;
  std::size_t at = 2;
  for (;;) {
    if (data.size() - at < 4 || byte(at) != 0xFF) return std::nullopt;
    const unsigned marker = byte(at + 1);
    if (marker == 0xDA) {
      out.append(data.substr(at));
      if (!removed) return std::nullopt;
      return out;
    }
    const std::size_t length = std::size_t{byte(at + 2)} << 8 | byte(at + 3);
    const std::size_t end = at + 2 + length;
    if (length < 2 || end > data.size()) return std::nullopt;
    if (marker == 0xE1 || marker == 0xED || marker == 0xFE) {
      removed = true;
    } else {
      out.append(data.substr(at, end - at));
    }
    at = end;
  }
}

Status run_sanitize(const std::string& out, std::uint16_t expected_pages, const std::string& source,
                    const std::vector<std::string>& what) {
  const Options options{
      .metadata = option_selected(what, "metadata"),
      .appdata = option_selected(what, "appdata"),
      .layers = option_selected(what, "layers"),
      .actions = option_selected(what, "actions"),
      .authors = option_selected(what, "authors"),
      .attachments = option_selected(what, "attachments"),
      .thumbs = option_selected(what, "thumbs"),
      .exif = option_selected(what, "exif"),
  };
  return write_verified(out, expected_pages,
                        [&](const std::string& tmp) { return sanitize_into(tmp, source, options); });
}

}  // namespace kavro::pdf
