// Cleaning: the source rewritten less the hidden data that the option words
// select, with what nothing refers to any more left out.
#include <algorithm>
#include <map>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>

#include "base/jpeg_markers.h"
#include "base/unicode.h"
#include "pdf/font_embed.h"
#include "pdf/objects.h"
#include "pdf/privacy/internal.h"
#include "pdf/privacy/layers.h"
#include "pdf/privacy/privacy.h"
#include "pdf/qpdf_errors.h"
#include "pdf/write.h"

namespace kavro::pdf {
namespace {

// Direct objects below an indirect one that are still visited.
constexpr int kMaxCleanDepth = 8;

using IdSet = std::set<QPDFObjGen>;

struct Options {
  bool metadata = false, appdata = false, layers = false, actions = false, authors = false, attachments = false,
       thumbs = false, exif = false, notes = false, source = false;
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

bool is_annotation(QPDFObjectHandle dict) { return dict.hasKey("/Rect") && dict.getKey("/Subtype").isName(); }

// Which actions only go where the reader sees them go: a place in this
// document, a web page or a mail address, with nothing else run after them.
// Each indirect action is judged once, on what it was before cleaning began;
// a chain that comes back on itself, or runs too deep, is not plain.
class PlainActions {
 public:
  // Whether the action itself goes only where the reader sees it go,
  // whatever follows it under Next.
  static bool plain_alone(QPDFObjectHandle action) {
    if (!action.isDictionary() || action.hasKey("/JS")) return false;
    QPDFObjectHandle s = action.getKey("/S");
    if (s.isNameAndEquals("/GoTo")) return action.hasKey("/D");
    if (!s.isNameAndEquals("/URI")) return false;
    const std::string address = base::lower_case(base::trim_white_space(pdf_text_to_string(action.getKey("/URI"))));
    return address.starts_with("http://") || address.starts_with("https://") || address.starts_with("mailto:");
  }

  bool operator()(QPDFObjectHandle action, int depth = 0) {
    if (depth > kMaxCleanDepth) return false;
    if (!action.isIndirect()) return judge(action, depth);
    const QPDFObjGen id = action.getObjGen();
    if (const auto found = judged_.find(id); found != judged_.end()) return found->second.value_or(false);
    judged_[id] = std::nullopt;
    const bool plain = judge(action, depth);
    judged_[id] = plain;
    return plain;
  }

 private:
  bool judge(QPDFObjectHandle action, int depth) {
    if (!plain_alone(action)) return false;
    QPDFObjectHandle next = action.getKey("/Next");
    const auto chain = next.isArray() ? next.getArrayAsVector() : std::vector<QPDFObjectHandle>{next};
    return std::all_of(chain.begin(), chain.end(),
                       [&](QPDFObjectHandle item) { return item.isNull() || (*this)(item, depth + 1); });
  }

