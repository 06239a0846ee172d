/*
 * Turns a content stream into the names and shown text its operators use, then follows those names
 * through resource dictionaries. A scanner hands objects one at a time to a collector, which holds
 * operands until an operator consumes them. The resulting use drives two walks: one lists the
 * drawings reached, each read in its own lookup scope, and the other folds the names of drawings
 * without resources back into their caller's use. What comes out can trim a resource dictionary to
 * the names in use, or be decoded font by font into text.
 */
#include "pdf/content_use.h"

#include <cstdint>
#include <map>
#include <new>
#include <optional>
#include <qpdf/Pl_String.hh>
#include <utility>

#include "pdf/content_scan.h"
#include "pdf/font_text.h"

namespace kavro::pdf {
namespace {

// A page may draw with objects of two documents (the burnt pages a copying
// save takes from their own file), numbered alike: a stream is known by its
// document too, or one would hide the other's uses.
using StreamKey = std::pair<const QPDF*, QPDFObjGen>;
// Direct objects all carry the number 0 0, so callers test isIndirect() before they trust this key
// to tell two streams apart.
StreamKey key_of(QPDFObjectHandle stream) { return {stream.getOwningQPDF(), stream.getObjGen()}; }

// What the operators of a content use of their operands, object by object.
class UseCollector {
 public:
  ContentUse use;

  // Operands are moved out of the caller's object and wait here; each operator, known or not,
  // clears them at the end, so none leaks into the next one.
  void add(ContentObject& object) {
    if (object.kind != ContentObject::Kind::op) {
      operands_.push_back(std::move(object));
      return;
    }
    const std::string_view op = object.text;
    if (op == "Do" || op == "gs" || op == "cs" || op == "CS" || op == "sh") {
      const std::size_t kind = op == "Do" ? kXObject : op == "gs" ? kExtGState : op == "sh" ? kShading : kColorSpace;
      // The name is the first operand: "/Fm1 Do" puts "/Fm1" into names[kXObject]. An operand of
      // another kind adds nothing.
      name_at(0, kind);
    } else if (op == "Tf") {
      name_at(0, kFont);
      // Text gathered so far belongs to the old font, so it is flushed before font_ changes. "/F1
      // 9 Tf (ab) Tj /F2 9 Tf (c) Tj ET" gives {/F1, ab} and {/F2, c}; setting the same font again
      // does not split the text.
      if (is_name(0) && operands_.front().text != font_) {
        flush();
        font_ = operands_.front().text;
      }
    } else if (op == "q") {
      fonts_.push_back(font_);
    } else if (op == "Q" && !fonts_.empty()) {
      // What the inner font showed is its own.
      if (fonts_.back() != font_) flush();
      // Comes after the flush, which still needs the inner font's name. A Q without a matching q
      // leaves the font as it is.
      font_ = std::move(fonts_.back());
      fonts_.pop_back();
    } else if (op == "scn" || op == "SCN") {
      // A pattern's name follows any colour components, so it is the last operand: in "0.2 0.5 /P1
      // scn" it is index 2. With numbers alone nothing is recorded.
      if (!operands_.empty()) name_at(operands_.size() - 1, kPattern);
    } else if (op == "BDC" || op == "DP") {
      // Operand 0 is the tag and operand 1 the property list; a list written in place is no name
      // and needs no resource.
      name_at(1, kProperties);
    } else if (op == "ID") {
      // The inline image's dictionary came as operands: key, value, ...
      for (std::size_t i = 0; i + 1 < operands_.size(); i += 2) {
        // Device colour space names are recorded here as well; resources_used passes over a name
        // the dictionary does not list.
        if (is_name(i) && (operands_[i].text == "/CS" || operands_[i].text == "/ColorSpace")) {
          name_at(i + 1, kColorSpace);
        }
      }
    } else if (op == "BT" || op == "ET") {
      // Both ends flush, so a BT that follows an unclosed text object still starts a new entry.
      flush();
    } else if (op == "Tj" || op == "'" || op == "\"" || op == "TJ") {
      const auto shows = op == "TJ" ? ContentObject::Kind::array : ContentObject::Kind::string;
      // The string is the last operand even for the double quote operator, which takes two numbers
      // before it. An array arrives with its strings joined: "[(Hel) -20 (lo)] TJ" adds "Hello".
      if (!operands_.empty() && operands_.back().kind == shows) text_ += operands_.back().text;
    }
    operands_.clear();
  }

