#include "pdf/save/container_cut.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "pdf/affine.h"
#include "pdf/content_scan.h"
#include "pdf/content_use.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/qpdf_errors.h"
#include "pdf/save/container_picture.h"

namespace kavro::pdf {
namespace {

constexpr const char* kUncut =
    "un motif, un masque ou un glyphe sous une zone ne peut être coupé : rien n'a été enregistré";

// Bytes of forms one page's walk reads at most: past it, what they draw
// cannot be told.
constexpr std::size_t kMaxWalkedBytes = 4 * kMaxKeptContentBytes;

// Tiles of a pattern over the page counted this far: more than one is a
// repeated tile.
constexpr double kMaxTiles = 2;

std::optional<Affine> matrix_of(QPDFObjectHandle matrix) {
  if (matrix.isNull()) return Affine{};
  if (!matrix.isArray() || matrix.getArrayNItems() != 6) return std::nullopt;
  std::array<double, 6> m{};
  for (int i = 0; i < 6; ++i) {
    QPDFObjectHandle item = matrix.getArrayItem(i);
    if (!item.isNumber()) return std::nullopt;
    m[static_cast<std::size_t>(i)] = item.getNumericValue();
  }
  return Affine{m[0], m[1], m[2], m[3], m[4], m[5]};
}

std::optional<Affine> inverse(const Affine& m) {
  const double det = m.a * m.d - m.b * m.c;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
  return Affine{
      m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.f - m.d * m.e) / det, (m.b * m.e - m.a * m.f) / det};
}

// The four numbers of a box; nothing when they are not.
std::optional<std::array<double, 4>> box_of(QPDFObjectHandle box) {
  if (!box.isArray() || box.getArrayNItems() != 4) return std::nullopt;
  std::array<double, 4> b{};
  for (int i = 0; i < 4; ++i) {
    if (!box.getArrayItem(i).isNumber()) return std::nullopt;
    b[static_cast<std::size_t>(i)] = box.getArrayItem(i).getNumericValue();
  }
  return std::array<double, 4>{std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]), std::max(b[1], b[3])};
}

bool meets(const std::optional<std::array<double, 4>>& box, const Affine& m, const std::vector<ZoneBox>& zones) {
  return !box || box_meets_zones(*box, m, zones);
}

// The resources a content draws with, copied the first time a name in them
// changes: what else holds them stays as it was.
class OwnResources {
 public:
  // `original`: the content's own (null for none); `page`: where a kind it
  // has no dictionary of is looked up; `copy`: set when `original` is a copy
  // the content alone holds already.
  OwnResources(QPDFObjectHandle original, QPDFObjectHandle page, QPDFObjectHandle copy = QPDFObjectHandle::newNull())
      : original_(original), page_(page), copy_(copy) {}

  // The dictionary of `kind` (a key such as "/Pattern") in the copy, ready
  // to take a name.
  QPDFObjectHandle kind(const std::string& key) {
    if (copy_.isNull()) {
      copy_ = original_.isDictionary() ? original_.shallowCopy() : QPDFObjectHandle::newDictionary();
    }
    if (copied_.insert(key).second) {
      QPDFObjectHandle listed = copy_.getKey(key);
      // A kind it held no dictionary of was found in the page's.
      if (!listed.isDictionary() && page_.isDictionary()) listed = page_.getKey(key);
      copy_.replaceKey(key, listed.isDictionary() ? listed.shallowCopy() : QPDFObjectHandle::newDictionary());
    }
    return copy_.getKey(key);
  }

  // A name `kind` does not hold yet.
  std::string free_name(const std::string& key, const char* prefix) {
    QPDFObjectHandle listed = kind(key);
    for (;; ++serial_) {
      std::string name = prefix + std::to_string(serial_);
      if (!listed.hasKey(name)) return name;
    }
  }

  bool changed() { return !copy_.isNull(); }
  QPDFObjectHandle copy() { return copy_; }

 private:
  QPDFObjectHandle original_, page_, copy_;
  std::set<std::string> copied_;
  std::size_t serial_ = 0;
};

struct Edit {
  std::size_t begin = 0, end = 0;
  std::string text;
};