  std::map<QPDFObjGen, std::optional<bool>> judged_;  // nothing yet while being judged
};

// The indirect actions, judged before anything is cleaned, so that whatever
// refers to one decides on what it was.
struct ActionSets {
  IdSet risky;
  PlainActions plain;
};

ActionSets collect_actions(QPDF& qpdf) {
  ActionSets sets;
  for (QPDFObjectHandle object : qpdf.getAllObjects()) {
    if (object.isStream()) continue;
    if (is_risky_action(object)) sets.risky.insert(object.getObjGen());
    sets.plain(object);
  }
  return sets;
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

// An annotation keeps only a plain action: one followed by anything else
// loses what follows it (the link still goes where it went), any other goes
// whole. Elsewhere a risky action goes whole. Called on a dictionary before
// anything it holds is cleaned.
void drop_actions(QPDFObjectHandle dict, ActionSets& sets) {
  dict.removeKey("/AA");
  if (is_annotation(dict)) {
    QPDFObjectHandle action = dict.getKey("/A");
    if (!sets.plain(action)) {
      if (PlainActions::plain_alone(action)) {
        action.removeKey("/Next");
      } else {
        dict.removeKey("/A");
      }
    }
  } else {
    drop_risky_entry(dict, "/A", sets.risky);
  }
  drop_risky_entry(dict, "/OpenAction", sets.risky);
  drop_risky_entry(dict, "/Next", sets.risky);
  // A script action still reachable some other way runs nothing.
  if (is_risky_action(dict)) {
    dict.removeKey("/JS");
    if (is_script_uri(dict)) dict.removeKey("/URI");
  }
}

bool keeps_annotation(QPDFObjectHandle object) {
  return object.isIndirect() || !object.isDictionary() || !object.getKey("/Subtype").isNameAndEquals("/FileAttachment");
}

void strip_risky_actions(QPDFObjectHandle object, int depth, ActionSets& sets, const Options& options) {
  if (depth > kMaxCleanDepth) return;
  if (depth > 0 && object.isIndirect()) return;  // references are never followed
  if (object.isArray()) {
    if (options.attachments) {
      for (int i = object.getArrayNItems() - 1; i >= 0; --i) {
        if (!keeps_annotation(object.getArrayItem(i))) object.eraseItem(i);
      }
      if (object.getArrayNItems() == 0) return;
    }
    for (const auto& item : object.getArrayAsVector()) strip_risky_actions(item, depth + 1, sets, options);
    return;
  }
  QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
  if (!dict.isDictionary()) return;
  // The entries are judged on what they hold before that is cleaned in turn.
  if (options.actions) drop_actions(dict, sets);
  if (options.attachments) {
    // Files associated with any part of the document, and the embedded
    // bodies of file entries wherever they are (a rich-media annotation's
    // assets among them): what is left of an entry is only a name.
    for (const char* key : {"/AF", "/EF", "/RF"}) dict.removeKey(key);
  }
  for (const auto& [key, value] : dict.ditems()) strip_risky_actions(value, depth + 1, sets, options);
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

// False when the camera data of a photo were to go but its JPEG cannot be
// reached (filters beyond those unwrapped, damaged or too large data) or
// does not parse after camera data.
bool clean_object(QPDFObjectHandle object, ActionSets& actions, const Options& o, IdSet& removed_annotations) {
  if (o.actions || o.attachments) strip_risky_actions(object, 0, actions, o);
  // Every group is on now: what a membership of them still hides shows too.
  if (o.layers) show_all_memberships(object);
  if (o.exif && is_jpeg_image(object)) {
    const auto jpeg = jpeg_of_image(object);
    if (!jpeg) return false;
    const StrippedJpeg stripped = strip_jpeg_segments(*jpeg);
    // Camera data seen before segments that do not parse: no whole picture
    // can be written without them.
    if (stripped.removed && !stripped.parsed) return false;
    if (stripped.removed) replace_image_jpeg(object, stripped.data);
  }
  QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
  if (!dict.isDictionary()) return true;
  if (o.metadata) dict.removeKey("/Metadata");
  if (o.appdata) {
    dict.removeKey("/PieceInfo");
    dict.removeKey("/PDFKavroEdit");
  }
  if (o.thumbs) dict.removeKey("/Thumb");
  QPDFObjectHandle subtype = dict.getKey("/Subtype");
  if (o.authors && is_annotation(dict) && subtype.getName() != "/Widget") dict.removeKey("/T");
  if (o.attachments && subtype.isNameAndEquals("/FileAttachment")) removed_annotations.insert(object.getObjGen());
  return true;
}

std::vector<QPDFObjectHandle> drop_removed_refs(const std::vector<QPDFObjectHandle>& items, const IdSet& removed) {
  std::vector<QPDFObjectHandle> kept;
  for (const auto& item : items) {
    if (item.isIndirect() && removed.contains(QPDFObjectHandle(item).getObjGen())) continue;
    kept.push_back(item);
  }
  return kept;
}

// Takes the hidden notes, and their pop-ups, off every page. Emptied of
// their text, they leave nothing to whatever else still refers to them (a
// structure element).
void drop_hidden_notes(PdfObjects& doc) {
  for (QPDFObjectHandle page : document_pages(doc).value_or(std::vector<QPDFObjectHandle>{})) {
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) continue;
    const std::vector<QPDFObjectHandle> items = annots.getArrayAsVector();
    std::vector<bool> dropped(items.size(), false);
    IdSet popups;
    for (std::size_t i = 0; i < items.size(); ++i) {
      QPDFObjectHandle note = items[i];
      if (!hidden_note_text(doc, page, note)) continue;
      dropped[i] = true;
      QPDFObjectHandle popup = note.getKey("/Popup");
      if (popup.isIndirect()) popups.insert(popup.getObjGen());
      for (QPDFObjectHandle emptied : {note, popup}) {
        if (!emptied.isDictionary()) continue;
        emptied.removeKey("/Contents");
        emptied.removeKey("/RC");
      }
    }
    std::vector<QPDFObjectHandle> kept;
    for (std::size_t i = 0; i < items.size(); ++i) {
      QPDFObjectHandle item = items[i];
      if (dropped[i] || (item.isIndirect() && popups.contains(item.getObjGen()))) continue;
      kept.push_back(item);
    }
    if (kept.size() == items.size()) continue;
    if (annots.isIndirect()) {
      annots.setArrayFromVector(kept);
    } else {
      page.replaceKey("/Annots", QPDFObjectHandle::newArray(kept));
    }
  }
}

// The trailer keeps what readers need of it: what else an office suite puts
// there (the source document it was made from) goes.
void drop_trailer_extras(QPDFObjectHandle trailer) {
  static constexpr std::string_view kKept[] = {"/Root", "/Info", "/ID", "/Encrypt", "/Size"};
  for (const std::string& key : trailer.getKeys()) {
    if (std::find(std::begin(kKept), std::end(kKept), key) == std::end(kKept)) trailer.removeKey(key);
  }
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

// Writes the cleaned file; true when it still waits for its identifier.
Result<bool> clean_into(const std::string& tmp, const std::string& source, const Options& o) {
  auto loaded = load_pdf_limited(source);
  if (!loaded) return fail(loaded.error());
  QPDF& qpdf = loaded->qpdf();
  bool content_id = false;
  try {
    QPDFObjectHandle trailer = qpdf.getTrailer();
    QPDFObjectHandle root = trailer.getKey("/Root");
    if (!root.isIndirect()) return fail(ErrorCode::unsupported);
    if (o.metadata) {
      trailer.removeKey("/Info");
      trailer.removeKey("/ID");
    }
    if (o.source) drop_trailer_extras(trailer);
    // The writer gives every file an identifier. Without one to carry over,
    // the new one is made from the content once it is written: one from the
    // time and place of writing would be something new to reveal.
    content_id = !trailer.hasKey("/ID");
    QPDFObjectHandle names = root.isDictionary() ? root.getKey("/Names") : QPDFObjectHandle::newNull();
    if (root.isDictionary()) clean_catalog(root, o);
    if (names.isIndirect() && names.isDictionary()) {
      if (o.actions) names.removeKey("/JavaScript");
      if (o.attachments) names.removeKey("/EmbeddedFiles");
    }

    ActionSets actions = collect_actions(qpdf);
    IdSet removed_annotations;
    for (QPDFObjectHandle object : qpdf.getAllObjects()) {
      // Said rather than cleaned around: a file that keeps a camera's data
      // is not answered as clean.
      if (!clean_object(object, actions, o, removed_annotations)) {
        return fail(EngineError::with_reason(ErrorCode::unsupported, ipc::ErrorReason::unread_image));
      }
    }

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
    if (o.notes) drop_hidden_notes(*loaded);
    compress_plain_streams(qpdf);
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  WriteForm form{.prune = true};
  if (content_id) form.setup = ask_placeholder_identifier;
  if (auto written = write_pdf_objects(*loaded, tmp, form); !written) return fail_as_io(std::move(written.error()));
  return content_id;
}

Status sanitize_into(const std::string& tmp, const std::string& source, const Options& o) {
  auto cleaned = clean_into(tmp, source, o);
  if (!cleaned) return fail(cleaned.error());
  // Only now, with the source's objects let go, is the written file read back.
  return *cleaned ? stamp_content_identifier(tmp) : Status{};
}

}  // namespace

StrippedJpeg strip_jpeg_segments(std::string_view data) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
  StrippedJpeg stripped;
  if (data.size() < 2 || byte(0) != 0xFF || byte(1) != 0xD8) return stripped;
  std::string& out = stripped.data;
  out = data.substr(0, 2);
  std::size_t at = 2;
  for (;;) {
    if (data.size() - at < 4 || byte(at) != 0xFF) return stripped;
    const unsigned marker = byte(at + 1);
    if (marker == 0xDA) {
      out.append(data.substr(at));
      stripped.parsed = true;
      return stripped;
    }
    if (marker == 0xFF || base::jpeg_marker_stands_alone(marker)) {
      const std::size_t step = marker == 0xFF ? 1 : 2;
      out.append(data.substr(at, step));
      at += step;
      continue;
    }
    const std::size_t length = std::size_t{byte(at + 2)} << 8 | byte(at + 3);
    const std::size_t end = at + 2 + length;
    if (length < 2 || end > data.size()) return stripped;
    if (marker == 0xE1 || marker == 0xED || marker == 0xFE) {
      stripped.removed = true;
    } else {
      out.append(data.substr(at, end - at));
    }
    at = end;
  }
}

std::optional<std::string> strip_jpeg_metadata(std::string_view data) {
  StrippedJpeg stripped = strip_jpeg_segments(data);
  if (!stripped.parsed || !stripped.removed) return std::nullopt;
  return std::move(stripped.data);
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
      .notes = option_selected(what, "notes"),
      .source = option_selected(what, "source"),
  };
  return write_verified(out, expected_pages,
                        [&](const std::string& tmp) { return sanitize_into(tmp, source, options); });
}

}  // namespace kavro::pdf
