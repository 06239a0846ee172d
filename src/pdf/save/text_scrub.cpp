#include "pdf/save/text_scrub.h"

#include <algorithm>
#include <charconv>
#include <map>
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
#include "pdf/stored_objects.h"

namespace kavro::pdf {
namespace {

constexpr char32_t kMask = 0x2588;
// Containers are followed this deep inside one object.
constexpr int kMaxNesting = 32;
// Forms, patterns and glyph procedures followed from one appearance.
constexpr std::size_t kMaxDrawings = 1000;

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

// The text that rich-text markup shows: its tags left out (a word may be
// split by them) and its character references read.
std::string markup_text(std::string_view markup) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
  std::string out;
  for (std::size_t at = 0; at < markup.size();) {
    const char c = markup[at];
    if (c == '<') {
      const std::size_t end = markup.find('>', at);
      if (end == std::string_view::npos) break;
      at = end + 1;
      continue;
    }
    ++at;
    if (c != '&') {
      out += c;
      continue;
    }
    const std::string_view rest = markup.substr(at);
    const auto named = std::find_if(std::begin(kNamed), std::end(kNamed),
                                    [&](const auto& entry) { return rest.starts_with(entry.first); });
    if (named != std::end(kNamed)) {
      out += named->second;
      at += named->first.size();
      continue;
    }
    const std::size_t semicolon = rest.find(';');
    if (!rest.starts_with('#') || semicolon == std::string_view::npos || semicolon > 9) {
      out += c;
      continue;
    }
    const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
    const std::string_view digits = rest.substr(hex ? 2 : 1, semicolon - (hex ? 2 : 1));
    std::uint32_t code = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
    if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty() || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      out += c;
      continue;
    }
    base::append_utf8(out, static_cast<char32_t>(code));
    at += semicolon + 1;
  }
  return out;
}

class Scrub {
 public:
  Scrub(PdfObjects& doc, const TermMatcher& terms, const ScrubScope* scope)
      : doc_(doc), qpdf_(doc.qpdf()), terms_(terms), scope_(scope) {}

  // Whether a value held by reference is worth reading: outside a scope
  // always; within one, only an object it names as possibly changed (a
  // string is masked only where a term is in it).
  bool worth_reading(QPDFObjectHandle value) const {
    if (scope_ == nullptr || !value.isIndirect()) return true;
    const auto ref = ref_of(value);
    return ref && scope_->may_change(*ref);
  }

  std::vector<ipc::ObjectRef> attachments;
  std::vector<ipc::ObjectRef> kids;
  bool field_appearances = false;

  // The masked string, or nothing when no term occurs in it.
  std::optional<QPDFObjectHandle> masked_string(QPDFObjectHandle value) {
    if (terms_.empty()) return std::nullopt;
    const auto result = masked_string_bytes(value.getStringValue(), terms_);
    if (!result) return std::nullopt;
    return QPDFObjectHandle::newString(*result);
  }

  // The masked name (with its slash), or nothing when no term occurs in it.
  std::optional<std::string> masked_name(const std::string& name) {
    if (terms_.empty()) return std::nullopt;
    const auto result = masked_text(pdf_text_to_string(QPDFObjectHandle::newName(name)), terms_);
    if (!result) return std::nullopt;
    return "/" + *result;
  }

  bool shows_a_term(std::string_view bytes) const { return terms_.occurs_in(lowered_text(bytes)); }

  // Whether rich text shows a term, in its text or in its markup.
  bool markup_shows_a_term(std::string_view bytes) const {
    const std::string lowered = lowered_text(bytes);
    return terms_.occurs_in(lowered) || terms_.occurs_in(base::lower_case(markup_text(lowered)));
  }

  // Masks a string held on its own where it lies; whether it is masked, now
  // or when it was met before (whatever refers to it has its consequences
  // to take, whichever comes first).
  bool string_object(QPDFObjectHandle object) {
    if (masked_objects_.contains(object.getObjGen())) return true;
    auto result = masked_string(object);
    if (!result) return false;
    qpdf_.replaceObject(object.getObjGen(), *result);
    masked_objects_.insert(object.getObjGen());
    return true;
  }

  // Masks what an array held on its own holds, once; whether it changed, now
  // or when it was met before.
  bool array_object(QPDFObjectHandle object) {
    const QPDFObjGen og = object.getObjGen();
    if (const auto known = arrays_.find(og); known != arrays_.end()) return known->second;
    const bool changed = array(object, 0);
    arrays_.emplace(og, changed);
    return changed;
  }