std::string applied(std::string_view content, std::vector<Edit> edits) {
  std::sort(edits.begin(), edits.end(), [](const Edit& x, const Edit& y) { return x.begin < y.begin; });
  std::string out;
  out.reserve(content.size() + 16 * edits.size());
  std::size_t at = 0;
  for (const Edit& edit : edits) {
    out.append(content.substr(at, edit.begin - at));
    out += edit.text;
    at = edit.end;
  }
  out.append(content.substr(at));
  return out;
}

QPDFObjectHandle stream_copy(QPDF& qpdf, QPDFObjectHandle original, const std::string& content,
                             QPDFObjectHandle resources) {
  QPDFObjectHandle copy = content_copy(qpdf, original, content);
  if (resources.isDictionary()) copy.getDict().replaceKey("/Resources", resources);
  return copy;
}

// A Type 3 font with only the glyph procedures of `codes`, the other codes
// left out of its encoding; null when it keeps them all or its procedures
// cannot be told by code.
QPDFObjectHandle trimmed_font(QPDFObjectHandle font, const std::set<unsigned>& codes) {
  QPDFObjectHandle procs = font.getKey("/CharProcs");
  QPDFObjectHandle encoding = font.getKey("/Encoding");
  QPDFObjectHandle differences = encoding.isDictionary() ? encoding.getKey("/Differences") : encoding;
  if (!procs.isDictionary() || !encoding.isDictionary() || !differences.isArray()) return QPDFObjectHandle::newNull();
  std::map<unsigned, std::string> names;
  long long code = -1;
  for (auto item : differences.aitems()) {
    if (item.isInteger()) {
      code = item.getIntValue();
    } else if (item.isName() && code >= 0 && code < 256) {
      names[static_cast<unsigned>(code++)] = item.getName();
    }
  }
  std::set<std::string> kept;
  for (const unsigned shown : codes) {
    const auto named = names.find(shown);
    // A code the base encoding names: its procedure cannot be told here.
    if (named == names.end()) return QPDFObjectHandle::newNull();
    kept.insert(named->second);
  }
  const auto held = procs.getKeys();
  if (std::all_of(held.begin(), held.end(), [&](const std::string& key) { return kept.contains(key); })) {
    return QPDFObjectHandle::newNull();
  }
  QPDFObjectHandle own_procs = QPDFObjectHandle::newDictionary();
  for (const std::string& name : kept) {
    if (procs.hasKey(name)) own_procs.replaceKey(name, procs.getKey(name));
  }
  QPDFObjectHandle own_differences = QPDFObjectHandle::newArray();
  long long next = -1;
  for (const auto& [shown, name] : names) {
    if (!codes.contains(shown)) continue;
    if (static_cast<long long>(shown) != next) own_differences.appendItem(QPDFObjectHandle::newInteger(shown));
    own_differences.appendItem(QPDFObjectHandle::newName(name));
    next = static_cast<long long>(shown) + 1;
  }
  QPDFObjectHandle own_encoding = encoding.shallowCopy();
  own_encoding.replaceKey("/Differences", own_differences);
  QPDFObjectHandle copy = font.shallowCopy();
  copy.replaceKey("/CharProcs", own_procs);
  copy.replaceKey("/Encoding", own_encoding);
  return copy;
}

struct Walked {
  std::string content;
  QPDFObjectHandle resources;
  bool changed = false;
};

class Cutter {
 public:
  Cutter(QPDF& qpdf, const std::array<float, 4>& page_box, const std::vector<ZoneBox>& zones,
         const std::string& scratch)
      : qpdf_(qpdf), page_box_(page_box), zones_(zones), scratch_(scratch) {}

  // What `content` becomes, drawn in `scope` through `base` (its space to
  // the page's); nothing where a drawing a zone meets cannot be cut.
  // `lent`, when set, takes the codes its text shows in each font instead
  // (it reads with the resources of what draws it).
  std::optional<Walked> walk(std::string_view content, const Scope& scope, OwnResources own, const Affine& base,
                             int depth, std::map<std::string, std::set<unsigned>>* lent = nullptr);

 private:
  std::optional<QPDFObjectHandle> cut_pattern(QPDFObjectHandle pattern, const Affine& base);
  std::optional<QPDFObjectHandle> cut_mask(QPDFObjectHandle state, const Scope& scope, const Affine& ctm);

  QPDF& qpdf_;
  std::array<float, 4> page_box_;
  const std::vector<ZoneBox>& zones_;
  const std::string& scratch_;
  std::size_t spent_ = 0;  // bytes of forms read
};