  // Text shown without its ET still counts.
  void finish() { flush(); }

 private:
  // The bounds check is part of the test, so an operator short of operands reads as having no name
  // there.
  bool is_name(std::size_t index) const {
    return index < operands_.size() && operands_[index].kind == ContentObject::Kind::name;
  }

  void name_at(std::size_t index, std::size_t kind) {
    if (is_name(index)) use.names[kind].insert(operands_[index].text);
  }

  // font_ is copied, since later text may go on in the same font. The clear is needed because a
  // moved-from string has no guaranteed content. Empty text makes no entry.
  void flush() {
    if (!text_.empty()) use.shown.push_back({font_, std::move(text_)});
    text_.clear();
  }

  std::vector<ContentObject> operands_;
  std::string text_, font_;
  std::vector<std::string> fonts_;
};

}  // namespace

// damaged() is asked only after the loop, when the scanner has met everything in the content.
// finish() must run before the use is moved out, or trailing text would be lost.
ContentUse content_use(std::string_view content) {
  ContentScanner scanner(content);
  UseCollector collector;
  for (ContentObject object; scanner.next(object);) collector.add(object);
  collector.finish();
  collector.use.damaged = scanner.damaged();
  return std::move(collector.use);
}

// pipeContentStreams accepts a single stream or an array. The description it writes into
// `described` is required by the call but not used.
std::string content_data(QPDFObjectHandle stream) {
  std::string data, described;
  Pl_String sink("content", nullptr, data);
  stream.pipeContentStreams(&sink, "content stream", described);
  return data;
}

ContentUse stream_use(QPDFObjectHandle stream) { return content_use(content_data(std::move(stream))); }

std::vector<Drawing> drawings_of(QPDFObjectHandle resource, std::size_t kind) {
  std::vector<Drawing> out;
  // Anything but a dictionary becomes null, so callers can test for missing resources with
  // isNull() alone.
  auto own = [](QPDFObjectHandle dict) {
    QPDFObjectHandle resources = dict.getKey("/Resources");
    return resources.isDictionary() ? resources : QPDFObjectHandle::newNull();
  };
  if (kind == kXObject && resource.isStream() && resource.getDict().getKey("/Subtype").isNameAndEquals("/Form")) {
    out.push_back({resource, resource, own(resource.getDict()), Reach::form});
  } else if (kind == kPattern && resource.isStream()) {
    // A shading pattern is a plain dictionary, not a stream, so it falls through and gives no
    // drawing.
    out.push_back({resource, resource, own(resource.getDict()), Reach::pattern});
  } else if (kind == kFont && resource.isDictionary() && resource.getKey("/Subtype").isNameAndEquals("/Type3")) {
    QPDFObjectHandle procs = resource.getKey("/CharProcs");
    if (procs.isDictionary()) {
      for (auto& [glyph, procedure] : procs.ditems()) {
        // The resources come from the font, not from the procedure, so all glyphs of one font
        // share them.
        if (procedure.isStream()) out.push_back({resource, procedure, own(resource), Reach::glyph});
      }
    }
  } else if (kind == kExtGState && resource.isDictionary()) {
    QPDFObjectHandle mask = resource.getKey("/SMask");
    // /SMask may also be the name /None, which leaves the form null and adds nothing.
    QPDFObjectHandle form = mask.isDictionary() ? mask.getKey("/G") : QPDFObjectHandle::newNull();
    if (form.isStream()) out.push_back({resource, form, own(form.getDict()), Reach::soft_mask});
  }
  return out;
}

QPDFObjectHandle look_up(Scope scope, std::size_t kind, const std::string& name) {
  const char* key = kNamedResourceKinds[kind];
  QPDFObjectHandle listed = scope.own.isDictionary() ? scope.own.getKey(key) : QPDFObjectHandle::newNull();
  // The fallback goes by kind, not by name. If the own /Font lists only /F1 while the page's lists
  // /F2, looking up /F2 gives null, because the page is not asked.
  if (!listed.isDictionary() && scope.page.isDictionary()) listed = scope.page.getKey(key);
  return listed.isDictionary() ? listed.getKey(name) : QPDFObjectHandle::newNull();
}

Scope scope_of(Drawing drawing, const Scope& from) {
  const bool own = drawing.resources.isDictionary();
  switch (drawing.how) {
    case Reach::pattern:
      // A pattern gets no page to fall back on; without resources of its own, look_up finds
      // nothing in this scope.
      return {drawing.resources, QPDFObjectHandle::newNull()};
    case Reach::glyph:
      // The font's resources stand for the page's to the forms its glyphs
      // draw; the glyphs themselves find nothing more there.
      return {own ? drawing.resources : from.own, own ? drawing.resources : QPDFObjectHandle::newNull()};
    case Reach::soft_mask:
      // Without its own resources a mask's form reads from the page's, not from those of the
      // content that set it.
      return {own ? drawing.resources : from.page, from.page};
    default:
      // A form without resources inherits the scope's own ones, so nested forms pass them down
      // unchanged.
      return {own ? drawing.resources : from.own, from.page};
  }
}

std::vector<ReachedDrawing> drawings_reached(QPDFObjectHandle resources, const ContentUse& use, std::size_t budget) {
  return drawings_reached(Scope{resources, resources}, use, budget);
}

std::vector<ReachedDrawing> drawings_reached(const Scope& first, const ContentUse& use, std::size_t budget) {
  std::vector<ReachedDrawing> out;
  // A stream is entered before it is read, so one that fails is not tried again, and one reached
  // by several paths keeps the scope of the first.
  std::set<StreamKey> seen;
  // Depth first; the content a drawing is reached from: the first one, or
  // one already reached (its index in `out`).
  constexpr std::size_t kFirst = SIZE_MAX;
  std::vector<std::size_t> pending{kFirst};
  while (!pending.empty() && out.size() < budget) {
    const std::size_t from = pending.back();
    pending.pop_back();
    // Where PDFium looks names up; where it finds none, where other readers
    // may: the drawing's own resources or those of what draws it.
    const Scope scope = from == kFirst ? first : out[from].scope;
    QPDFObjectHandle listed_in = from == kFirst ? first.own : out[from].resources;
    // Results are collected apart from `out`: the loop below walks a set inside out[from].use, and
    // a push_back there could reallocate and leave it dangling.
    std::vector<ReachedDrawing> found;
    for (std::size_t kind = 0; kind < kNamedResourceKinds.size(); ++kind) {
      for (const auto& name : (from == kFirst ? use : out[from].use).names[kind]) {
        QPDFObjectHandle resource = look_up(scope, kind, name);
        // Tried only when the scope finds nothing, so PDFium's answer wins where both have one.
        if (resource.isNull()) resource = look_up({listed_in, QPDFObjectHandle::newNull()}, kind, name);
        for (auto& drawing : drawings_of(resource, kind)) {
          if (drawing.stream.isIndirect() && !seen.insert(key_of(drawing.stream)).second) continue;
          QPDFObjectHandle with = drawing.resources.isNull() ? listed_in : drawing.resources;
          try {
            found.push_back({drawing, with, stream_use(drawing.stream), scope_of(drawing, scope)});
          } catch (const std::bad_alloc&) {
            throw;
          } catch (const std::exception&) {
          }
        }
      }
    }
    for (auto& reached : found) {
      if (out.size() >= budget) break;
      out.push_back(std::move(reached));
      // An index stays valid when `out` grows. The last one pushed is popped next, which makes the
      // walk depth first.
      pending.push_back(out.size() - 1);
    }
  }
  return out;
}

// Repeats until a pass reads no further stream. If the page draws /Fm1, which has no resources and
// uses /F3, pass one adds /F3, and pass two follows it and stops if that is an ordinary font. On
// false, `use` keeps what was merged so far.
bool add_borrowed_uses(QPDFObjectHandle resources, ContentUse& use, std::size_t budget) {
  std::set<std::pair<std::size_t, std::string>> followed;
  std::set<StreamKey> parsed;
  for (bool grew = true; grew;) {
    grew = false;
    std::vector<QPDFObjectHandle> streams;
    for (std::size_t kind = 0; kind < kNamedResourceKinds.size(); ++kind) {
      QPDFObjectHandle listed = resources.getKey(kNamedResourceKinds[kind]);
      if (!listed.isDictionary()) continue;
      for (const auto& name : use.names[kind]) {
        // Each kind and name is resolved once, which also ends the loop when drawings name each
        // other.
        if (!followed.insert({kind, name}).second) continue;
        for (auto& drawing : drawings_of(listed.getKey(name), kind)) {
          if (drawing.resources.isNull()) streams.push_back(drawing.stream);
        }
      }
    }
    for (auto& stream : streams) {
      if (stream.isIndirect() && !parsed.insert(key_of(stream)).second) continue;
      // Tested after the duplicate check, so repeats cost nothing. A budget of 2 reads two streams
      // and returns false at the third.
      if (budget-- == 0) return false;
      try {
        ContentUse inner = stream_use(stream);
        for (std::size_t kind = 0; kind < kNamedResourceKinds.size(); ++kind) {
          // Only names are taken over; the inner content's shown text and damage flag stay out of
          // `use`.
          use.names[kind].merge(inner.names[kind]);
        }
        grew = true;
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception&) {
      }
    }
  }
  return true;
}

// Replacing a key in the copy leaves `dict` alone, but changing a value held in both shows in
// both.
QPDFObjectHandle same_entries(QPDFObjectHandle dict) {
  QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
  for (auto& [key, value] : dict.ditems()) copy.replaceKey(key, value);
  return copy;
}

QPDFObjectHandle resources_used(QPDFObjectHandle resources, const ContentUse& use) {
  QPDFObjectHandle own = same_entries(resources);
  for (std::size_t kind = 0; kind < kNamedResourceKinds.size(); ++kind) {
    const char* key = kNamedResourceKinds[kind];
    if (!own.hasKey(key)) continue;
    QPDFObjectHandle all = own.getKey(key);
    // A new dictionary is filled instead of erasing from `all`, which `own` shares with the
    // caller's resources.
    QPDFObjectHandle kept = QPDFObjectHandle::newDictionary();
    // Looked up name by name: a list shared by every page may be long.
    if (all.isDictionary()) {
      for (const std::string& name : use.names[kind]) {
        if (all.hasKey(name)) kept.replaceKey(name, all.getKey(name));
      }
    }
    // A kind that is listed but unused, or is no dictionary, ends up empty rather than removed.
    // Keys outside the named kinds pass through untouched.
    own.replaceKey(key, kept);
  }
  return own;
}

// Gives one result per entry of use.shown, in the same order. Each font is built once per name; a
// name without a font is read through a FontText made from null.
std::vector<FontText::Read> read_shown_texts(QPDFObjectHandle resources, const ContentUse& use) {
  std::vector<FontText::Read> out;
  QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
  std::map<std::string, FontText> read_by;
  for (const auto& shown : use.shown) {
    auto font = read_by.find(shown.font);
    if (font == read_by.end()) {
      font = read_by
                 .emplace(shown.font,
                          FontText(fonts.isDictionary() ? fonts.getKey(shown.font) : QPDFObjectHandle::newNull()))
                 .first;
    }
    out.push_back(font->second.read(shown.bytes));
  }
  return out;
}

// Drops the mark of whether each text could be read whole; use read_shown_texts where that
// matters.
std::vector<std::string> shown_texts(QPDFObjectHandle resources, const ContentUse& use) {
  std::vector<std::string> out;
  for (auto& read : read_shown_texts(resources, use)) out.push_back(std::move(read.text));
  return out;
}

}  // namespace kavro::pdf