  // Masks the strings inside one dictionary and everything held directly in
  // it; whether anything changed.
  bool dictionary(QPDFObjectHandle dict, int depth) {
    for (const char* key : {"/Metadata", "/PieceInfo", "/PDFKavroEdit", "/EF", "/RF"}) dict.removeKey(key);
    bool changed = false;
    // The entries as held: asking for the keys reads every object the
    // dictionary refers to, to leave out those that are null.
    for (auto& [key, value] : dict.getDictAsMap()) {
      if (one_of(kMachineKeys, key) || (!value.isIndirect() && value.isNull())) continue;
      const bool rich = key == "/RC" || key == "/RV";
      // The text of these is read from what they hold, not from strings.
      if (!rich && key != "/JS" && key != "/AP" && !worth_reading(value)) continue;
      bool masked = false;
      if (rich) {
        // Markup cannot be masked letter by letter (tags may split a word);
        // the plain Contents or V stays, masked. A field's drawing may come
        // from its rich value: it goes with it.
        const bool text = value.isString() || value.isStream();
        if (text && markup_shows_a_term(value.isStream() ? decoded_stream_data(value) : value.getStringValue())) {
          dict.removeKey(key);
          changed = true;
          if (key == "/RV") consequences(dict, "/V");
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
      } else if (value.isIndirect() && value.isArray()) {
        // A value or option list held on its own: masked where it lies, and
        // what shows it goes whichever of the two is met first.
        masked = array_object(value);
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
      if (value.isIndirect()) return string_object(value);
      auto result = masked_string(value);
      if (!result) return false;
      put(*result);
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
      QPDFObjectHandle item = list.getArrayItem(i);
      if (!worth_reading(item)) continue;
      changed |= held(item, depth, [&](QPDFObjectHandle result) { list.setArrayItem(i, result); });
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
  const ScrubScope* scope_;
  std::set<QPDFObjGen> masked_objects_;
  std::map<QPDFObjGen, bool> arrays_;
};

// The name trees of the catalog's Names holding a key that a term is in:
// their masked keys no longer sort where they stood. Within a scope, a tree
// laid out plainly has just those keys moved; any other is gathered into
// one leaf.
struct TreesToSort {
  std::vector<MaskedTreeKeys> moved;
  std::vector<QPDFObjectHandle> flattened;
};

TreesToSort trees_to_sort(QPDF& qpdf, QPDFObjectHandle names, const TermMatcher& terms, const ScrubScope* scope) {
  TreesToSort out;
  if (!names.isDictionary()) return out;
  // Nodes of the trees whose keys move: a tree sharing one is gathered.
  std::set<std::uint32_t> moving;
  for (auto& [kind, root] : names.ditems()) {
    const auto ref = ref_of(root);
    if (scope != nullptr && ref) {
      if (const auto layout = scope->name_tree(*ref)) {
        const auto& nodes = layout->nodes;
        if (std::none_of(nodes.begin(), nodes.end(), [](const auto& node) { return node.may_hold_term; })) continue;
        const bool shared =
            std::any_of(nodes.begin(), nodes.end(), [&](const auto& node) { return moving.contains(node.ref.num); });
        auto moved = shared ? std::nullopt : MaskedTreeKeys::plan(qpdf, *layout, terms);
        if (moved) {
          for (const auto& node : nodes) moving.insert(node.ref.num);
          if (!moved->empty()) out.moved.push_back(std::move(*moved));
          continue;
        }
      }
    }
    if (name_tree_holds_term(root, terms)) out.flattened.push_back(root);
  }
  return out;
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

std::optional<std::string> masked_string_bytes(std::string_view bytes, const TermMatcher& terms) {
  const auto result = masked_text(pdf_string_bytes_to_text(bytes), terms);
  if (!result) return std::nullopt;
  return utf16be_text_string(*result).getStringValue();
}

bool scrub_may_change_name(std::string_view written, const TermMatcher& terms) {
  // What Scrub::dictionary and the attachment search act on by name.
  static constexpr std::string_view kActedOn[] = {"Metadata", "PieceInfo", "PDFKavroEdit", "EF", "RF",
                                                  "RC",       "RV",        "JS",           "AP", "FileAttachment"};
  if (written.find('#') != std::string_view::npos || one_of(kActedOn, written)) return true;
  if (terms.empty()) return false;
  return masked_text(pdf_text_to_string(QPDFObjectHandle::newName("/" + std::string(written))), terms).has_value();
}

bool scrub_may_change_string(std::string_view written, bool hex, const TermMatcher& terms) {
  if (terms.empty()) return false;
  std::string bytes;
  try {
    bytes =
        StoredObjects::string_bytes(written, hex ? StoredObjects::Text::Kind::hex : StoredObjects::Text::Kind::literal);
  } catch (const std::exception&) {
    return true;
  }
  return masked_text(pdf_string_bytes_to_text(bytes), terms).has_value();
}

Status scrub_redacted_text(PdfObjects& doc, const RedactionTerms& terms, const ScrubScope* scope) {
  QPDF& qpdf = doc.qpdf();
  const TermMatcher matcher(terms);
  Scrub scrub(doc, matcher, scope);
  try {
    // The trailer keeps what readers need of it: the document information
    // and anything else there goes.
    QPDFObjectHandle trailer = qpdf.getTrailer();
    for (const std::string& key : trailer.getKeys()) {
      if (key != "/Root" && key != "/Size" && key != "/ID" && key != "/Encrypt") trailer.removeKey(key);
    }
    QPDFObjectHandle root = trailer.getKey("/Root");
    TreesToSort unsorted;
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
      unsorted = trees_to_sort(qpdf, names, matcher, scope);
      rename_destinations(root.getKey("/Dests"), scrub);
    }
    std::vector<QPDFObjectHandle> objects;
    if (scope != nullptr) {
      objects.reserve(scope->objects.size());
      for (const auto& ref : scope->objects) objects.push_back(qpdf.getObject(static_cast<int>(ref.num), ref.gen));
    } else {
      objects = qpdf.getAllObjects();
    }
    for (QPDFObjectHandle object : objects) {
      const auto ref = ref_of(object);
      if (object.isString()) {
        scrub.string_object(object);
        continue;
      }
      if (object.isArray()) {
        scrub.array_object(object);
        continue;
      }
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
    for (const auto& tree : unsorted.moved) tree.apply(qpdf);
    for (auto& tree : unsorted.flattened) flatten_name_tree(tree);
  } catch (const std::exception& error) {
    return fail(EngineError::internal(error.what()));
  }
  if (scrub.field_appearances) ensure_need_appearances(doc);
  // Only attachments, and attachments written into a page's list, are taken
  // off the pages; a caller naming the objects knows there are none.
  if (scope != nullptr && scrub.attachments.empty()) return {};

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
