/*
 * Counts how often each content paints with its named resources, and builds from a page the graph
 * of contents it draws. Counting follows a small paint state, because patterns and graphics states
 * cost at each painting operator, not where they are set. The walk starts with the page at index
 * 0, adds its annotations' appearances, then resolves each content's counted names in its scope
 * and appends what is new to the list it is looping over. Edges carry the counts. Passing a bound
 * gives up the whole walk rather than returning part of it.
 */
#include "pdf/content_walk.h"

#include <algorithm>
#include <new>
#include <qpdf/QPDFObjectHandle.hh>
#include <tuple>
#include <utility>

#include "pdf/content_scan.h"
#include "pdf/limits.h"
#include "pdf/objects.h"

namespace kavro::pdf {
namespace {

// Graphics states with a soft mask set at once, followed for what they paint:
// past this the oldest is let go.
constexpr std::size_t kMaxMasksFollowed = 32;

// What a content paints with while it reads: its patterns, its graphics
// states (any may set a soft mask) and its font; saved by q, restored by Q.
struct PaintState {
  // An empty fill or stroke means no pattern is set. `states` holds each name once, oldest first.
  std::string fill, stroke, font;
  std::vector<std::string> states;
};

// Saved states past this are not kept: PDFium keeps no deeper either.
constexpr std::size_t kMaxSavedStates = 4096;

// Tallies uses rather than names: "/Pattern cs /P1 scn" counts nothing by itself, and each "f"
// after it adds one to /P1.
class DrawCounter {
 public:
  ContentDraws out;

  void add(ContentObject& object) {
    if (object.kind != ContentObject::Kind::op) {
      if (operands_.size() < kMaxOperandsKept) operands_.push_back(std::move(object));
      return;
    }
    // Counts every operator, including those no branch below handles.
    ++out.operators;
    const std::string_view op = object.text;
    // Points into operands_, so it is valid only until the clear at the end.
    const std::string* name =
        !operands_.empty() && operands_.back().kind == ContentObject::Kind::name ? &operands_.back().text : nullptr;
    if (op == "q") {
      if (saved_.size() < kMaxSavedStates) saved_.push_back(state_);
    } else if (op == "Q") {
      if (!saved_.empty()) {
        // Brings back patterns, font and graphics states together, so a mask set inside q ... Q
        // stops counting after the Q.
        state_ = std::move(saved_.back());
        saved_.pop_back();
      }
    } else if (op == "Do") {
      if (name != nullptr) ++out.times[kXObject][*name];
      // The drawing counts as one object under the current graphics states, but takes no fill or
      // stroke pattern itself.
      painted(false, false);
    } else if (op == "scn" || op == "SCN") {
      (op == "scn" ? state_.fill : state_.stroke) = name != nullptr ? *name : std::string();
    } else if (op == "cs" || op == "sc" || op == "g" || op == "rg" || op == "k") {
      // Setting a plain colour or a colour space ends the pattern, so later fills no longer count
      // it.
      state_.fill.clear();
    } else if (op == "CS" || op == "SC" || op == "G" || op == "RG" || op == "K") {
      state_.stroke.clear();
    } else if (op == "gs") {
      if (name != nullptr && std::ranges::find(state_.states, *name) == state_.states.end()) {
        // With 32 names held, the 33rd pushes out the first, so one painting operator adds to at
        // most 32 states.
        if (state_.states.size() == kMaxMasksFollowed) state_.states.erase(state_.states.begin());
        state_.states.push_back(*name);
      }
    } else if (op == "Tf") {
      // The font's name comes first and its size last, so `name`, which looks at the last operand,
      // does not serve here.
      if (!operands_.empty() && operands_.front().kind == ContentObject::Kind::name) {
        state_.font = operands_.front().text;
      }
    } else if (op == "f" || op == "F" || op == "f*") {
      painted(true, false);
    } else if (op == "S" || op == "s") {
      painted(false, true);
    } else if (op == "B" || op == "B*" || op == "b" || op == "b*") {
      painted(true, true);
    } else if (op == "Tj" || op == "'" || op == "\"" || op == "TJ") {
      std::uint64_t shown = 0;
      if (!operands_.empty()) shown = operands_.back().text.size();
      // Bytes are counted because a Type 3 font runs a glyph procedure for each. "(abc) Tj" adds
      // 3; an empty string still adds 1, so the font counts as used.
      if (!state_.font.empty()) out.times[kFont][state_.font] += std::max<std::uint64_t>(shown, 1);
      // The text rendering mode is not tracked, so text counts for both the fill and the stroke
      // pattern.
      painted(true, true);
    } else if (op == "sh" || op == "ID") {
      painted(false, false);
    }
    operands_.clear();
  }

 private:
  // Operands an operator takes at most; more are not kept.
  static constexpr std::size_t kMaxOperandsKept = 64;

