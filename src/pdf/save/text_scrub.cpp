#include "pdf/save/text_scrub.h"

#include <algorithm>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>

#include "base/unicode.h"
#include "base/utf8.h"
#include "pdf/content_use.h"
#include "pdf/objects.h"
#include "pdf/save/edit_stage.h"
#include "pdf/save/fill.h"

namespace kavro::pdf {
namespace {

constexpr char32_t kMask = 0x2588;
// Containers are followed this deep inside one object.
constexpr int kMaxNesting = 32;
// Forms, patterns and glyph procedures followed from one appearance.
constexpr std::size_t kMaxDrawings = 1000;
// Nodes of one name tree read when it has to be rebuilt.
constexpr std::size_t kMaxNameTreeNodes = 100'000;

// Strings that are machine data rather than text: font collections, font
// classes, the operators of default appearances and their styles.
constexpr std::string_view kMachineKeys[] = {"/Registry", "/Ordering", "/Panose", "/DA", "/DS"};
// Keys whose name value is one side of a lookup: destination names, and the
// states of buttons (which also name their appearances).
constexpr std::string_view kLookupNameKeys[] = {"/D", "/Dest", "/V", "/DV", "/AS"};

template <std::size_t N>
bool one_of(const std::string_view (&keys)[N], std::string_view key) {
  return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

char32_t lower_one(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  if (c <= 0xFF) return c;
  return base::lower_case_first(c);
}

std::string lowered_text(std::string_view bytes) { return base::lower_case(pdf_string_bytes_to_text(bytes)); }

class Scrub {
 public:
  Scrub(PdfObjects& doc, const TermMatcher& terms) : doc_(doc), qpdf_(doc.qpdf()), terms_(terms) {}

  std::vector<ipc::ObjectRef> attachments;
  std::vector<ipc::ObjectRef> kids;
  bool field_appearances = false;

  // The masked string, or nothing when no term occurs in it.
  std::optional<QPDFObjectHandle> masked_string(QPDFObjectHandle value) {
    if (terms_.empty()) return std::nullopt;
    const auto result = masked_text(pdf_string_bytes_to_text(value.getStringValue()), terms_);
    if (!result) return std::nullopt;
    return utf16be_text_string(*result);
  }

  // The masked name (with its slash), or nothing when no term occurs in it.
  std::optional<std::string> masked_name(const std::string& name) {
    if (terms_.empty()) return std::nullopt;
    const auto result = masked_text(pdf_text_to_string(QPDFObjectHandle::newName(name)), terms_);
    if (!result) return std::nullopt;
    return "/" + *result;
  }

  bool shows_a_term(std::string_view bytes) const { return terms_.occurs_in(lowered_text(bytes)); }

  // Masks the strings inside one dictionary and everything held directly in
  // it; whether anything changed.
  bool dictionary(QPDFObjectHandle dict, int depth) {
    for (const char* key : {"/Metadata", "/PieceInfo", "/PDFKavroEdit", "/EF", "/RF"}) dict.removeKey(key);
    bool changed = false;
    for (const std::string& key : dict.getKeys()) {
      if (one_of(kMachineKeys, key)) continue;
      QPDFObjectHandle value = dict.getKey(key);
      bool masked = false;
      if (key == "/RC") {
        // Markup cannot be masked letter by letter; the plain Contents stays.
        const bool text = value.isString() || value.isStream();
        if (text && shows_a_term(value.isStream() ? decoded_stream_data(value) : value.getStringValue())) {
          dict.removeKey(key);
          changed = true;
        }
        continue;
      }
      if (value.isName() && one_of(kLookupNameKeys, key)) {
        if (auto result = masked_name(value.getName())) {
          dict.replaceKey(key, QPDFObjectHandle::newName(*result));
          changed = true;
        }
      } else if (key == "/JS" && value.isStream()) {
        if (auto result = masked_text(pdf_string_bytes_to_text(decoded_stream_data(value)), terms_)) {
          value.replaceStreamData(utf16be_text_string(*result).getStringValue(), QPDFObjectHandle::newNull(),
                                  QPDFObjectHandle::newNull());
          changed = true;
        }
      } else if (key == "/AP" && value.isDictionary()) {
        changed |= appearance_states(value);
      } else {
        masked = held(value, depth, [&](QPDFObjectHandle result) { dict.replaceKey(key, result); });
      }
      if (!masked) continue;
      changed = true;
      consequences(dict, key);
    }
    return changed;
  }

  // A string masked where it lies (in its own object when it is one, else
  // through `put`), or a direct container gone through; whether anything
  // changed.
  template <class Put>
  bool held(QPDFObjectHandle value, int depth, Put put) {
    if (value.isString()) {
      auto result = masked_string(value);
      if (!result) return false;
      if (value.isIndirect()) {
        qpdf_.replaceObject(value.getObjGen(), *result);
      } else {
        put(*result);
      }
      return true;
    }
    if (value.isIndirect() || depth >= kMaxNesting) return false;
    if (value.isDictionary()) return dictionary(value, depth + 1);
    if (value.isArray()) return array(value, depth + 1);
    return false;
  }

  bool array(QPDFObjectHandle list, int depth) {
    bool changed = false;
    const int count = list.getArrayNItems();
    for (int i = 0; i < count; ++i) {
      changed |= held(list.getArrayItem(i), depth, [&](QPDFObjectHandle result) { list.setArrayItem(i, result); });
    }
    return changed;
  }

  // Whether a stream, or what it draws through its resources, shows a term:
  // in its bytes, or in the text its text objects show.
  bool drawing_shows_term(QPDFObjectHandle stream) {
    ContentUse use;
    try {
      if (shows_a_term(decoded_stream_data(stream))) return true;
      use = stream_use(stream);
    } catch (const std::exception&) {
      return false;
    }
    QPDFObjectHandle resources = stream.getDict().getKey("/Resources");
    const auto shows = [&](QPDFObjectHandle listed_in, const ContentUse& used) {
      const auto texts = shown_texts(listed_in, used);
      return std::any_of(texts.begin(), texts.end(),
                         [&](const std::string& text) { return terms_.occurs_in(base::lower_case(text)); });
    };
    if (shows(resources, use)) return true;
    for (const auto& reached : drawings_reached(resources, use, kMaxDrawings)) {
      if (shows(reached.resources, reached.use)) return true;
    }
    return false;
  }

  // Every appearance stream of an annotation's AP (N, R, D, each a stream or
  // a dictionary of states).
  static std::vector<QPDFObjectHandle> appearance_streams(QPDFObjectHandle ap) {
    std::vector<QPDFObjectHandle> out;
    for (const char* kind : {"/N", "/R", "/D"}) {
      QPDFObjectHandle entry = ap.getKey(kind);
      if (entry.isStream()) out.push_back(entry);
      if (entry.isDictionary()) {
        for (auto& [state, stream] : entry.ditems()) {
          if (stream.isStream()) out.push_back(stream);
        }
      }
    }
    return out;
  }

  // An annotation whose appearance shows a term loses it (a viewer draws
  // it again from its masked text).
  void appearance(QPDFObjectHandle annotation) {
    QPDFObjectHandle ap = annotation.getKey("/AP");
    if (!ap.isDictionary()) return;
    for (auto& stream : appearance_streams(ap)) {
      if (!drawing_shows_term(stream)) continue;
      annotation.removeKey("/AP");
      if (annotation.getKey("/Subtype").isNameAndEquals("/Widget")) field_appearances = true;
      return;
    }
  }

 private:
  // What a masked entry takes with it: a drawing or field state that still
  // shows the text it held.
  void consequences(QPDFObjectHandle dict, std::string_view key) {
    if (key == "/V" || key == "/Opt" || key == "/MK") {
      dict.removeKey("/AP");
      QPDFObjectHandle children = dict.getKey("/Kids");
      if (children.isArray() && !children.isIndirect()) {
        for (auto kid : children.aitems()) {
          if (const auto ref = ref_of(kid)) kids.push_back(*ref);
        }
      }
      field_appearances = true;
    } else if (key == "/Contents") {
      dict.removeKey("/RC");
      dict.removeKey("/AP");
    }
  }

  // Appearance states named after a term are renamed as the state that
  // selects them (AS, V) is.
  bool appearance_states(QPDFObjectHandle ap) {
    bool changed = false;
    for (const char* kind : {"/N", "/R", "/D"}) {
      QPDFObjectHandle states = ap.getKey(kind);
      if (!states.isDictionary() || states.isStream()) continue;
      for (const std::string& state : states.getKeys()) {
        const auto renamed = masked_name(state);
        if (!renamed) continue;
        states.replaceKey(*renamed, states.getKey(state));
        states.removeKey(state);
        changed = true;
      }
    }
    return changed;
  }

  PdfObjects& doc_;
  QPDF& qpdf_;
  const TermMatcher& terms_;
};

// The leaves of a name tree, in the order they are met.
void name_tree_entries(QPDFObjectHandle node, std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>>& out,
                       std::set<QPDFObjGen>& seen, std::size_t& budget) {
  if (!node.isDictionary() || budget == 0) return;
  if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return;
  --budget;
  QPDFObjectHandle names = node.getKey("/Names");
  if (names.isArray()) {
    for (int i = 0; i + 1 < names.getArrayNItems(); i += 2) {
      if (names.getArrayItem(i).isString()) out.emplace_back(names.getArrayItem(i), names.getArrayItem(i + 1));
    }
  }
  QPDFObjectHandle children = node.getKey("/Kids");
  if (children.isArray()) {
    for (auto kid : children.aitems()) name_tree_entries(kid, out, seen, budget);
  }
}

std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> name_tree_entries(QPDFObjectHandle root) {
  std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> out;
  std::set<QPDFObjGen> seen;
  std::size_t budget = kMaxNameTreeNodes;
  name_tree_entries(root, out, seen, budget);
  return out;
}

// The name trees of the catalog's Names holding a key that a term is in:
// their masked keys no longer sort where they stood.
std::vector<QPDFObjectHandle> trees_to_sort(QPDFObjectHandle names, const TermMatcher& terms) {
  std::vector<QPDFObjectHandle> out;
  if (!names.isDictionary()) return out;
  for (auto& [kind, root] : names.ditems()) {
    for (auto& [key, value] : name_tree_entries(root)) {
      if (terms.occurs_in(lowered_text(key.getStringValue()))) {
        out.push_back(root);
        break;
      }
    }
  }
  return out;
}

// One leaf holding every entry in byte order, as lookups expect.
void sort_name_tree(QPDFObjectHandle root) {
  auto entries = name_tree_entries(root);
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) order.emplace_back(entries[i].first.getStringValue(), i);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QPDFObjectHandle flat = QPDFObjectHandle::newArray();
  for (const auto& [bytes, index] : order) {
    flat.appendItem(entries[index].first);
    flat.appendItem(entries[index].second);
  }
  root.removeKey("/Kids");
  root.removeKey("/Limits");
  root.replaceKey("/Names", flat);
}

// The destinations of the catalog's Dests dictionary are named by its keys.
void rename_destinations(QPDFObjectHandle dests, Scrub& scrub) {
  if (!dests.isDictionary()) return;
  for (const std::string& key : dests.getKeys()) {
    if (auto renamed = scrub.masked_name(key)) {
      dests.replaceKey(*renamed, dests.getKey(key));
      dests.removeKey(key);
    }
  }
}

}  // namespace

TermMatcher::TermMatcher(const RedactionTerms& terms) {
  for (const auto& term : terms) {
    if (!term.empty()) terms_.push_back(term);
  }
}

std::vector<std::string_view> TermMatcher::found_in(std::string_view lowered) const {
  std::vector<std::string_view> out;
  for (const auto& term : terms_) {
    if (lowered.find(term) != std::string_view::npos) out.push_back(term);
  }
  return out;
}

bool TermMatcher::occurs_in(std::string_view lowered) const {
  return std::any_of(terms_.begin(), terms_.end(),
                     [&](const std::string& term) { return lowered.find(term) != std::string_view::npos; });
}

std::optional<std::string> masked_text(const std::string& text, const TermMatcher& terms) {
  const auto found = terms.found_in(base::lower_case(text));
  if (found.empty()) return std::nullopt;
  std::u32string chars = base::decode_utf8_lossy(text);
  std::u32string low(chars.size(), 0);
  std::transform(chars.begin(), chars.end(), low.begin(), lower_one);
  std::vector<bool> marks(chars.size(), false);
  bool any = false;
  for (const auto term_bytes : found) {
    const std::u32string term = base::decode_utf8_lossy(term_bytes);
    for (std::size_t at = low.find(term); at != std::u32string::npos; at = low.find(term, at + 1)) {
      std::fill(marks.begin() + static_cast<std::ptrdiff_t>(at),
                marks.begin() + static_cast<std::ptrdiff_t>(at + term.size()), true);
      any = true;
    }
  }
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if ((marks[i] || !any) && !base::is_white_space(chars[i])) chars[i] = kMask;
  }
  return base::encode_utf8(chars);
}

