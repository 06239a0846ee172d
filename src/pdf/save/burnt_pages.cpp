#include "pdf/save/burnt_pages.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <map>
#include <new>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string_view>
#include <tuple>

#include "base/inflate.h"
#include "pdf/content_use.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/page_attrs.h"

namespace kavro::pdf {
namespace {

// Objects compared this deep.
constexpr int kMaxDepth = 32;

// Objects a zone page reaches through its resources that what the burning
// added may repeat (the fonts of a form it cut, say), by page.
constexpr std::size_t kMaxReachedOriginals = 20'000;

std::uint64_t mix(std::uint64_t seed, std::uint64_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

std::uint64_t bytes_hash(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

// A digest of what an object holds, references followed, which two copies of
// one object share whoever wrote them: numbers compared as the 32-bit floats
// they stand for, strings by their bytes, streams by their stored data.
class Digests {
 public:
  std::uint64_t of(QPDFObjectHandle object, int depth = 0) {
    if (depth > kMaxDepth) return 0;
    if (!object.isIndirect()) return direct(object, depth);
    const QPDFObjGen id = object.getObjGen();
    if (const auto known = known_.find(id); known != known_.end()) return known->second;
    known_[id] = 1;  // a cycle counts as a constant
    const std::uint64_t digest = direct(object, depth);
    known_[id] = digest;
    return digest;
  }

 private:
  std::uint64_t direct(QPDFObjectHandle object, int depth) {
    if (object.isBool()) return mix(1, object.getBoolValue() ? 1 : 0);
    if (object.isNumber()) return mix(2, std::bit_cast<std::uint32_t>(static_cast<float>(object.getNumericValue())));
    if (object.isName()) return mix(3, bytes_hash(object.getName()));
    if (object.isString()) return mix(4, bytes_hash(object.getStringValue()));
    if (object.isArray()) {
      std::uint64_t seed = 5;
      for (auto item : object.getArrayAsVector()) seed = mix(seed, of(item, depth + 1));
      return seed;
    }
    if (object.isStream()) {
      const auto data = object.getRawStreamData();
      const std::string_view bytes(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
      return mix(mix(6, dictionary(object.getDict(), depth, true)), bytes_hash(bytes));
    }
    if (object.isDictionary()) return dictionary(object, depth, false);
    return 8;
  }

  // A stream's Length says how it was written, not what it holds.
  std::uint64_t dictionary(QPDFObjectHandle dict, int depth, bool stream) {
    std::uint64_t seed = 7;
    for (const std::string& key : dict.getKeys()) {
      QPDFObjectHandle value = dict.getKey(key);
      if (value.isNull() || (stream && key == "/Length")) continue;
      seed = mix(mix(seed, bytes_hash(key)), of(value, depth + 1));
    }
    return seed;
  }

  std::map<QPDFObjGen, std::uint64_t> known_;
};

// What the burnt copies and the document hold, the document's resource
// objects of the page by digest, and what the copies brought in so far (the
// graphics state PDFium writes is the same on every page).
struct Matching {
  Digests mine, theirs;
  std::map<std::uint64_t, QPDFObjectHandle> originals, brought;
  // The page's streams whose data is stored as it is, by the digest of their
  // data: PDFium compresses such a stream when it writes the burnt copy.
  std::map<std::uint64_t, QPDFObjectHandle> unfiltered;
  const ZonePictures* pictures = nullptr;
  // The pictures put in so far, by what they hold: the same word drawn the
  // same way gives the same picture, kept once.
  std::map<std::tuple<int, int, bool, std::string_view>, QPDFObjectHandle> placed;
  // By object of the copies: whether it reaches one of the originals, and
  // what it became.
  std::map<QPDFObjGen, bool> reaches;
  std::map<QPDFObjGen, QPDFObjectHandle> adopted;
  bool copy = true;
};

QPDFObjectHandle brought_in(QPDF& qpdf, QPDFObjectHandle theirs, const Matching& matching) {
  return matching.copy ? qpdf.copyForeignObject(theirs) : theirs;
}

// A digest of a stream's dictionary, less how its data is stored, and of
// its data decoded; 0 when that cannot be decoded.
std::uint64_t plain_digest(QPDFObjectHandle stream, Digests& digests) {
  std::string data;
  try {
    data = decoded_stream_data(stream);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return 0;
  }
  std::uint64_t seed = bytes_hash(data);
  for (const std::string& key : stream.getDict().getKeys()) {
    if (key == "/Length" || key == "/Filter" || key == "/DecodeParms") continue;
    seed = mix(mix(seed, bytes_hash(key)), digests.of(stream.getDict().getKey(key)));
  }
  return seed;
}

// The page's own stream that the burnt copy's compressed one holds as it
// was, if any.
std::optional<QPDFObjectHandle> same_unfiltered(QPDFObjectHandle theirs, Matching& matching) {
  if (matching.unfiltered.empty() || !theirs.isStream() ||
      !theirs.getDict().getKey("/Filter").isNameAndEquals("/FlateDecode")) {
    return std::nullopt;
  }
  const auto same = matching.unfiltered.find(plain_digest(theirs, matching.theirs));
  if (same == matching.unfiltered.end()) return std::nullopt;
  return same->second;
}

// The picture an image of the burnt copy stands in for, if it is a stand-in.
const ZonePicture* stood_in(QPDFObjectHandle image, const ZonePictures& pictures) {
  if (!image.isStream()) return nullptr;
  QPDFObjectHandle dict = image.getDict();
  if (!dict.getKey("/Subtype").isNameAndEquals("/Image") || !dict.getKey("/Width").isInteger() ||
      dict.getKey("/Width").getIntValue() != kStandInWidth || !dict.getKey("/Height").isInteger() ||
      dict.getKey("/Height").getIntValue() != 1) {
    return nullptr;
  }
  const auto serial = stand_in_serial(decoded_stream_data(image));
  return serial && *serial < pictures.size() ? &pictures[*serial] : nullptr;
}

// The picture in place of its stand-in.
void put_picture(QPDFObjectHandle image, const ZonePicture& picture) {
  QPDFObjectHandle dict = image.getDict();
  image.replaceStreamData(picture.deflated, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(picture.width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(picture.height));
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(picture.grey ? "/DeviceGray" : "/DeviceRGB"));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  dict.removeKey("/Decode");
}

// Whether a value of the burnt copy holds, at some depth, an object the
// document has already.
bool reaches_original(QPDFObjectHandle theirs, Matching& matching, int depth = 0) {
  if (depth > kMaxDepth) return false;
  if (theirs.isIndirect()) {
    const QPDFObjGen id = theirs.getObjGen();
    if (const auto known = matching.reaches.find(id); known != matching.reaches.end()) return known->second;
    matching.reaches[id] = false;  // a cycle reaches nothing more
    const bool reaches = matching.originals.contains(matching.theirs.of(theirs));
    if (reaches) return matching.reaches[id] = true;
  }
  QPDFObjectHandle held = theirs.isStream() ? theirs.getDict() : theirs;
  bool found = false;
  if (held.isArray()) {
    for (auto item : held.getArrayAsVector()) {
      if ((found = reaches_original(item, matching, depth + 1))) break;
    }
  } else if (held.isDictionary()) {
    for (auto& [key, item] : held.getDictAsMap()) {
      if ((found = reaches_original(item, matching, depth + 1))) break;
    }
  }
  if (theirs.isIndirect()) matching.reaches[theirs.getObjGen()] = found;
  return found;
}

QPDFObjectHandle adopt(QPDF& qpdf, QPDFObjectHandle theirs, Matching& matching, int depth = 0);

// A dictionary or an array of the burnt copy made again, as a direct value
// of no document, its values adopted: it may then hold the document's own
// objects.
QPDFObjectHandle rebuilt(QPDF& qpdf, QPDFObjectHandle theirs, Matching& matching, int depth) {
  if (theirs.isArray()) {
    QPDFObjectHandle out = QPDFObjectHandle::newArray();
    for (auto item : theirs.getArrayAsVector()) out.appendItem(adopt(qpdf, item, matching, depth + 1));
    return out;
  }
  QPDFObjectHandle out = QPDFObjectHandle::newDictionary();
  for (auto& [key, item] : theirs.getDictAsMap()) {
    if (!item.isNull()) out.replaceKey(key, adopt(qpdf, item, matching, depth + 1));
  }
  return out;
}

// An object of the burnt copy that holds some of the document's objects,
// made to hold them rather than copies of them: in the document when its
// objects are copied in, else in place (a stream keeps its data and takes
// a new dictionary; a dictionary or an array is written where it is used).
QPDFObjectHandle adopted_inside(QPDF& qpdf, QPDFObjectHandle theirs, Matching& matching, int depth) {
  const QPDFObjGen id = theirs.getObjGen();
  if (theirs.isStream()) {
    QPDFObjectHandle stream = theirs;
    if (matching.copy) {
      // Its filters come with the dictionary, adopted as the rest of it.
      stream = QPDFObjectHandle::newStream(&qpdf);
      stream.replaceStreamData(theirs.getRawStreamData(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }
    matching.adopted[id] = stream;
    QPDFObjectHandle dict = rebuilt(qpdf, theirs.getDict(), matching, depth);
    dict.removeKey("/Length");
    stream.replaceDict(dict);
    return stream;
  }
  if (!matching.copy) return matching.adopted[id] = rebuilt(qpdf, theirs, matching, depth);
  QPDFObjectHandle copy =
      qpdf.makeIndirectObject(theirs.isArray() ? QPDFObjectHandle::newArray() : QPDFObjectHandle::newDictionary());
  matching.adopted[id] = copy;
  QPDFObjectHandle made = rebuilt(qpdf, theirs, matching, depth);
  if (made.isArray()) {
    copy.setArrayFromVector(made.getArrayAsVector());
  } else {
    for (auto& [key, item] : made.getDictAsMap()) copy.replaceKey(key, item);
  }
  return copy;
}

// A value of the burnt copy as the document holds it: an object the page
// already had (under whatever name, or inside what it draws) is the
// document's own, the rest is copied in.
QPDFObjectHandle adopt(QPDF& qpdf, QPDFObjectHandle theirs, Matching& matching, int depth) {
  if (depth > kMaxDepth) return brought_in(qpdf, theirs, matching);
  if (theirs.isIndirect()) {
    const std::uint64_t digest = matching.theirs.of(theirs);
    if (const auto original = matching.originals.find(digest); original != matching.originals.end()) {
      return original->second;
    }
    if (const auto brought = matching.brought.find(digest); brought != matching.brought.end()) return brought->second;
    if (const auto same = same_unfiltered(theirs, matching)) return *same;
    const ZonePicture* picture = matching.pictures != nullptr ? stood_in(theirs, *matching.pictures) : nullptr;
    if (picture != nullptr) {
      const auto same = matching.placed.find({picture->width, picture->height, picture->grey, picture->deflated});
      if (same != matching.placed.end()) return same->second;
    }
    if (const auto done = matching.adopted.find(theirs.getObjGen()); done != matching.adopted.end()) {
      return done->second;
    }
    // What holds objects the document has (a form cut inside, with its
    // fonts) holds those, not copies.
    if (picture == nullptr && !theirs.isScalar() && reaches_original(theirs, matching)) {
      QPDFObjectHandle copy = adopted_inside(qpdf, theirs, matching, depth);
      matching.brought.emplace(digest, copy);
      return copy;
    }
    QPDFObjectHandle copy = brought_in(qpdf, theirs, matching);
    if (picture != nullptr) {
      put_picture(copy, *picture);
      matching.placed.emplace(
          std::tuple{picture->width, picture->height, picture->grey, std::string_view(picture->deflated)}, copy);
    }
    matching.brought.emplace(digest, copy);
    return copy;
  }
  if (!theirs.isDictionary() && !theirs.isArray()) return theirs.shallowCopy();
  return rebuilt(qpdf, theirs, matching, depth);
}

// Adds the objects that `value` reaches to the originals.
void add_originals(QPDFObjectHandle value, Matching& matching, std::set<QPDFObjGen>& seen, int depth) {
  if (depth > kMaxDepth || seen.size() >= kMaxReachedOriginals) return;
  if (value.isIndirect()) {
    if (!seen.insert(value.getObjGen()).second) return;
    // A page of the document is never what the burning added.
    if (value.isDictionary() &&
        (value.getKey("/Type").isNameAndEquals("/Page") || value.getKey("/Type").isNameAndEquals("/Pages"))) {
      return;
    }
    matching.originals.emplace(matching.mine.of(value), value);
  }
  QPDFObjectHandle held = value.isStream() ? value.getDict() : value;
  if (held.isArray()) {
    for (auto item : held.getArrayAsVector()) add_originals(item, matching, seen, depth + 1);
  } else if (held.isDictionary()) {
    for (auto& [key, item] : held.getDictAsMap()) add_originals(item, matching, seen, depth + 1);
  }
}

// A property list named by a span that lost objects to a zone left its texts
// in the burnt copy: the page's own copy of it goes without them too.
void keep_dropped_span_texts(QPDFObjectHandle properties, const std::string& name, QPDFObjectHandle theirs) {
  QPDFObjectHandle mine = properties.getKey(name);
  if (!mine.isDictionary() || !theirs.isDictionary()) return;
  QPDFObjectHandle stripped;
  for (const char* key : kSpanTextKeys) {
    const std::string entry = std::string("/") + key;
    if (!mine.hasKey(entry) || theirs.hasKey(entry)) continue;
    if (!stripped.isInitialized()) stripped = mine.shallowCopy();
    stripped.removeKey(entry);
  }
  if (stripped.isInitialized()) properties.replaceKey(name, stripped);
}

// The page's resources with the entries the burnt content added; those it
// had keep their own values.
QPDFObjectHandle merged_resources(PdfObjects& doc, ipc::ObjectRef page, QPDFObjectHandle theirs, Matching& matching) {
  auto inherited = inherited_page_attr(doc, page, "Resources");
  QPDFObjectHandle mine =
      inherited && inherited->isDictionary() ? inherited->shallowCopy() : QPDFObjectHandle::newDictionary();
  if (!theirs.isDictionary()) return mine;
  matching.originals.clear();
  matching.unfiltered.clear();
  matching.reaches.clear();
  for (const std::string& kind : mine.getKeys()) {
    QPDFObjectHandle listed = mine.getKey(kind);
    if (!listed.isDictionary()) continue;
    for (auto& [name, value] : listed.ditems()) {
      if (!value.isIndirect()) continue;
      matching.originals.emplace(matching.mine.of(value), value);
      if (value.isStream() && value.getDict().getKey("/Filter").isNull()) {
        matching.unfiltered.emplace(plain_digest(value, matching.mine), value);
      }
    }
  }
  // What those reach, less exactly than by name: the page's own resources
  // come first, and keep their place.
  std::set<QPDFObjGen> seen;
  for (const std::string& kind : mine.getKeys()) {
    QPDFObjectHandle listed = mine.getKey(kind);
    if (!listed.isDictionary()) continue;
    for (auto& [name, value] : listed.ditems()) add_originals(value, matching, seen, 0);
  }
  QPDF& qpdf = doc.qpdf();
  for (const std::string& kind : theirs.getKeys()) {
    QPDFObjectHandle added = theirs.getKey(kind);
    if (!added.isDictionary()) {
      if (!mine.hasKey(kind)) mine.replaceKey(kind, adopt(qpdf, added, matching));
      continue;
    }
    QPDFObjectHandle listed = mine.getKey(kind);
    QPDFObjectHandle kept = listed.isDictionary() ? listed.shallowCopy() : QPDFObjectHandle::newDictionary();
    for (const std::string& name : added.getKeys()) {
      if (!kept.hasKey(name)) {
        kept.replaceKey(name, adopt(qpdf, added.getKey(name), matching));
      } else if (kind == "/Properties") {
        keep_dropped_span_texts(kept, name, added.getKey(name));
      }
    }
    mine.replaceKey(kind, kept);
  }
  return mine;
}

// The data of a content stream PDFium wrote: deflated, and said so in its
// dictionary alone.
std::optional<std::string_view> deflated_data(QPDFObjectHandle stream, std::shared_ptr<Buffer>& holder) {
  if (!stream.isStream()) return std::nullopt;
  QPDFObjectHandle dict = stream.getDict();
  for (auto& [key, value] : dict.ditems()) {
    if (key != "/Length" && !(key == "/Filter" && value.isNameAndEquals("/FlateDecode"))) return std::nullopt;
  }
  if (!dict.getKey("/Filter").isName()) return std::nullopt;
  holder = stream.getRawStreamData();
  return std::string_view(reinterpret_cast<const char*>(holder->getBuffer()), holder->getSize());
}

// PDFium writes what it adds to a page in a content stream of its own: one
// stream says the same in fewer bytes (an object, a dictionary and a
// reference less per page, the short part compressed against the long one),
// and the long one's compressed data is kept as it is. The first stream takes
// the joined data (a new object would make the model count every object of
// its file). Nothing changes when the streams are not all as PDFium writes
// them.
void join_contents(QPDFObjectHandle contents) {
  if (!contents.isArray() || contents.getArrayNItems() < 2) return;
  const auto streams = contents.getArrayAsVector();
  std::shared_ptr<Buffer> first_data;
  const auto first = deflated_data(streams.front(), first_data);
  if (!first) return;
  std::string more;
  for (std::size_t i = 1; i < streams.size(); ++i) {
    std::shared_ptr<Buffer> data;
    const auto raw = deflated_data(streams[i], data);
    if (!raw || more.size() >= kMaxFormContentBytes) return;
    auto plain = base::inflate_bounded(*raw, {.max_bytes = kMaxFormContentBytes - more.size(), .whole_input = true});
    if (!plain) return;
    // Streams of a page's content join as if one: a token may not run on
    // from one into the next.
    more += '\n';
    more += *plain;
  }
  auto joined = base::deflate_after(*first, more, /*level=*/9, kMaxFormContentBytes);
  if (!joined) return;
  QPDFObjectHandle stream = streams.front();
  stream.replaceStreamData(*joined, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  contents.setArrayFromVector({stream});
}

// Drawings followed from one page.
constexpr std::size_t kMaxDrawings = 10'000;

// Whether a page's own resources hold anything a drawing with text of its
// own could be reached through (most pages hold none of them, and are not
// read twice for nothing).
bool may_draw_hidden_text(QPDFObjectHandle resources) {
  if (!resources.isDictionary()) return false;
  for (const char* kind : {"/XObject", "/Pattern", "/ExtGState"}) {
    QPDFObjectHandle listed = resources.getKey(kind);
    if (listed.isDictionary() && !listed.getKeys().empty()) return true;
  }
  QPDFObjectHandle fonts = resources.getKey("/Font");
  if (!fonts.isDictionary()) return false;
  for (auto& [name, font] : fonts.ditems()) {
    if (font.isDictionary() && font.getKey("/Subtype").isNameAndEquals("/Type3")) return true;
  }
  return false;
}

// What a page draws: its content's use of its resources, and the drawings
// it reaches through them.
struct PageUse {
  QPDFObjectHandle resources;
  ContentUse use;
  std::vector<ReachedDrawing> reached;
};

// Nothing used when the page's content cannot be read. `content`, when
// given, is the page's content.
PageUse page_use(PdfObjects& doc, ipc::ObjectRef ref, const std::optional<std::string>& content = std::nullopt) {
  QPDFObjectHandle page = object_at(doc, ref);
  auto resources = inherited_page_attr(doc, ref, "Resources");
  if (!page.isDictionary() || !resources || !resources->isDictionary()) return {};
  PageUse out{*resources, {}, {}};
  try {
    out.use = content_use(content ? *content : page_content_data(page, SIZE_MAX).value_or(std::string()));
    if (may_draw_hidden_text(*resources)) out.reached = drawings_reached(*resources, out.use, kMaxDrawings);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

// The objects of `qpdf` that the page draws, itself or through its drawings.
std::set<QPDFObjGen> drawn_objects(const PageUse& page, QPDF& qpdf) {
  std::set<QPDFObjGen> drawn;
  const auto add = [&](QPDFObjectHandle resources, const ContentUse& use) {
    if (!resources.isDictionary()) return;
    for (std::size_t kind = 0; kind < kNamedResourceKinds.size(); ++kind) {
      QPDFObjectHandle listed = resources.getKey(kNamedResourceKinds[kind]);
      if (!listed.isDictionary()) continue;
      for (const std::string& name : use.names[kind]) {
        QPDFObjectHandle value = listed.getKey(name);
        if (value.isIndirect() && value.getOwningQPDF() == &qpdf) drawn.insert(value.getObjGen());
      }
    }
  };
  add(page.resources, page.use);
  for (const auto& reached : page.reached) add(reached.resources, reached.use);
  return drawn;
}

// A tiling pattern, a Type 3 font, a graphics state's soft mask: what no
// reading of the page's text sees (a form's text is read with the page's,
// where it lies).
bool shows_text_unread(Drawing drawing) {
  QPDFObjectHandle owner = drawing.owner;
  return !owner.isStream() || owner.getDict().hasKey("/PatternType");
}

}  // namespace

Status take_burnt_pages(PdfObjects& doc, const PageMap& pages, const std::vector<RedactZone>& zones, PdfObjects& burnt,
                        TakenAway& taken, const ZonePictures* pictures, bool copy_in, const PageContents& stored) {
  const auto numbers = zone_pages(zones);
  auto copies = document_pages(burnt);
  if (!copies) return fail(copies.error());
  if (copies->size() != numbers.size() || (!numbers.empty() && numbers.back() >= pages.size())) {
    return fail(EngineError::internal("pages biffées introuvables"));
  }
  QPDF& qpdf = doc.qpdf();
  Matching matching;
  matching.copy = copy_in;
  matching.pictures = pictures;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const ipc::ObjectRef ref = pages[numbers[i]];
    QPDFObjectHandle copy = (*copies)[i];
    const PageUse before = page_use(doc, ref, stored ? stored(numbers[i]) : std::nullopt);
    QPDFObjectHandle resources = merged_resources(doc, ref, copy.getKey("/Resources"), matching);
    QPDFObjectHandle page = object_at(doc, ref);
    if (!page.isDictionary()) return fail(ErrorCode::unsupported);
    page.replaceKey("/Resources", resources);
    // The content is always the copy's own: nothing of the old one may stay.
    QPDFObjectHandle contents = copy.getKey("/Contents");
    join_contents(contents);
    if (contents.isArray()) {
      QPDFObjectHandle list = QPDFObjectHandle::newArray();
      for (auto stream : contents.aitems()) {
        if (stream.isIndirect()) list.appendItem(brought_in(qpdf, stream, matching));
      }
      page.replaceKey("/Contents", list);
    } else if (contents.isIndirect()) {
      page.replaceKey("/Contents", brought_in(qpdf, contents, matching));
    } else {
      page.removeKey("/Contents");
    }
    const PageUse after = page_use(doc, ref);
    const std::set<QPDFObjGen> still = drawn_objects(after, qpdf);
    for (const QPDFObjGen& og : drawn_objects(before, qpdf)) {
      if (still.contains(og)) continue;
      taken.undrawn.push_back({static_cast<std::uint32_t>(og.getObj()), static_cast<std::uint16_t>(og.getGen())});
    }
    // The burnt copy's own drawings (not copied in) may be numbered like the
    // document's: only the document's are still reached as they were.
    std::set<QPDFObjGen> reached_still;
    for (const auto& reached : after.reached) {
      QPDFObjectHandle owner = reached.drawing.owner;
      if (owner.isIndirect() && owner.getOwningQPDF() == &qpdf) reached_still.insert(owner.getObjGen());
    }
    for (const auto& reached : before.reached) {
      QPDFObjectHandle owner = reached.drawing.owner;
      if (!shows_text_unread(reached.drawing) || (owner.isIndirect() && reached_still.contains(owner.getObjGen()))) {
        continue;
      }
      for (auto& text : shown_texts(reached.resources, reached.use)) taken.covered.push_back(std::move(text));
    }
  }
  return {};
}

}  // namespace kavro::pdf
