#include "pdf/save/text_scrub.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <new>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>

#include "base/unicode.h"
#include "base/utf8.h"
#include "ipc/json_reader.h"
#include "pdf/content_use.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/save/edit_stage.h"
#include "pdf/save/fill.h"
#include "pdf/siphash.h"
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
// Strings of bytes that no reader shows as text (the glyph names of a font
// subset): masked in the encoding they are written in, their length kept,
// since written again in UTF-16 they would take four times their room.
constexpr std::string_view kByteStringKeys[] = {"/CharSet"};
// What a masked character becomes in a string of PDFDocEncoding, which has
// no block.
constexpr char kByteMask = '*';
// Keys whose name value is one side of a lookup: destination names, and the
// states of buttons (which also name their appearances).
constexpr std::string_view kLookupNameKeys[] = {"/D", "/Dest", "/V", "/DV", "/AS"};
// Steps up from a widget to the field that holds its value.
constexpr int kMaxFieldSteps = 16;

// What the scrub does with an entry because of its key, whatever text the
// entry holds.
enum class KeyAct : std::uint8_t {
  drop,         // the entry goes
  rich_text,    // markup: goes when it shows a term
  text_stream,  // a stream of text (a script, a field's value): masked
  appearance,   // appearance states renamed, drawings read for the text they show
  edit_record,  // this program's record of an annotation: goes when it holds a term
};
struct KeyRule {
  std::string_view key;  // without its slash
  KeyAct act;
};
// The one list of the keys the scrub acts on by name: its walk of the
// dictionaries follows it, and the copying save reads it to tell which
// objects the scrub may change.
constexpr KeyRule kKeyRules[] = {
    {"Metadata", KeyAct::drop},  {"PieceInfo", KeyAct::drop}, {"PDFKavroEdit", KeyAct::edit_record},
    {"EF", KeyAct::drop},        {"RF", KeyAct::drop},        {"RC", KeyAct::rich_text},
    {"RV", KeyAct::rich_text},   {"JS", KeyAct::text_stream}, {"V", KeyAct::text_stream},
    {"DV", KeyAct::text_stream}, {"AP", KeyAct::appearance},
};
// The kind (Subtype) of annotation the scrub takes out of the file.
constexpr std::string_view kAttachmentKind = "FileAttachment";

const KeyRule* rule_for(std::string_view key) {
  const auto found =
      std::find_if(std::begin(kKeyRules), std::end(kKeyRules), [&](const KeyRule& rule) { return rule.key == key; });
  return found == std::end(kKeyRules) ? nullptr : found;
}