Status scrub_redacted_text(PdfObjects& doc, const RedactionTerms& terms) {
  QPDF& qpdf = doc.qpdf();
  const TermMatcher matcher(terms);
  Scrub scrub(doc, matcher);
  try {
    QPDFObjectHandle trailer = qpdf.getTrailer();
    trailer.removeKey("/Info");
    QPDFObjectHandle root = trailer.getKey("/Root");
    std::vector<QPDFObjectHandle> unsorted;
    if (root.isIndirect() && root.isDictionary()) {
      for (const char* key :
           {"/Metadata", "/AF", "/Collection", "/PieceInfo", "/AA", "/SpiderInfo", "/NeedsRendering"}) {
        root.removeKey(key);
      }
      QPDFObjectHandle open = root.getKey("/OpenAction");
      if (root.hasKey("/OpenAction") && (open.isIndirect() || !open.isArray())) root.removeKey("/OpenAction");
      QPDFObjectHandle names = root.getKey("/Names");
      if (names.isDictionary()) {
        names.removeKey("/EmbeddedFiles");
        names.removeKey("/JavaScript");
      }
      // The form's XML twin repeats every value and is no use to a reader
      // without it.
      QPDFObjectHandle form = root.getKey("/AcroForm");
      if (form.isDictionary()) form.removeKey("/XFA");
      unsorted = trees_to_sort(names, matcher);
      rename_destinations(root.getKey("/Dests"), scrub);
    }
    for (QPDFObjectHandle object : qpdf.getAllObjects()) {
      const auto ref = ref_of(object);
      if (object.isString()) {
        if (auto result = scrub.masked_string(object)) qpdf.replaceObject(object.getObjGen(), *result);
        continue;
      }
      if (object.isArray()) scrub.array(object, 0);
      if (object.isStream()) object = object.getDict();
      if (!object.isDictionary()) continue;
      if (ref && object.getKey("/Subtype").isNameAndEquals("/FileAttachment")) scrub.attachments.push_back(*ref);
      scrub.dictionary(object, 0);
      if (object.hasKey("/AP") && !matcher.empty()) scrub.appearance(object);
    }
    for (const auto& kid : scrub.kids) {
      QPDFObjectHandle dict = object_at(doc, kid);
      if (dict.isDictionary()) dict.removeKey("/AP");
    }
    for (auto& tree : unsorted) sort_name_tree(tree);
  } catch (const std::exception& error) {
    return fail(EngineError::internal(error.what()));
  }
  if (scrub.field_appearances) ensure_need_appearances(doc);

  auto pages = build_page_map(doc);
  if (!pages) return fail(pages.error());
  for (const auto& page : *pages) {
    // Only attachments to remove make an unusable page a failure.
    auto dropped = drop_page_annotations(doc, page, scrub.attachments, true);
    if (!dropped && !scrub.attachments.empty()) return dropped;
  }
  delete_objects(doc, scrub.attachments);
  return {};
}

}  // namespace kavro::pdf