  // The one place where patterns and states are charged. With /P1 as both fill and stroke, a "B"
  // adds 2 to it. All states are counted by name here; whether one has a soft mask is settled when
  // drawings_of looks at it.
  void painted(bool fills, bool strokes) {
    ++out.objects;
    if (fills && !state_.fill.empty()) ++out.times[kPattern][state_.fill];
    if (strokes && !state_.stroke.empty()) ++out.times[kPattern][state_.stroke];
    for (const std::string& states : state_.states) ++out.times[kExtGState][states];
  }

  std::vector<ContentObject> operands_;
  PaintState state_;
  std::vector<PaintState> saved_;
};

// A content's data as PDFium draws it: as far as its filters decode it, an
// empty one where the model cannot read it at all; nothing past `cap` bytes.
template <class Read>
std::optional<std::string> data_of(const Read& read) {
  // There are three outcomes: the data, nothing when the reader reports the cap passed, and an
  // empty string when it throws. Callers stop on nothing but go on with an empty content.
  try {
    auto data = read();
    if (!data) return std::nullopt;
    return std::move(data->data);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return std::string();
  }
}

}  // namespace

// Returns the page or ancestor that has the key, not the resources. The count starts at 1 for the
// page itself and bounds the climb, so a /Parent loop ends too.
std::optional<QPDFObjectHandle> resources_holder(QPDFObjectHandle page) {
  for (int examined = 1; page.isDictionary(); ++examined) {
    if (page.hasKey("/Resources")) return page;
    if (examined >= kMaxParentChain) break;
    page = page.getKey("/Parent");
  }
  return std::nullopt;
}

QPDFObjectHandle page_resources(QPDFObjectHandle page) {
  if (auto holder = resources_holder(page)) {
    QPDFObjectHandle resources = holder->getKey("/Resources");
    // The nearest holder decides: if its entry is no dictionary the result is null, and no higher
    // ancestor is tried.
    if (resources.isDictionary()) return resources;
  }
  return QPDFObjectHandle::newNull();
}

std::vector<QPDFObjectHandle> drawn_appearances(QPDFObjectHandle page) {
  std::vector<QPDFObjectHandle> out;
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (!annots.isArray()) return out;
  for (auto& annot : annots.aitems()) {
    if (!annot.isDictionary()) continue;
    QPDFObjectHandle looks = annot.getKey("/AP");
    QPDFObjectHandle normal = looks.isDictionary() ? looks.getKey("/N") : QPDFObjectHandle::newNull();
    if (normal.isDictionary() && !normal.isStream()) {
      QPDFObjectHandle state = annot.getKey("/AS");
      // A dictionary of states is resolved by the annotation's /AS, or /Off without one. A state
      // that is not listed gives null and is left out below.
      normal = normal.getKey(state.isName() ? state.getName() : "/Off");
    }
    // An appearance shared by several annotations is listed once for each, which walk_page turns
    // into a count.
    if (normal.isStream()) out.push_back(normal);
  }
  return out;
}

ContentDraws content_draws(std::string_view content) {
  ContentScanner scanner(content);
  DrawCounter counter;
  for (ContentObject object; scanner.next(object);) counter.add(object);
  return std::move(counter.out);
}

std::shared_ptr<const ContentDraws> ContentReadings::of(QPDFObjectHandle stream, std::size_t cap, std::size_t& read) {
  const auto key = std::pair{stream.getOwningQPDF(), stream.getObjGen()};
  // A known content is returned without adding to `read`: only bytes decoded in this call count
  // towards the caller's bound.
  if (const auto known = known_.find(key); known != known_.end()) return known->second;
  const auto data = data_of([&] { return decoded_stream_prefix_within(stream, cap); });
  if (!data) return nullptr;
  read += data->size();
  auto draws = std::make_shared<const ContentDraws>(content_draws(*data));
  // Direct objects share the number 0 0, so caching one would hand its counts to another.
  if (!stream.isIndirect()) return draws;
  // Kept within reason: a document of many distinct drawings reads again.
  if (known_.size() >= kMaxWalkedContents) known_.clear();
  return known_.emplace(key, std::move(draws)).first->second;
}

std::optional<std::vector<WalkedContent>> walk_page(QPDFObjectHandle page, ContentReadings& readings,
                                                    const WalkBounds& bounds) {
  std::vector<WalkedContent> walked;
  std::vector<Scope> scopes;
  std::size_t read = 0;
  // A content is a stream read in a scope; a Type 3 font, its glyphs.
  using Key = std::tuple<const void*, const void*, const void*>;
  // Maps each key to an index in `walked`. The scope belongs to the key because the same stream
  // may find different resources under the same names when drawn from elsewhere.
  std::map<Key, std::size_t> known;
  // Every null is an object of its own: all count as none.
  const auto identity = [](QPDFObjectHandle object) -> const void* {
    return object.isNull() ? nullptr : object.getObjectPtr();
  };
  const auto key_of = [&](QPDFObjectHandle object, const Scope& scope) {
    return Key{identity(object), identity(scope.own), identity(scope.page)};
  };
  // The index of a content, added when new; nothing past the bounds.
  const auto content = [&](QPDFObjectHandle stream, const Scope& scope, Reach how) -> std::optional<std::size_t> {
    // The index is entered before the content exists, and holds because nothing else is appended
    // until the push_back below. A content that draws itself in the same scope finds its own
    // entry, giving an edge back instead of endless growth.
    const auto [at, fresh] = known.try_emplace(key_of(stream, scope), walked.size());
    if (!fresh) return at->second;
    if (walked.size() >= bounds.contents) return std::nullopt;
    WalkedContent added;
    added.how = how;
    added.object = stream.getObjectID();
    // The cap is what is left of the byte bound: with 100 allowed and 30 read, it is 70. The min
    // keeps the unsigned subtraction from wrapping.
    added.draws = readings.of(stream, bounds.bytes - std::min(read, bounds.bytes), read);
    if (!added.draws || read > bounds.bytes) return std::nullopt;
    walked.push_back(std::move(added));
    // `scopes` runs parallel to `walked`; every push to one needs a push to the other.
    scopes.push_back(scope);
    return at->second;
  };

  QPDFObjectHandle resources = page_resources(page);
  // At page level both halves are the same, so the fallback changes nothing there.
  const Scope page_scope{resources, resources};
  {
    const auto data = data_of([&] { return page_content_prefix_within(page, bounds.bytes); });
    if (!data) return std::nullopt;
    read += data->size();
    WalkedContent root;
    root.draws = std::make_shared<const ContentDraws>(content_draws(*data));
    // The page must go in first: the appearance edges below are attached to walked[0].
    walked.push_back(std::move(root));
    scopes.push_back(page_scope);
  }
  std::map<std::size_t, std::uint64_t> appearances;
  for (QPDFObjectHandle& look : drawn_appearances(page)) {
    QPDFObjectHandle own = look.getDict().getKey("/Resources");
    const auto at = content(look, {own.isDictionary() ? own : resources, resources}, Reach::appearance);
    if (!at) return std::nullopt;
    // Repeats are summed first, so an appearance used by three annotations becomes one edge with
    // times 3.
    ++appearances[*at];
  }
  for (const auto& [at, times] : appearances) walked[0].edges.push_back({at, Reach::appearance, times});

  // `walked` grows while this runs, so the loop goes by index and ends once no content adds a new
  // one.
  for (std::size_t next = 0; next < walked.size(); ++next) {
    if (!walked[next].draws) continue;  // a font: its glyphs are its edges
    // The shared_ptr is copied, as is the scope below, because content() may reallocate both
    // vectors while these are in use.
    const auto draws = walked[next].draws;
    const Scope scope = scopes[next];
    for (std::size_t kind = 0; kind < kNamedResourceKinds.size(); ++kind) {
      for (const auto& [name, times] : draws->times[kind]) {
        QPDFObjectHandle resource = look_up(scope, kind, name);
        const std::vector<Drawing> drawings = drawings_of(resource, kind);
        if (drawings.empty()) continue;
        if (kind != kFont) {
          // Every kind but fonts yields at most one drawing, so the first is the only one.
          const Drawing& drawing = drawings.front();
          const auto at = content(drawing.stream, scope_of(drawing, scope), drawing.how);
          if (!at) return std::nullopt;
          walked[next].edges.push_back({*at, drawing.how, times});
          continue;
        }
        // A Type 3 font draws one of its glyphs for each byte it shows.
        const auto [font_at, fresh] = known.try_emplace(key_of(resource, scope), walked.size());
        if (fresh) {
          if (walked.size() >= bounds.contents) return std::nullopt;
          // Its `draws` stays null, which is how the outer loop knows to skip it.
          WalkedContent font;
          font.how = Reach::glyph;
          for (const Drawing& glyph : drawings) {
            const auto at = content(glyph.stream, scope_of(glyph, scope), Reach::glyph);
            if (!at) return std::nullopt;
            // Each glyph's edge has times 1, meaning one possible choice per byte shown; the
            // number of bytes is on the edge leading to the font.
            font.edges.push_back({*at, Reach::glyph, 1});
          }
          walked.push_back(std::move(font));
          scopes.push_back(scope);
          font_at->second = walked.size() - 1;
        }
        walked[next].edges.push_back({font_at->second, Reach::glyph, times});
      }
    }
  }
  return walked;
}

}  // namespace kavro::pdf