template <std::size_t N>
bool one_of(const std::string_view (&keys)[N], std::string_view key) {
  return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

// The text of a string's bytes as terms are looked for in it.
std::string folded_text(std::string_view bytes) { return base::caseless(pdf_string_bytes_to_text(bytes)); }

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
    // A character reference is short: looking further would make a run of
    // ampersands cost the square of its length.
    const std::size_t semicolon = rest.substr(0, 10).find(';');
    if (!rest.starts_with('#') || semicolon == std::string_view::npos) {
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

// Every appearance stream of an annotation's AP (N, R, D, each a stream or
// a dictionary of states).
std::vector<QPDFObjectHandle> appearance_streams(QPDFObjectHandle ap) {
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

// The text a content draws, itself and through the drawings it reaches
// (forms, patterns, glyph procedures), each with its font.
std::vector<FontText::Read> texts_drawn(std::string_view content, QPDFObjectHandle resources) {
  const ContentUse use = content_use(content);
  std::vector<FontText::Read> out = read_shown_texts(resources, use);
  for (const auto& reached : drawings_reached(resources, use, kMaxDrawings)) {
    for (auto& read : read_shown_texts(reached.resources, reached.use)) out.push_back(std::move(read));
  }
  return out;
}

enum class Shows : std::uint8_t { nothing, term, unreadable };

class Scrub {
 public:
  Scrub(PdfObjects& doc, const TermMatcher& terms, const ScrubScope* scope)
      : doc_(doc), qpdf_(doc.qpdf()), terms_(terms), scope_(scope) {}

  // Whether a value held by reference is worth reading: outside a scope
  // always; within one, only an object it names as possibly changed (a
  // string is masked only where a term is in it). Never an object of
  // another document that a page holds (the burnt pages a copying save
  // writes from their own file): that file is scrubbed on its own, and its
  // numbers are not ours.
  bool worth_reading(QPDFObjectHandle value) const {
    if (foreign(value)) return false;
    if (scope_ == nullptr || !value.isIndirect()) return true;
    const auto ref = ref_of(value);
    return ref && scope_->may_change(*ref);
  }

  bool foreign(QPDFObjectHandle value) const { return value.isIndirect() && value.getOwningQPDF() != &qpdf_; }

  std::vector<ipc::ObjectRef> attachments;
  std::vector<ipc::ObjectRef> kids;
  bool field_appearances = false;

  // The masked string, or nothing when no term occurs in it; a string of
  // bytes keeps its encoding.
  std::optional<QPDFObjectHandle> masked_string(QPDFObjectHandle value, bool bytes = false) {
    if (terms_.empty()) return std::nullopt;
    const auto result = bytes ? masked_bytes_as_written(value.getStringValue(), terms_)
                              : masked_string_bytes(value.getStringValue(), terms_);
    if (!result) return std::nullopt;
    return QPDFObjectHandle::newString(*result);
  }

  // The masked name (with its slash), or nothing when no term occurs in it.
  // The names masked all name something: each keeps its key tag.
  std::optional<std::string> masked_name(const std::string& name) {
    if (terms_.empty()) return std::nullopt;
    const auto result = masked_text(pdf_text_to_string(QPDFObjectHandle::newName(name)), terms_);
    if (!result) return std::nullopt;
    return "/" + *result + terms_.key_tag(std::string_view(name).substr(1));
  }

  // A string that names something, masked as a key (one held on its own is
  // masked where it lies as a text too, and its holder takes the key).
  std::optional<QPDFObjectHandle> masked_key(QPDFObjectHandle value) {
    if (terms_.empty()) return std::nullopt;
    std::string bytes = value.getStringValue();
    if (value.isIndirect()) {
      string_object(value);
      if (const auto known = originals_.find(value.getObjGen()); known != originals_.end()) bytes = known->second;
    }
    const auto result = masked_key_bytes(bytes, terms_);
    if (!result) return std::nullopt;
    return QPDFObjectHandle::newString(*result);
  }

  // The entries of a name tree's leaf: its keys masked as keys, its values
  // as anything else; one held on its own once, its keys as keys even when
  // it was met before as a plain array.
  bool names_array(QPDFObjectHandle names, int depth) {
    MetArray* met = nullptr;
    if (names.isIndirect()) {
      const auto known = arrays_.find(names.getObjGen());
      if (known != arrays_.end() && known->second.as_names) return known->second.changed;
      if (known != arrays_.end()) {
        met = &known->second;
      } else {
        met = &arrays_[names.getObjGen()];
        met->items = names.getArrayAsVector();
        met->changed = array(names, 0);
      }
      met->as_names = true;
    }
    bool changed = false;
    const int count = names.getArrayNItems();
    for (int i = 0; i < count; ++i) {
      // What the key was before the array was masked.
      const bool before = met != nullptr && static_cast<std::size_t>(i) < met->items.size();
      QPDFObjectHandle item = before ? met->items[static_cast<std::size_t>(i)] : names.getArrayItem(i);
      if (!worth_reading(item)) continue;
      if (i % 2 == 0 && item.isString()) {
        if (auto result = masked_key(item)) {
          names.setArrayItem(i, *result);
          changed = true;
        }
      } else if (met == nullptr) {
        changed |= held(item, depth, [&](QPDFObjectHandle result) { names.setArrayItem(i, result); });
      }
    }
    if (met == nullptr) return changed;
    met->changed |= changed;
    return met->changed;
  }

  // Whether rich text shows a term, in its text or in its markup.
  bool markup_shows_a_term(std::string_view bytes) const {
    const std::string folded = folded_text(bytes);
    return terms_.occurs_in(folded) || terms_.occurs_in(base::caseless(markup_text(folded)));
  }

  // The record's text and every string it holds read as text; one that
  // does not read as JSON cannot be told to hold none.
  bool record_shows_a_term(std::string_view bytes) const {
    ipc::JsonValue record;
    ipc::JsonReader reader(bytes);
    if (!reader.read_value(record) || !reader.finish()) return true;
    std::string strings;
    std::vector<const ipc::JsonValue*> pending{&record};
    while (!pending.empty()) {
      const ipc::JsonValue* value = pending.back();
      pending.pop_back();
      if (value->kind == ipc::JsonKind::string) strings += value->text + "\n";
      for (const auto& item : value->items) pending.push_back(&item);
      for (const auto& member : value->members) pending.push_back(&member.second);
    }
    return terms_.occurs_in(folded_text(bytes)) || terms_.occurs_in(base::caseless(strings));
  }

  // Masks a string held on its own where it lies; whether it is masked, now
  // or when it was met before (whatever refers to it has its consequences
  // to take, whichever comes first).
  bool string_object(QPDFObjectHandle object) {
    if (originals_.contains(object.getObjGen())) return true;
    auto result = masked_string(object);
    if (!result) return false;
    originals_.emplace(object.getObjGen(), object.getStringValue());
    qpdf_.replaceObject(object.getObjGen(), *result);
    return true;
  }

  // Masks what an array held on its own holds, once; whether it changed, now
  // or when it was met before.
  bool array_object(QPDFObjectHandle object) {
    const QPDFObjGen og = object.getObjGen();
    if (const auto known = arrays_.find(og); known != arrays_.end()) return known->second.changed;
    MetArray& met = arrays_[og];
    met.items = object.getArrayAsVector();
    met.changed = array(object, 0);
    if (!met.changed) met.items.clear();
    return met.changed;
  }

  // Masks the strings inside one dictionary and everything held directly in
  // it; whether anything changed.
  bool dictionary(QPDFObjectHandle dict, int depth) {
    for (const KeyRule& rule : kKeyRules) {
      if (rule.act == KeyAct::drop) dict.removeKey("/" + std::string(rule.key));
    }
    bool changed = false;
    // The entries as held: asking for the keys reads every object the
    // dictionary refers to, to leave out those that are null.
    for (auto& [key, value] : dict.getDictAsMap()) {
      if (one_of(kMachineKeys, key) || (!value.isIndirect() && value.isNull()) || foreign(value)) continue;
      const KeyRule* rule = rule_for(std::string_view(key).substr(1));
      // What a rule acts on is read from what it holds, not from strings.
      if (rule == nullptr && !worth_reading(value)) continue;
      bool masked = false;
      if (rule != nullptr && rule->act == KeyAct::rich_text) {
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
      if (rule != nullptr && rule->act == KeyAct::edit_record) {
        // The record lets the annotation be taken up again: it stays unless
        // what it keeps of the annotation (its text) shows a term.
        if (!value.isString() || record_shows_a_term(value.getStringValue())) {
          dict.removeKey(key);
          changed = true;
        }
        continue;
      }
      if (rule != nullptr && rule->act == KeyAct::text_stream && value.isStream()) {
        masked = text_stream(value);
      } else if (rule != nullptr && rule->act == KeyAct::appearance && value.isDictionary()) {
        changed |= appearance_states(value);
      } else if (key == "/Names" && value.isArray()) {
        masked = names_array(value, depth);
      } else if ((key == "/D" || key == "/Dest") && value.isString()) {
        if (auto result = masked_key(value)) {
          dict.replaceKey(key, *result);
          masked = true;
        }
      } else if (value.isName() && one_of(kLookupNameKeys, key)) {
        if (auto result = masked_name(value.getName())) {
          dict.replaceKey(key, QPDFObjectHandle::newName(*result));
          changed = true;
        }
      } else if (one_of(kByteStringKeys, key) && value.isString() && !value.isIndirect()) {
        if (auto result = masked_string(value, true)) {
          dict.replaceKey(key, *result);
          masked = true;
        }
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

  // Masks a stream of text (a script, a value) where it lies, once; whether
  // it is masked, now or when it was met before. One that cannot be
  // decoded is emptied: what it says cannot be known.
  bool text_stream(QPDFObjectHandle stream) {
    if (terms_.empty()) return false;
    if (masked_streams_.contains(stream.getObjGen())) return true;
    std::optional<std::string> result;
    try {
      result = masked_text(pdf_string_bytes_to_text(decoded_stream_data(stream)), terms_);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      result = std::string();
    }
    if (!result) return false;
    stream.replaceStreamData(utf16be_text_string(*result).getStringValue(), QPDFObjectHandle::newNull(),
                             QPDFObjectHandle::newNull());
    if (stream.isIndirect()) masked_streams_.insert(stream.getObjGen());
    return true;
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

  // Whether a content shows a term: in its bytes, or in the text its text
  // objects show, its own or those of the drawings it reaches; else whether
  // some of that text cannot be read.
  Shows content_shows(std::string_view content, QPDFObjectHandle resources) const {
    if (terms_.occurs_in(base::caseless(byte_per_char_text(content)))) return Shows::term;
    bool unreadable = false;
    for (const auto& read : texts_drawn(content, resources)) {
      if (terms_.occurs_in(base::caseless(read.text))) return Shows::term;
      unreadable |= !read.readable;
    }
    return unreadable ? Shows::unreadable : Shows::nothing;
  }

  Shows drawing_shows(QPDFObjectHandle stream) const {
    std::string content;
    try {
      content = decoded_stream_data(stream);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      return Shows::unreadable;
    }
    return content_shows(content, stream.getDict().getKey("/Resources"));
  }

  // An annotation whose appearance shows a term loses it (a viewer draws
  // it again from its masked text), and so does one that holds a term
  // elsewhere and whose appearance draws text that cannot be read.
  void appearance(QPDFObjectHandle annotation, bool holds_term) {
    QPDFObjectHandle ap = annotation.getKey("/AP");
    if (!ap.isDictionary()) return;
    for (auto& stream : appearance_streams(ap)) {
      const Shows shows = drawing_shows(stream);
      if (shows == Shows::nothing || (shows == Shows::unreadable && !holds_term)) continue;
      annotation.removeKey("/AP");
      if (annotation.getKey("/Subtype").isNameAndEquals("/Widget")) field_appearances = true;
      return;
    }
  }

  // Whether a page (a template) draws a term, or text that cannot be read.
  bool page_may_show_term(QPDFObjectHandle page) const {
    if (!page.isDictionary()) return false;
    std::optional<std::string> content;
    try {
      content = page_content_data(page, kMaxFormContentBytes);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      return true;
    }
    return !content || content_shows(*content, page.getKey("/Resources")) != Shows::nothing;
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
  // The strings masked where they lie, as they were.
  std::map<QPDFObjGen, std::string> originals_;
  std::set<QPDFObjGen> masked_streams_;
  // An array held on its own, once gone through: whether it changed, what
  // it held before when it did, and whether its keys were masked as keys.
  struct MetArray {
    bool changed = false, as_names = false;
    std::vector<QPDFObjectHandle> items;
  };
  std::map<QPDFObjGen, MetArray> arrays_;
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
  const SipKey key = random_sip_key(this);
  key0_ = key.key0;
  key1_ = key.key1;
  for (const auto& term : terms) {
    std::string folded = base::caseless(term);
    if (!folded.empty()) terms_.push_back(std::move(folded));
  }
  // The trie of the terms, built in byte order: each new state hangs below
  // one on the path of the term before, and a state's edges come in byte
  // order.
  std::vector<std::uint32_t> order(terms_.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return terms_[a] < terms_[b]; });
  struct Edge {
    std::uint32_t from;
    unsigned char byte;
    std::uint32_t to;
  };
  std::vector<Edge> made;
  states_.emplace_back();
  std::vector<std::uint32_t> path{0};
  std::string_view previous;
  for (const std::uint32_t index : order) {
    const std::string_view term = terms_[index];
    std::size_t shared = 0;
    while (shared < term.size() && shared < previous.size() && term[shared] == previous[shared]) ++shared;
    path.resize(shared + 1);
    for (std::size_t at = shared; at < term.size(); ++at) {
      const auto to = static_cast<std::uint32_t>(states_.size());
      states_.emplace_back();
      made.push_back({path.back(), static_cast<unsigned char>(term[at]), to});
      path.push_back(to);
    }
    if (states_[path.back()].ends == kNone) states_[path.back()].ends = index;
    previous = term;
  }
  // The edges grouped by the state they leave, in byte order within it.
  for (const Edge& edge : made) ++states_[edge.from].edge_count;
  std::uint32_t at = 0;
  for (State& state : states_) {
    state.edges = at;
    at += state.edge_count;
  }
  edges_.resize(made.size());
  std::vector<std::uint32_t> filled(states_.size(), 0);
  for (const Edge& edge : made) edges_[states_[edge.from].edges + filled[edge.from]++] = {edge.byte, edge.to};
  made = {};
  // Each state's fallback, breadth first: the longest proper suffix of its
  // prefix that is a state.
  std::vector<std::uint32_t> queue;
  queue.reserve(states_.size());
  for (std::uint32_t e = 0; e < states_[0].edge_count; ++e) queue.push_back(edges_[e].second);
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t from = queue[head];
    for (std::uint32_t e = 0; e < states_[from].edge_count; ++e) {
      const auto [byte, to] = edges_[states_[from].edges + e];
      const std::uint32_t back = step(states_[from].fallback, byte);
      states_[to].fallback = back;
      states_[to].also = states_[back].ends != kNone ? back : states_[back].also;
      queue.push_back(to);
    }
  }
}

std::uint32_t TermMatcher::child(std::uint32_t state, unsigned char byte) const {
  const auto first = edges_.begin() + states_[state].edges;
  const auto last = first + states_[state].edge_count;
  const auto found =
      std::lower_bound(first, last, byte, [](const auto& edge, unsigned char b) { return edge.first < b; });
  return found != last && found->first == byte ? found->second : kNone;
}

std::uint32_t TermMatcher::step(std::uint32_t state, unsigned char byte) const {
  for (;;) {
    if (const std::uint32_t next = child(state, byte); next != kNone) return next;
    if (state == 0) return 0;
    state = states_[state].fallback;
  }
}

template <class Found>
void TermMatcher::scan(std::string_view folded, Found found) const {
  if (terms_.empty()) return;
  std::uint32_t state = 0;
  for (const char c : folded) {
    state = step(state, static_cast<unsigned char>(c));
    for (std::uint32_t at = states_[state].ends != kNone ? state : states_[state].also; at != kNone;
         at = states_[at].also) {
      if (!found(states_[at].ends)) return;
    }
  }
}

std::vector<std::string_view> TermMatcher::found_in(std::string_view folded) const {
  std::vector<std::uint32_t> indexes;
  scan(folded, [&](std::uint32_t index) {
    indexes.push_back(index);
    return true;
  });
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  std::vector<std::string_view> out;
  out.reserve(indexes.size());
  for (const std::uint32_t index : indexes) out.push_back(terms_[index]);
  return out;
}

std::vector<std::uint32_t> TermMatcher::longest_ends(std::string_view folded) const {
  std::vector<std::uint32_t> out(folded.size(), 0);
  if (terms_.empty()) return out;
  std::uint32_t state = 0;
  for (std::size_t i = 0; i < folded.size(); ++i) {
    state = step(state, static_cast<unsigned char>(folded[i]));
    // The state's own term, else the nearest with one along its fallbacks,
    // is the longest that ends here.
    const std::uint32_t at = states_[state].ends != kNone ? state : states_[state].also;
    if (at != kNone) out[i] = static_cast<std::uint32_t>(terms_[states_[at].ends].size());
  }
  return out;
}

bool TermMatcher::occurs_in(std::string_view folded) const {
  bool any = false;
  scan(folded, [&](std::uint32_t) {
    any = true;
    return false;
  });
  return any;
}

std::string TermMatcher::key_tag(std::string_view key) const {
  std::uint64_t value = siphash(key0_, key1_, key, 2, 4);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(17, '-');
  for (std::size_t i = 16; i > 0; --i, value >>= 4) out[i] = kDigits[value & 0xF];
  return out;
}

std::optional<std::string> masked_text(const std::string& text, const TermMatcher& terms) {
  if (!terms.occurs_in(base::caseless(text))) return std::nullopt;
  std::u32string chars = base::decode_utf8_lossy(text);
  // Each byte of the caseless text knows the piece of the text it comes
  // from, so that one pass of the matcher places every term.
  const base::CaselessText folded = base::caseless_pieces(chars);
  const std::vector<std::uint32_t> ends = terms.longest_ends(folded.text);
  std::vector<bool> marks(folded.starts.size(), false);
  // Backwards, each byte is inside a term while the longest one that ends
  // at or after it still reaches it.
  std::uint32_t reach = 0;
  for (std::size_t b = folded.text.size(); b-- > 0;) {
    reach = std::max(reach, ends[b]);
    if (reach == 0) continue;
    marks[folded.piece[b]] = true;
    --reach;
  }
  for (std::size_t p = 0; p + 1 < folded.starts.size(); ++p) {
    if (!marks[p]) continue;
    for (std::uint32_t i = folded.starts[p]; i < folded.starts[p + 1]; ++i) {
      if (!base::is_white_space(chars[i])) chars[i] = kMask;
    }
  }
  return base::encode_utf8(chars);
}

std::optional<std::string> masked_string_bytes(std::string_view bytes, const TermMatcher& terms) {
  const auto result = masked_text(pdf_string_bytes_to_text(bytes), terms);
  if (!result) return std::nullopt;
  return utf16be_text_string(*result).getStringValue();
}

std::optional<std::string> masked_bytes_as_written(std::string_view bytes, const TermMatcher& terms) {
  const std::string text = pdf_string_bytes_to_text(bytes);
  const auto result = masked_text(text, terms);
  if (!result) return std::nullopt;
  if (bytes.starts_with("\xEF\xBB\xBF")) return "\xEF\xBB\xBF" + *result;
  if (bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE")) {
    return utf16be_text_string(*result).getStringValue();
  }
  // PDFDocEncoding: one byte a character, and no block among them; a
  // character masked is one that reads as a block now.
  const std::u32string masked = base::decode_utf8_lossy(*result);
  std::string out(bytes);
  for (std::size_t i = 0; i < out.size() && i < masked.size(); ++i) {
    if (masked[i] == kMask) out[i] = kByteMask;
  }
  return out;
}

std::optional<std::string> masked_key_bytes(std::string_view bytes, const TermMatcher& terms) {
  const std::string text = pdf_string_bytes_to_text(bytes);
  const auto result = masked_text(text, terms);
  if (!result) return std::nullopt;
  return *result + terms.key_tag(text);
}

namespace {

// The text of a string, or of each string of a list, or of a stream.
void add_value_texts(QPDFObjectHandle value, std::vector<std::string>& out) {
  if (value.isString()) {
    out.push_back(pdf_string_bytes_to_text(value.getStringValue()));
  } else if (value.isArray()) {
    for (auto item : value.getArrayAsVector()) {
      if (item.isString()) out.push_back(pdf_string_bytes_to_text(item.getStringValue()));
    }
  } else if (value.isStream()) {
    try {
      out.push_back(pdf_string_bytes_to_text(decoded_stream_data(value)));
    } catch (const std::exception&) {
    }
  }
}

void add_contents_texts(QPDFObjectHandle annotation, std::vector<std::string>& out) {
  add_value_texts(annotation.getKey("/Contents"), out);
  QPDFObjectHandle rich = annotation.getKey("/RC");
  try {
    if (rich.isString() || rich.isStream()) {
      out.push_back(markup_text(rich.isStream() ? decoded_stream_data(rich) : rich.getStringValue()));
    }
  } catch (const std::exception&) {
  }
}

}  // namespace

std::vector<std::string> annotation_texts(QPDFObjectHandle annotation) {
  std::vector<std::string> out;
  if (!annotation.isDictionary()) return out;
  if (annotation.getKey("/Subtype").isNameAndEquals("/Popup")) {
    // An open pop-up shows the text of the annotation it belongs to.
    QPDFObjectHandle open = annotation.getKey("/Open");
    QPDFObjectHandle parent = annotation.getKey("/Parent");
    if (open.isBool() && open.getBoolValue() && parent.isDictionary()) add_contents_texts(parent, out);
    return out;
  }
  add_contents_texts(annotation, out);
  if (annotation.getKey("/Subtype").isNameAndEquals("/Widget")) {
    // The value is the widget's own or its field's.
    QPDFObjectHandle node = annotation;
    for (int step = 0; step <= kMaxFieldSteps && node.isDictionary(); ++step) {
      if (node.hasKey("/V")) {
        add_value_texts(node.getKey("/V"), out);
        break;
      }
      node = node.getKey("/Parent");
    }
    QPDFObjectHandle captions = annotation.getKey("/MK");
    if (captions.isDictionary()) {
      for (const char* key : {"/CA", "/RC", "/AC"}) add_value_texts(captions.getKey(key), out);
    }
  }
  QPDFObjectHandle ap = annotation.getKey("/AP");
  if (!ap.isDictionary()) return out;
  for (auto& stream : appearance_streams(ap)) {
    std::string content;
    try {
      content = decoded_stream_data(stream);
    } catch (const std::exception&) {
      continue;
    }
    for (auto& read : texts_drawn(content, stream.getDict().getKey("/Resources"))) out.push_back(std::move(read.text));
  }
  return out;
}

bool scrub_may_change_name(std::string_view written, const TermMatcher& terms) {
  if (written.find('#') != std::string_view::npos || rule_for(written) != nullptr || written == kAttachmentKind) {
    return true;
  }
  if (terms.empty()) return false;
  return terms.occurs_in(base::caseless(pdf_text_to_string(QPDFObjectHandle::newName("/" + std::string(written)))));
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
  return terms.occurs_in(folded_text(bytes));
}

Status scrub_redacted_text(PdfObjects& doc, const RedactionTerms& terms, const ScrubScope* scope) {
  return scrub_redacted_text(doc, TermMatcher(terms), scope);
}

Status scrub_redacted_text(PdfObjects& doc, const TermMatcher& matcher, const ScrubScope* scope) {
  QPDF& qpdf = doc.qpdf();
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
        // A template's content cannot be masked: one that may show a term
        // goes (the scripts that would show it went above).
        if (!matcher.empty()) {
          drop_name_tree_entries(names.getKey("/Templates"),
                                 [&](QPDFObjectHandle page) { return scrub.page_may_show_term(page); });
        }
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
      if (ref && object.getKey("/Subtype").isNameAndEquals("/" + std::string(kAttachmentKind))) {
        scrub.attachments.push_back(*ref);
      }
      const bool held_term = scrub.dictionary(object, 0);
      if (object.hasKey("/AP") && !matcher.empty()) scrub.appearance(object, held_term);
    }
    for (const auto& kid : scrub.kids) {
      QPDFObjectHandle dict = object_at(doc, kid);
      if (dict.isDictionary()) dict.removeKey("/AP");
    }
    for (const auto& tree : unsorted.moved) tree.apply(qpdf);
    for (auto& tree : unsorted.flattened) flatten_name_tree(tree);
  } catch (const std::bad_alloc&) {
    return fail(EngineError::out_of_memory());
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