// The cell of a tiling pattern drawn once over the page, cut; null when the
// pattern is no such pattern or its cell shows nothing under a zone.
std::optional<QPDFObjectHandle> Cutter::cut_pattern(QPDFObjectHandle pattern, const Affine& base) {
  if (!pattern.isStream()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle dict = pattern.getDict();
  QPDFObjectHandle bbox = dict.getKey("/BBox");
  QPDFObjectHandle xstep = dict.getKey("/XStep"), ystep = dict.getKey("/YStep");
  const auto matrix = matrix_of(dict.getKey("/Matrix"));
  if (!dict.getKey("/PatternType").isInteger() || dict.getKey("/PatternType").getIntValue() != 1) {
    return QPDFObjectHandle::newNull();
  }
  if (!matrix || !xstep.isNumber() || !ystep.isNumber()) {
    return std::nullopt;
  }
  const auto cell = box_of(bbox);
  if (!cell) return std::nullopt;
  const auto [x0, y0, x1, y1] = *cell;
  const double xs = std::fabs(xstep.getNumericValue()), ys = std::fabs(ystep.getNumericValue());
  const Affine space = then(*matrix, base);
  const auto back = inverse(space);
  if (!back || !(xs > 0) || !(ys > 0)) return std::nullopt;
  // The page in the pattern's space, and the tiles that meet it.
  double px0 = HUGE_VAL, py0 = HUGE_VAL, px1 = -HUGE_VAL, py1 = -HUGE_VAL;
  for (const double x : {page_box_[0], page_box_[2]}) {
    for (const double y : {page_box_[1], page_box_[3]}) {
      const auto [u, v] = back->apply(x, y);
      px0 = std::min(px0, u), px1 = std::max(px1, u), py0 = std::min(py0, v), py1 = std::max(py1, v);
    }
  }
  // A tile only grazing the page's edge does not count.
  const double gx = 1e-6 * std::max(1.0, xs), gy = 1e-6 * std::max(1.0, ys);
  const double first_i = std::floor((px0 + gx - x1) / xs) + 1, last_i = std::ceil((px1 - gx - x0) / xs) - 1;
  const double first_j = std::floor((py0 + gy - y1) / ys) + 1, last_j = std::ceil((py1 - gy - y0) / ys) - 1;
  const double tiles = (last_i - first_i + 1) * (last_j - first_j + 1);
  if (!std::isfinite(tiles) || tiles <= 0 || tiles >= kMaxTiles) return QPDFObjectHandle::newNull();
  const Affine placed = then(Affine{1, 0, 0, 1, first_i * xs, first_j * ys}, space);
  if (!meets(cell, placed, zones_)) return QPDFObjectHandle::newNull();
  const auto drawings = drawings_of(pattern, kPattern);
  if (drawings.empty()) return QPDFObjectHandle::newNull();
  const Scope within = scope_of(drawings.front(), {});
  auto cut = cut_drawing(qpdf_, pattern, within, placed, zones_);
  // A coloured cell that cannot be cut goes as a picture of itself; an
  // uncoloured one takes its colour where it is used, which no picture
  // keeps.
  QPDFObjectHandle paint = dict.getKey("/PaintType");
  if (!cut && paint.isInteger() && paint.getIntValue() == 1) {
    return pictured_drawing(qpdf_, pattern, within.own, placed, page_box_, zones_, std::nullopt, scratch_);
  }
  return cut;
}

// A luminosity mask's group is drawn over its backdrop colour, black unless
// it says otherwise.
std::string backdrop_of(QPDFObjectHandle mask) {
  QPDFObjectHandle colour = mask.getKey("/BC");
  if (!colour.isArray()) return "0 g";
  std::string levels;
  for (auto item : colour.aitems()) {
    if (!item.isNumber()) return "0 g";
    levels += std::to_string(std::clamp(item.getNumericValue(), 0.0, 1.0)) + " ";
  }
  switch (colour.getArrayNItems()) {
    case 1:
      return levels + "g";
    case 3:
      return levels + "rg";
    case 4:
      return levels + "k";
    default:
      return "0 g";
  }
}

// A graphics state whose soft mask's group a zone meets where it is set, as
// a copy with the group cut; null for any other.
std::optional<QPDFObjectHandle> Cutter::cut_mask(QPDFObjectHandle state, const Scope& scope, const Affine& ctm) {
  if (!state.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle mask = state.getKey("/SMask");
  if (!mask.isDictionary() || !mask.getKey("/G").isStream()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle group = mask.getKey("/G").getDict();
  const auto own = matrix_of(group.getKey("/Matrix"));
  if (!meets(box_of(group.getKey("/BBox")), then(own.value_or(Affine{}), ctm), zones_)) {
    return QPDFObjectHandle::newNull();
  }
  const auto drawings = drawings_of(state, kExtGState);
  if (drawings.empty()) return QPDFObjectHandle::newNull();
  const Scope within = scope_of(drawings.front(), scope);
  auto cut = cut_drawing(qpdf_, mask.getKey("/G"), within, ctm, zones_);
  // One that cannot be cut goes as a picture of itself: over its backdrop
  // for a luminosity mask, with its coverage for an alpha mask.
  if (!cut) {
    std::optional<std::string> backdrop;
    if (!mask.getKey("/S").isNameAndEquals("/Alpha")) backdrop = backdrop_of(mask);
    cut = pictured_drawing(qpdf_, mask.getKey("/G"), within.own, then(own.value_or(Affine{}), ctm), page_box_, zones_,
                           backdrop, scratch_);
  }
  if (!cut || cut->isNull()) return cut;
  QPDFObjectHandle own_mask = mask.shallowCopy();
  own_mask.replaceKey("/G", *cut);
  QPDFObjectHandle copy = state.shallowCopy();
  copy.replaceKey("/SMask", own_mask);
  return copy;
}

std::optional<Walked> Cutter::walk(std::string_view content, const Scope& scope, OwnResources own, const Affine& base,
                                   int depth, std::map<std::string, std::set<unsigned>>* lent) {
  std::vector<Edit> edits;
  Affine ctm = base;
  std::vector<Affine> saved;
  std::string font;
  // The codes shown in each font, by name.
  std::map<std::string, std::set<unsigned>> shown;
  // What the page's writer keeps of a name it already lists is its own:
  // each copy takes a name of its own. By the name it was used under.
  std::map<std::string, std::string> patterns;
  std::map<std::string, std::vector<std::pair<std::size_t, std::size_t>>> fonts_set;
  // Copies made for a use, by what they were made for.
  std::map<std::tuple<std::string, double, double, double, double, double, double>, std::string> masks, forms;
  const auto key = [](const std::string& name, const Affine& m) {
    return std::tuple{name, m.a, m.b, m.c, m.d, m.e, m.f};
  };
  // Names the cut of a resource used under `used`: the same name when nothing
  // was cut, else a copy of its own. False when it cannot be cut.
  const auto take_cut = [&own](std::string& name, const std::string& used, std::optional<QPDFObjectHandle> cut,
                               const char* kind, const char* prefix) {
    if (!cut) return false;
    name = used;
    if (!cut->isNull()) {
      name = own.free_name(kind, prefix);
      own.kind(kind).replaceKey(name, *cut);
    }
    return true;
  };
  std::vector<ContentObject> operands;
  ContentScanner scanner(content);
  for (ContentObject object; scanner.next(object);) {
    if (object.kind != ContentObject::Kind::op) {
      operands.push_back(std::move(object));
      continue;
    }
    const std::string& op = object.text;
    const ContentObject* last = operands.empty() ? nullptr : &operands.back();
    const bool named = last != nullptr && last->kind == ContentObject::Kind::name;
    if (op == "q") {
      saved.push_back(ctm);
    } else if (op == "Q") {
      if (!saved.empty()) {
        ctm = saved.back();
        saved.pop_back();
      }
    } else if (op == "cm" && operands.size() == 6) {
      std::array<double, 6> m{};
      bool numbers = true;
      for (std::size_t i = 0; i < 6 && numbers; ++i) {
        const auto value = content_number(operands[i]);
        numbers = value.has_value();
        if (numbers) m[i] = *value;
      }
      if (numbers) ctm = then(Affine{m[0], m[1], m[2], m[3], m[4], m[5]}, ctm);
    } else if (op == "Tf" && operands.size() == 2 && operands[0].kind == ContentObject::Kind::name) {
      font = operands[0].text;
      fonts_set[font].emplace_back(operands[0].begin, operands[0].end);
    } else if ((op == "Tj" || op == "'" || op == "\"" || op == "TJ") && last != nullptr && !font.empty()) {
      auto& codes = shown[font];
      for (const char byte : last->text) codes.insert(static_cast<unsigned char>(byte));
    } else if ((op == "scn" || op == "SCN") && named) {
      auto& name = patterns[last->text];
      if (name.empty() &&
          !take_cut(name, last->text, cut_pattern(look_up(scope, kPattern, last->text), base), "/Pattern", "/KvP")) {
        return std::nullopt;
      }
      if (name != last->text) edits.push_back({last->begin, last->end, name});
    } else if (op == "gs" && named) {
      auto& name = masks[key(last->text, ctm)];
      if (name.empty() && !take_cut(name, last->text, cut_mask(look_up(scope, kExtGState, last->text), scope, ctm),
                                    "/ExtGState", "/KvS")) {
        return std::nullopt;
      }
      if (name != last->text) edits.push_back({last->begin, last->end, name});
    } else if (op == "Do" && named && depth < kMaxCutFormDepth) {
      QPDFObjectHandle form = look_up(scope, kXObject, last->text);
      if (form.isStream() && form.getDict().getKey("/Subtype").isNameAndEquals("/Form")) {
        const auto matrix = matrix_of(form.getDict().getKey("/Matrix"));
        const Affine inner = then(matrix.value_or(Affine{}), ctm);
        auto& name = forms[key(last->text, inner)];
        QPDFObjectHandle resources = form.getDict().getKey("/Resources");
        // One that reads with these resources shows its text in their fonts.
        const bool borrows = !resources.isDictionary();
        if (name.empty() && (borrows || meets(box_of(form.getDict().getKey("/BBox")), inner, zones_))) {
          name = last->text;
          const auto data = decoded_stream_data_within(form, kMaxKeptContentBytes);
          if (data && (spent_ += data->size()) > kMaxWalkedBytes) return std::nullopt;
          if (data) {
            const auto drawings = drawings_of(form, kXObject);
            const Scope within = drawings.empty() ? scope : scope_of(drawings.front(), scope);
            std::map<std::string, std::set<unsigned>> borrowed;
            auto walked = walk(*data, within, OwnResources(borrows ? within.own : resources, within.page), inner,
                               depth + 1, borrows ? &borrowed : nullptr);
            if (!walked) return std::nullopt;
            for (auto& [face, codes] : borrowed) shown[face].insert(codes.begin(), codes.end());
            if (walked->changed) {
              name = own.free_name("/XObject", "/KvC");
              own.kind("/XObject").replaceKey(name, stream_copy(qpdf_, form, walked->content, walked->resources));
            }
          }
        }
        if (!name.empty() && name != last->text) edits.push_back({last->begin, last->end, name});
      }
    }
    operands.clear();
  }
  // Each Type 3 font keeps the procedures of the codes still shown in it;
  // what draws a content that borrows its fonts keeps those it shows.
  if (lent != nullptr) {
    *lent = std::move(shown);
    shown.clear();
  }
  for (const auto& [name, codes] : shown) {
    QPDFObjectHandle face = look_up(scope, kFont, name);
    if (!face.isDictionary() || !face.getKey("/Subtype").isNameAndEquals("/Type3")) continue;
    QPDFObjectHandle trimmed = trimmed_font(face, codes);
    if (trimmed.isNull()) continue;
    const std::string copy = own.free_name("/Font", "/KvT");
    own.kind("/Font").replaceKey(copy, qpdf_.makeIndirectObject(trimmed));
    for (const auto& [begin, end] : fonts_set[name]) edits.push_back({begin, end, copy});
  }
  Walked out;
  out.changed = own.changed() || !edits.empty();
  if (out.changed) {
    out.content = applied(content, std::move(edits));
    out.resources = own.copy();
  }
  return out;
}

}  // namespace

Status cut_page_containers(QPDF& qpdf, std::string& content, QPDFObjectHandle resources,
                           const std::array<float, 4>& page_box, const std::vector<ZoneBox>& zones,
                           const std::string& scratch) {
  if (zones.empty() || !resources.isDictionary()) return {};
  try {
    Cutter cutter(qpdf, page_box, zones, scratch);
    auto walked =
        cutter.walk(content, {resources, resources}, OwnResources(resources, resources, resources), Affine{}, 0);
    if (!walked) return fail(EngineError::internal(kUncut));
    if (walked->changed) content = std::move(walked->content);
  } catch (const std::bad_alloc&) {
    return fail(EngineError::out_of_memory());
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  return {};
}

}  // namespace kavro::pdf
