#include "pdf/save/zoned_pictures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "base/inflate.h"
#include "pdf/compress/fax_codec.h"
#include "pdf/compress/image_codec.h"
#include "pdf/content_scan.h"
#include "pdf/content_use.h"
#include "pdf/limits.h"
#include "pdf/matrix.h"
#include "pdf/objects.h"
#include "pdf/page_attrs.h"
#include "pdf/pdfium.h"
#include "pdf/qpdf_errors.h"

namespace kavro::pdf {
namespace {

// Forms inside forms followed this deep.
constexpr int kMaxFormDepth = 16;
// Drawings followed from a pattern, a glyph, a soft mask or an appearance
// for the pictures they draw.
constexpr std::size_t kMaxDrawings = 10'000;
// Why a redaction is refused rather than keep samples a zone hid.
constexpr const char* kUnpaintable = "une image sous une zone ne peut être masquée : rien n'a été enregistré";
constexpr const char* kUnreadZonePage =
    "les images d'une page biffée ne peuvent être lues jusqu'au bout : rien n'a été enregistré";
constexpr const char* kUnreadDrawer =
    "une page qui montre une image sous une zone ne peut être lue jusqu'au bout : rien n'a été enregistré";

// zlib's level for the pictures painted over.
constexpr int kPaintedLevel = 6;

using Box = std::array<float, 4>;  // x0, y0, x1, y1 in page space
using Key = std::pair<std::uint32_t, std::uint16_t>;

// Farther than any page reaches, near enough that no mapping overflows.
constexpr float kFar = 1e7f;
constexpr Box kEverywhere{-kFar, -kFar, kFar, kFar};

Box intersect(const Box& a, const Box& b) {
  return {std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])};
}

bool is_empty(const Box& box) { return !(box[0] < box[2] && box[1] < box[3]); }

float number_of(const ContentObject& object) { return static_cast<float>(content_number(object).value_or(0)); }

// The box of the corners of `box` (in some space) mapped by `m`.
Box mapped_box(const FsMatrix& m, const Box& box) {
  Box out{kFar, kFar, -kFar, -kFar};
  for (const float x : {box[0], box[2]}) {
    for (const float y : {box[1], box[3]}) {
      const auto [px, py] = transformed(m, x, y);
      out = {std::min(out[0], px), std::min(out[1], py), std::max(out[2], px), std::max(out[3], py)};
    }
  }
  return out;
}

Key key_of(QPDFObjectHandle object) {
  const QPDFObjGen og = object.getObjGen();
  return {static_cast<std::uint32_t>(og.getObj()), static_cast<std::uint16_t>(og.getGen())};
}

// A picture's size in samples; nothing for what is not a plain picture.
std::optional<std::pair<int, int>> picture_size(QPDFObjectHandle picture) {
  if (!picture.isStream()) return std::nullopt;
  QPDFObjectHandle dict = picture.getDict();
  QPDFObjectHandle width = dict.getKey("/Width"), height = dict.getKey("/Height");
  if (!dict.getKey("/Subtype").isNameAndEquals("/Image") || !width.isInteger() || !height.isInteger()) {
    return std::nullopt;
  }
  const long long w = width.getIntValue(), h = height.getIntValue();
  if (w <= 0 || h <= 0 || static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxImagePixels) {
    return std::nullopt;
  }
  return std::pair{static_cast<int>(w), static_cast<int>(h)};
}

using Point = std::pair<double, double>;

// The part of the convex polygon `shape` where `inside` holds, `inside`
// being one side of a line that `cross` finds the crossing of.
template <class Inside, class Cross>
std::vector<Point> clipped(const std::vector<Point>& shape, Inside inside, Cross cross) {
  std::vector<Point> out;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const Point& from = shape[i];
    const Point& to = shape[(i + 1) % shape.size()];
    if (inside(from)) out.push_back(from);
    if (inside(from) != inside(to)) out.push_back(cross(from, to));
  }
  return out;
}

// `shape` cut to the square 0..1 by 0..1.
std::vector<Point> in_unit_square(std::vector<Point> shape) {
  for (const bool y : {false, true}) {
    for (const double edge : {0.0, 1.0}) {
      const auto at = [y](const Point& p) { return y ? p.second : p.first; };
      const auto inside = [&](const Point& p) { return edge == 0 ? at(p) >= 0 : at(p) <= 1; };
      const auto cross = [&](const Point& a, const Point& b) {
        const double t = (edge - at(a)) / (at(b) - at(a));
        return Point{a.first + t * (b.first - a.first), a.second + t * (b.second - a.second)};
      };
      shape = clipped(shape, inside, cross);
    }
  }
  return shape;
}

// The samples of a `width` x `height` picture drawn through `ctm` that lie
// in `box` (page space), a sample counted when any part of it does; the
// whole picture when its drawing has no area.
std::optional<SampleArea> samples_in(const FsMatrix& ctm, const Box& box, int width, int height) {
  const double det = double(ctm.a) * ctm.d - double(ctm.b) * ctm.c;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return SampleArea{0, 0, width, height, false, {}};
  // The box's corners in the picture's unit square, in order around it.
  const auto unit = [&](double x, double y) {
    const double px = x - ctm.e, py = y - ctm.f;
    return Point{(px * ctm.d - py * ctm.c) / det, (py * ctm.a - px * ctm.b) / det};
  };
  const std::vector<Point> shape =
      in_unit_square({unit(box[0], box[1]), unit(box[2], box[1]), unit(box[2], box[3]), unit(box[0], box[3])});
  if (shape.empty()) return std::nullopt;
  // In samples, row 0 at the top.
  std::vector<Point> outline;
  double x0 = width, y0 = height, x1 = 0, y1 = 0;
  for (const auto& [x, y] : shape) {
    outline.emplace_back(x * width, (1 - y) * height);
    x0 = std::min(x0, outline.back().first), x1 = std::max(x1, outline.back().first);
    y0 = std::min(y0, outline.back().second), y1 = std::max(y1, outline.back().second);
  }
  const auto clamp = [](double value, int high) {
    return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(high)));
  };
  SampleArea area{clamp(std::floor(x0), width),
                  clamp(std::floor(y0), height),
                  clamp(std::ceil(x1), width),
                  clamp(std::ceil(y1), height),
                  false,
                  {}};
  if (area.x0 >= area.x1 || area.y0 >= area.y1) return std::nullopt;
  // Drawn upright, the box is the zone's shape.
  if (ctm.b != 0 || ctm.c != 0) area.outline = std::move(outline);
  return area;
}

// The columns of row `row` that `area` touches, ends excluded.
std::pair<int, int> columns_in(const SampleArea& area, int row) {
  if (area.outline.empty()) return {area.x0, area.x1};
  const double top = row, bottom = row + 1.0;
  double low = area.x1, high = area.x0;
  const auto& shape = area.outline;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const auto& [ax, ay] = shape[i];
    const auto& [bx, by] = shape[(i + 1) % shape.size()];
    if (ay >= top && ay <= bottom) low = std::min(low, ax), high = std::max(high, ax);
    for (const double y : {top, bottom}) {
      if ((ay - y) * (by - y) < 0) {
        const double x = ax + (y - ay) * (bx - ax) / (by - ay);
        low = std::min(low, x), high = std::max(high, x);
      }
    }
  }
  if (low > high) return {0, 0};
  return {std::max(area.x0, static_cast<int>(std::floor(low))), std::min(area.x1, static_cast<int>(std::ceil(high)))};
}

// Sets the samples `area` touches to `value` in `painted` (a byte a sample
// of `width` x `height`); false for an area that does not fit it.
bool mark_area(std::vector<unsigned char>& painted, int width, int height, const SampleArea& area,
               unsigned char value) {
  if (area.x0 < 0 || area.y0 < 0 || area.x1 > width || area.y1 > height || area.x0 > area.x1) return false;
  for (int y = area.y0; y < area.y1; ++y) {
    const auto [from, to] = columns_in(area, y);
    if (from >= to) continue;
    const auto row = painted.begin() + static_cast<std::ptrdiff_t>(y) * width;
    std::fill(row + from, row + to, value);
  }
  return true;
}

// A picture drawn: where its unit square goes and the clip it is drawn
// under (page space); or `placed` false, drawn where its place is not
// followed.
struct Drawn {
  QPDFObjectHandle picture;
  FsMatrix ctm = kIdentityMatrix;
  Box clip = kEverywhere;
  bool placed = true;
};
using OnDrawn = std::function<void(const Drawn&)>;

// The pictures of every drawing that `use` reaches from a content of scope
// `scope`, as drawn where their place is not followed: where PDFium looks
// them up, and where other readers may.
void report_reached(const Scope& scope, const ContentUse& use, const OnDrawn& on) {
  const auto report = [&](const Scope& looked_in, QPDFObjectHandle listed_in, const ContentUse& named) {
    for (const std::string& name : named.names[kXObject]) {
      for (QPDFObjectHandle picture : {look_up(looked_in, kXObject, name), look_up({listed_in, {}}, kXObject, name)}) {
        if (picture.isStream() && picture.getDict().getKey("/Subtype").isNameAndEquals("/Image")) {
          on({picture, kIdentityMatrix, kEverywhere, false});
        }
      }
    }
  };
  report(scope, scope.own, use);
  for (const auto& reached : drawings_reached(scope, use, kMaxDrawings)) {
    report(reached.scope, reached.resources, reached.use);
  }
}

// A page as drawn: its content, its resources and its visible box; `whole`
// false when a content stream did not decode to its end (what came before
// the damage is all a reader draws of it).
struct PageDrawing {
  std::string content;
  QPDFObjectHandle resources;
  Box box;
  bool whole = true;
};

// Where a content draws its pictures: the current matrix and the box of its
// clipping paths, through the forms it draws. The page's content is read to
// its end; forms drawn again spend from an allowance that grows with what
// the page holds (its content and each of its forms once), so a page that
// readers draw is read whole and a crafted one stops in bounded time.
class Walker {
 public:
  explicit Walker(OnDrawn on) : on_(std::move(on)) {}

  // False when a bound stopped it short: what it did not read may draw
  // anything.
  bool complete() const { return complete_; }
  // Whether a content it read did not decode to its end.
  bool damaged() const { return damaged_; }

  void walk_page(const PageDrawing& page) {
    damaged_ = damaged_ || !page.whole;
    allowance_ += page.content.size();
    walk(page.content, {page.resources, page.resources}, kIdentityMatrix, page.box, 0);
  }

 private:
  // A form's content, decoded once however often it is drawn.
  struct FormContent {
    std::optional<DecodedPrefix> decoded;
    bool readable = true;  // false: reading it failed
  };

  void walk(std::string_view content, const Scope& scope, const FsMatrix& ctm, const Box& clip, int depth) {
    struct State {
      FsMatrix ctm;
      Box clip;
    };
    State state{ctm, clip};
    std::vector<State> saved;
    std::vector<ContentObject> operands;
    Box path{kFar, kFar, -kFar, -kFar};
    bool clipping = false;
    const auto add_point = [&](float x, float y) {
      const auto [px, py] = transformed(state.ctm, x, y);
      path = {std::min(path[0], px), std::min(path[1], py), std::max(path[2], px), std::max(path[3], py)};
    };
    ContentScanner scanner(content);
    for (ContentObject object; complete_ && scanner.next(object);) {
      if (object.kind != ContentObject::Kind::op) {
        operands.push_back(std::move(object));
        continue;
      }
      const std::string_view op = object.text;
      const std::size_t count = operands.size();
      const auto number = [&](std::size_t i) { return i < count ? number_of(operands[i]) : 0.0f; };
      const auto last_name = [&]() -> const std::string* {
        return count > 0 && operands.back().kind == ContentObject::Kind::name ? &operands.back().text : nullptr;
      };
      if (op == "q") {
        saved.push_back(state);
      } else if (op == "Q") {
        if (!saved.empty()) {
          state = saved.back();
          saved.pop_back();
        }
      } else if (op == "cm" && count == 6) {
        state.ctm = concat({number(0), number(1), number(2), number(3), number(4), number(5)}, state.ctm);
      } else if ((op == "m" || op == "l") && count == 2) {
        add_point(number(0), number(1));
      } else if (op == "c" || op == "v" || op == "y") {
        for (std::size_t i = 0; i + 1 < count; i += 2) add_point(number(i), number(i + 1));
      } else if (op == "re" && count == 4) {
        add_point(number(0), number(1));
        add_point(number(0) + number(2), number(1) + number(3));
      } else if (op == "W" || op == "W*") {
        clipping = true;
      } else if (op == "n" || op == "f" || op == "F" || op == "f*" || op == "S" || op == "s" || op == "B" ||
                 op == "B*" || op == "b" || op == "b*") {
        if (clipping) state.clip = intersect(state.clip, path);
        clipping = false;
        path = {kFar, kFar, -kFar, -kFar};
      } else if (op == "Do" && last_name() != nullptr) {
        draw(scope, *last_name(), state.ctm, state.clip, depth);
      } else if ((op == "scn" || op == "SCN") && last_name() != nullptr) {
        unplaced(scope, kPattern, *last_name());
      } else if (op == "gs" && last_name() != nullptr) {
        unplaced(scope, kExtGState, *last_name());
      } else if (op == "Tf" && count == 2 && operands[0].kind == ContentObject::Kind::name) {
        unplaced(scope, kFont, operands[0].text);
      }
      operands.clear();
    }
  }

  void unplaced(const Scope& scope, std::size_t kind, const std::string& name) {
    QPDFObjectHandle resource = look_up(scope, kind, name);
    if (resource.isIndirect() && !followed_.insert(resource.getObjGen()).second) return;
    ContentUse use;
    use.names[kind].insert(name);
    report_reached(scope, use, on_);
  }

  // The content of `form`, decoded the first time it is drawn; nothing
  // (and the walk incomplete) when the forms the page holds grow past the
  // bound.
  const FormContent* form_content(QPDFObjectHandle form) {
    const QPDFObjGen og = form.getObjGen();
    auto known = forms_.find(og);
    if (known != forms_.end()) return &known->second;
    FormContent content;
    try {
      content.decoded = decoded_stream_prefix_within(form, kMaxFormContentBytes - held_);
      if (!content.decoded) return nullptr;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      content.readable = false;
    }
    if (content.decoded) {
      held_ += content.decoded->data.size();
      // Drawn once, a form costs what it holds.
      allowance_ += content.decoded->data.size();
    }
    return &forms_.emplace(og, std::move(content)).first->second;
  }

  void draw(const Scope& scope, const std::string& name, const FsMatrix& ctm, const Box& clip, int depth) {
    QPDFObjectHandle drawn = look_up(scope, kXObject, name);
    if (!drawn.isStream()) return;
    QPDFObjectHandle dict = drawn.getDict();
    if (dict.getKey("/Subtype").isNameAndEquals("/Image")) {
      on_({drawn, ctm, clip, true});
      return;
    }
    if (!dict.getKey("/Subtype").isNameAndEquals("/Form")) return;
    // A form drawn from inside itself draws nothing there, as readers have
    // it.
    const QPDFObjGen og = drawn.getObjGen();
    if (std::find(open_.begin(), open_.end(), og) != open_.end()) return;
    // Forms nested past the limit are not followed: the walk is incomplete,
    // not a drawing of every picture they might reach.
    if (depth >= kMaxFormDepth) {
      complete_ = false;
      return;
    }
    const FormContent* content = form_content(drawn);
    if (content == nullptr) {
      complete_ = false;
      return;
    }
    if (!content->readable) {
      // What it draws cannot be read: any picture it reaches may show.
      ContentUse use;
      use.names[kXObject].insert(name);
      report_reached(scope, use, on_);
      return;
    }
    const auto drawings = drawings_of(drawn, kXObject);
    const Scope inner_scope = drawings.empty() ? scope : scope_of(drawings.front(), scope);
    FsMatrix inner = ctm;
    QPDFObjectHandle matrix = dict.getKey("/Matrix");
    if (matrix.isArray() && matrix.getArrayNItems() == 6) {
      const std::vector<float> m = numbers_to_f32(matrix.getArrayAsVector());
      inner = concat({m[0], m[1], m[2], m[3], m[4], m[5]}, ctm);
    }
    Box inner_clip = clip;
    QPDFObjectHandle bbox = dict.getKey("/BBox");
    if (bbox.isArray() && bbox.getArrayNItems() == 4) {
      const std::vector<float> b = numbers_to_f32(bbox.getArrayAsVector());
      inner_clip = intersect(clip, mapped_box(inner, {std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]),
                                                      std::max(b[1], b[3])}));
    }
    // Drawn again in the same place adds nothing.
    if (!visits_.insert({og, {inner.a, inner.b, inner.c, inner.d, inner.e, inner.f}, inner_clip}).second) return;
    const std::string& data = content->decoded->data;
    if (data.size() > allowance_ - spent_) {
      complete_ = false;
      return;
    }
    spent_ += data.size();
    damaged_ = damaged_ || !content->decoded->whole;
    open_.push_back(og);
    walk(data, inner_scope, inner, inner_clip, depth + 1);
    open_.pop_back();
  }

  OnDrawn on_;
  bool complete_ = true;
  bool damaged_ = false;
  // Bytes of form content walked, what they may come to, and what the
  // forms read hold.
  std::size_t spent_ = 0, allowance_ = ContentBudget::kMaxBytes, held_ = 0;
  std::set<QPDFObjGen> followed_;
  std::map<QPDFObjGen, FormContent> forms_;
  std::vector<QPDFObjGen> open_;
  std::set<std::tuple<QPDFObjGen, std::array<float, 6>, Box>> visits_;
};

// The page `ref` as drawn; `content`, when set, is its content. Nothing
// when the page is no dictionary (it draws nothing) or when its content
// cannot be had within the bound (`too_large`).
std::optional<PageDrawing> page_drawing(PdfObjects& doc, ipc::ObjectRef ref, std::optional<std::string> content,
                                        bool* too_large = nullptr) {
  QPDFObjectHandle page = object_at(doc, ref);
  if (!page.isDictionary()) return std::nullopt;
  std::optional<PageDrawing> drawing;
  if (content) {
    drawing.emplace(PageDrawing{std::move(*content), {}, {}, true});
  } else if (auto read = page_content_prefix_within(page, kMaxFormContentBytes)) {
    drawing.emplace(PageDrawing{std::move(read->data), {}, {}, read->whole});
  } else {
    if (too_large != nullptr) *too_large = true;
    return std::nullopt;
  }
  const auto resources = inherited_page_attr(doc, ref, "Resources");
  const auto box = effective_page_box(doc, ref);
  drawing->resources = resources.value_or(QPDFObjectHandle::newNull());
  drawing->box = box ? Box{(*box)[0], (*box)[1], (*box)[2], (*box)[3]} : kEverywhere;
  return drawing;
}

// The appearance streams of a page's annotations, every state of each.
std::vector<QPDFObjectHandle> appearance_streams(QPDFObjectHandle page) {
  std::vector<QPDFObjectHandle> streams;
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (!annots.isArray()) return streams;
  for (auto& annot : annots.aitems()) {
    QPDFObjectHandle looks = annot.isDictionary() ? annot.getKey("/AP") : QPDFObjectHandle::newNull();
    if (!looks.isDictionary()) continue;
    for (auto& [which, look] : looks.ditems()) {
      if (look.isStream()) streams.push_back(look);
      if (!look.isDictionary()) continue;
      for (auto& [state, stream] : look.ditems()) {
        if (stream.isStream()) streams.push_back(stream);
      }
    }
  }
  return streams;
}

// Whether `resources`, or those of what they list, list one of `pictures`:
// a page whose resources list none of them draws none, and is not read.
bool lists_any(QPDFObjectHandle resources, const QPDF& qpdf, const ZonedSamples& pictures, std::set<QPDFObjGen>& seen) {
  if (!resources.isDictionary()) return false;
  if (resources.isIndirect() && !seen.insert(resources.getObjGen()).second) return false;
  for (std::size_t kind = 0; kind < kNamedResourceKinds.size(); ++kind) {
    QPDFObjectHandle listed = resources.getKey(kNamedResourceKinds[kind]);
    if (!listed.isDictionary()) continue;
    for (auto& [name, value] : listed.ditems()) {
      if (value.isIndirect() && value.getOwningQPDF() == &qpdf && pictures.contains(key_of(value))) return true;
      for (Drawing& drawing : drawings_of(value, kind)) {
        if (drawing.resources.isDictionary() && lists_any(drawing.resources, qpdf, pictures, seen)) return true;
      }
    }
  }
  return false;
}

// Whether `resources` list a picture among their XObjects, or a form.
bool lists_picture(QPDFObjectHandle resources) {
  QPDFObjectHandle listed = resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle::newNull();
  if (!listed.isDictionary()) return false;
  for (auto& [name, object] : listed.ditems()) {
    if (object.isStream()) return true;
  }
  return false;
}

// ---- painting a picture's samples over, its data decoded by PDFium

// A picture's samples, `channels` bytes each (1 grey, 3 RGB), rows top down.
struct Samples {
  int width = 0, height = 0, channels = 0;
  std::string bytes;
};

// The picture alone on a page of its own size, in memory.
std::optional<std::string> picture_file(QPDFObjectHandle picture, int width, int height) {
  QPDF alone;
  alone.setSuppressWarnings(true);
  alone.emptyPDF();
  QPDFObjectHandle copy = alone.copyForeignObject(picture);
  // Only its own samples are wanted.
  copy.getDict().removeKey("/SMask");
  copy.getDict().removeKey("/Mask");
  QPDFObjectHandle pictures = QPDFObjectHandle::newDictionary();
  pictures.replaceKey("/I", copy);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", pictures);
  const std::string content = "q " + std::to_string(width) + " 0 0 " + std::to_string(height) + " 0 0 cm /I Do Q";
  QPDFObjectHandle tree = alone.getRoot().getKey("/Pages");
  QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
  page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  page.replaceKey("/Parent", tree);
  page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(
                                   {QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                                    QPDFObjectHandle::newInteger(width), QPDFObjectHandle::newInteger(height)}));
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", alone.newStream(content));
  tree.replaceKey("/Kids", QPDFObjectHandle::newArray({alone.makeIndirectObject(page)}));
  tree.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
  QPDFWriter writer(alone);
  writer.setOutputMemory();
  writer.write();
  std::unique_ptr<Buffer> buffer(writer.getBuffer());
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

int read_block(void* param, unsigned long position, unsigned char* buffer, unsigned long size) {
  const auto* bytes = static_cast<const std::string*>(param);
  if (position > bytes->size() || size > bytes->size() - position) return 0;
  std::memcpy(buffer, bytes->data() + position, size);
  return 1;
}

// The picture's samples as PDFium decodes them (colours as RGB or grey);
// nothing when it cannot.
std::optional<Samples> decoded_samples(QPDFObjectHandle picture, int width, int height) {
  auto file = picture_file(picture, width, height);
  if (!file) return std::nullopt;
  auto api = pdfium();
  FpdfFileAccess access{static_cast<unsigned long>(file->size()), read_block, &*file};
  FPDF_DOCUMENT document = api->FPDF_LoadCustomDocument(&access, nullptr);
  if (document == nullptr) return std::nullopt;
  std::optional<Samples> out;
  if (FPDF_PAGE page = api->FPDF_LoadPage(document, 0)) {
    FPDF_PAGEOBJECT object = api->FPDFPage_CountObjects(page) == 1 ? api->FPDFPage_GetObject(page, 0) : nullptr;
    if (object != nullptr && api->FPDFPageObj_GetType(object) == kPageObjectImage) {
      BitmapHandle bitmap(api->FPDFImageObj_GetBitmap(object));
      const int format = bitmap ? api->FPDFBitmap_GetFormat(bitmap.get()) : 0;
      const int step = format == kBitmapGray                            ? 1
                       : format == kBitmapBgr                           ? 3
                       : format == kBitmapBgrx || format == kBitmapBgra ? 4
                                                                        : 0;
      const auto* buffer =
          bitmap ? static_cast<const unsigned char*>(api->FPDFBitmap_GetBuffer(bitmap.get())) : nullptr;
      const int stride = bitmap ? api->FPDFBitmap_GetStride(bitmap.get()) : 0;
      if (step != 0 && buffer != nullptr && api->FPDFBitmap_GetWidth(bitmap.get()) == width &&
          api->FPDFBitmap_GetHeight(bitmap.get()) == height && stride >= width * step) {
        Samples samples{width, height, step == 1 ? 1 : 3, {}};
        samples.bytes.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                              static_cast<std::size_t>(samples.channels));
        for (int row = 0; row < height; ++row) {
          const unsigned char* in = buffer + static_cast<std::ptrdiff_t>(row) * stride;
          for (int col = 0; col < width; ++col, in += step) {
            if (step == 1) {
              samples.bytes += static_cast<char>(in[0]);
            } else {
              samples.bytes += static_cast<char>(in[2]);
              samples.bytes += static_cast<char>(in[1]);
              samples.bytes += static_cast<char>(in[0]);
            }
          }
        }
        out = std::move(samples);
      }
    }
    api->FPDF_ClosePage(page);
  }
  api->FPDF_CloseDocument(document);
  return out;
}

// The single filter a picture's data is stored under, if one.
std::string only_filter(QPDFObjectHandle dict) {
  QPDFObjectHandle filter = dict.getKey("/Filter");
  if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
  return filter.isName() ? filter.getName() : std::string();
}

// Whether the picture's /Decode array turns sample `component` upside down.
bool decoded_inverted(QPDFObjectHandle dict, int component) {
  QPDFObjectHandle decode = dict.getKey("/Decode");
  if (!decode.isArray() || decode.getArrayNItems() < 2 * component + 2) return false;
  QPDFObjectHandle low = decode.getArrayItem(2 * component), high = decode.getArrayItem(2 * component + 1);
  return low.isNumber() && high.isNumber() && low.getNumericValue() > high.getNumericValue();
}

// The mark of the sample of a `samples_width` x `samples_height` picture at
// (col, row), from `painted` (a byte a sample of `width` x `height`): each
// takes the mark of the one its middle falls on.
unsigned char mark_at(const std::vector<unsigned char>& painted, int width, int height, int samples_width,
                      int samples_height, int col, int row) {
  const int y = static_cast<int>((row + 0.5) * height / samples_height);
  const int x = static_cast<int>((col + 0.5) * width / samples_width);
  return painted[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
}

// The samples that read as black and as white in each of a pixel's
// `channels`: samples that say how much ink (CMYK) count 0 as none, Adobe's
// stored CMYK the other way round, and the picture's Decode array may turn
// a sample over.
struct SampleInks {
  std::array<unsigned char, 4> black{}, white{};
};

SampleInks sample_inks(QPDFObjectHandle dict, int channels, bool ink, bool adobe) {
  SampleInks inks;
  for (int c = 0; c < channels; ++c) {
    auto dark = static_cast<unsigned char>(ink && c == 3 ? 255 : 0);
    auto light = static_cast<unsigned char>(ink ? 0 : 255);
    const bool turned = (ink && adobe) != decoded_inverted(dict, c);
    if (turned) dark = static_cast<unsigned char>(255 - dark), light = static_cast<unsigned char>(255 - light);
    inks.black[static_cast<std::size_t>(c)] = dark;
    inks.white[static_cast<std::size_t>(c)] = light;
  }
  return inks;
}

// Paints the marked pixels of `samples` (`w` x `h`, `channels` bytes a
// pixel) black or white, each taking the mark of `painted` (`width` x
// `height`) its middle falls on.
void paint_pixels(unsigned char* samples, int w, int h, int channels, const SampleInks& inks,
                  const std::vector<unsigned char>& painted, int width, int height) {
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      const unsigned char mark = mark_at(painted, width, height, w, h, col, row);
      if (mark == 0) continue;
      const std::size_t at =
          (static_cast<std::size_t>(row) * static_cast<std::size_t>(w) + static_cast<std::size_t>(col)) *
          static_cast<std::size_t>(channels);
      std::copy_n((mark == 2 ? inks.white : inks.black).begin(), channels, samples + at);
    }
  }
}

// A JPEG painted over in its own samples and written again once at the
// quality it was made with: its colours (CMYK too) and its size stay.
bool paint_jpeg(QPDFObjectHandle picture, int width, int height, const std::vector<unsigned char>& painted) {
  QPDFObjectHandle dict = picture.getDict();
  QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
  if (bits.isInteger() && bits.getIntValue() != 8) return false;
  auto stored = decode_jpeg_as_stored(stored_stream_data(picture), kMaxJpegDecodeBytes);
  if (!stored) return false;
  Image& image = stored->image;
  const auto channels = static_cast<int>(image.channels);
  // A JPEG of four samples a pixel is CMYK.
  const SampleInks inks = sample_inks(dict, channels, channels == 4, stored->adobe);
  paint_pixels(image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height), channels, inks,
               painted, width, height);
  // Its colours keep as many samples as they had: a JPEG that left out
  // none keeps its fine colour detail.
  auto jpeg = encode_jpeg(image, stored->quality, stored->adobe, stored->sampling);
  if (!jpeg) return false;
  picture.replaceStreamData(*jpeg, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
  return true;
}

// How many samples a pixel of a device or ICC-based colour space takes, and
// whether they say how much ink (CMYK); nothing for another space.
std::optional<std::pair<int, bool>> plain_space(QPDFObjectHandle space) {
  if (space.isNameAndEquals("/DeviceGray")) return std::pair{1, false};
  if (space.isNameAndEquals("/DeviceRGB")) return std::pair{3, false};
  if (space.isNameAndEquals("/DeviceCMYK")) return std::pair{4, true};
  if (space.isArray() && space.getArrayNItems() == 2 && space.getArrayItem(0).isNameAndEquals("/ICCBased")) {
    QPDFObjectHandle profile = space.getArrayItem(1);
    QPDFObjectHandle n = profile.isStream() ? profile.getDict().getKey("/N") : QPDFObjectHandle::newNull();
    if (n.isInteger() && (n.getIntValue() == 1 || n.getIntValue() == 3 || n.getIntValue() == 4)) {
      return std::pair{static_cast<int>(n.getIntValue()), n.getIntValue() == 4};
    }
  }
  return std::nullopt;
}

// A picture of 8 bits a sample in a plain colour space, under filters the
// object model decodes (zlib, LZW, run lengths): painted in its own samples
// and written again with its colour space, so that a CMYK picture stays
// CMYK.
bool paint_samples(QPDFObjectHandle picture, int width, int height, const std::vector<unsigned char>& painted) {
  QPDFObjectHandle dict = picture.getDict();
  QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
  const auto space = plain_space(dict.getKey("/ColorSpace"));
  const auto size = picture_size(picture);
  if (!space || !size || !bits.isInteger() || bits.getIntValue() != 8) return false;
  const auto [channels, ink] = *space;
  const auto [w, h] = *size;
  const std::size_t want =
      static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(channels);
  auto data = decoded_stream_data_within(picture, want + 1);
  // Not decoded by its filters (a JPEG, a fax), or not its size.
  if (!data || data->size() < want || only_filter(dict) == "/DCTDecode" || only_filter(dict) == "/CCITTFaxDecode" ||
      only_filter(dict) == "/JBIG2Decode" || only_filter(dict) == "/JPXDecode") {
    return false;
  }
  data->resize(want);
  paint_pixels(reinterpret_cast<unsigned char*>(data->data()), w, h, channels, sample_inks(dict, channels, ink, false),
               painted, width, height);
  auto deflated = base::deflate(*data, kPaintedLevel);
  if (!deflated) return false;
  picture.replaceStreamData(*deflated, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  return true;
}

// Paints the samples `painted` marks (a byte a sample of `width` x
// `height`: 0 stays, 1 black, 2 white) over in `picture`, which is that
// size or another (a soft mask): each of its samples takes the mark of the
// one its middle falls on. The picture keeps its colour space where it can:
// a JPEG stays a JPEG of its colours, a picture of one bit a sample stays
// so; others are written as grey or RGB. False when it cannot be decoded.
bool paint(QPDFObjectHandle picture, int width, int height, const std::vector<unsigned char>& painted, bool mask) {
  const auto size = picture_size(picture);
  if (!size) return false;
  QPDFObjectHandle dict = picture.getDict();
  // Its alternates (one for printing, say) show the same samples: they go,
  // as they do from files of later versions.
  if (!mask) dict.removeKey("/Alternates");
  if (!mask && only_filter(dict) == "/DCTDecode" && paint_jpeg(picture, width, height, painted)) return true;
  if (!mask && paint_samples(picture, width, height, painted)) return true;
  auto samples = decoded_samples(picture, size->first, size->second);
  if (!samples) return false;
  QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
  const auto space = plain_space(dict.getKey("/ColorSpace"));
  const bool bilevel = !mask && bits.isInteger() && bits.getIntValue() == 1 && space && space->first == 1;
  if (bilevel && samples->channels == 3) {
    // PDFium gives a grey of one bit a sample turned by its Decode array
    // as colour: its three samples are alike.
    for (std::size_t i = 0; i * 3 < samples->bytes.size(); ++i) samples->bytes[i] = samples->bytes[i * 3];
    samples->bytes.resize(samples->bytes.size() / 3);
    samples->channels = 1;
  }
  for (int row = 0; row < samples->height; ++row) {
    for (int col = 0; col < samples->width; ++col) {
      const unsigned char mark = mark_at(painted, width, height, samples->width, samples->height, col, row);
      if (mark == 0) continue;
      // A mask keeps the place opaque, as the zone was.
      const char value = mask || mark == 2 ? '\xff' : '\0';
      const std::size_t at =
          (static_cast<std::size_t>(row) * static_cast<std::size_t>(samples->width) + static_cast<std::size_t>(col)) *
          static_cast<std::size_t>(samples->channels);
      std::fill_n(samples->bytes.begin() + static_cast<std::ptrdiff_t>(at), samples->channels, value);
    }
  }
  if (bilevel) {
    // One bit a sample again, white where PDFium drew light.
    std::string packed;
    const std::size_t stride = (static_cast<std::size_t>(samples->width) + 7) / 8;
    packed.assign(stride * static_cast<std::size_t>(samples->height), '\0');
    for (int row = 0; row < samples->height; ++row) {
      for (int col = 0; col < samples->width; ++col) {
        const auto value = static_cast<unsigned char>(
            samples->bytes[static_cast<std::size_t>(row) * static_cast<std::size_t>(samples->width) +
                           static_cast<std::size_t>(col)]);
        if (value >= 128) {
          packed[static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(col) / 8] |=
              static_cast<char>(0x80 >> (col % 8));
        }
      }
    }
    samples->bytes = std::move(packed);
  }
  auto deflated = base::deflate(samples->bytes, kPaintedLevel);
  if (!deflated) return false;
  // A scan is written as fax data where that is smaller, as scans mostly
  // were: zlib makes their ragged edges a third larger.
  std::string fax = bilevel ? encode_group4(samples->bytes, samples->width, samples->height) : std::string();
  if (bilevel && fax.size() < deflated->size()) {
    QPDFObjectHandle parms = QPDFObjectHandle::newDictionary();
    parms.replaceKey("/K", QPDFObjectHandle::newInteger(-1));
    parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(samples->width));
    parms.replaceKey("/Rows", QPDFObjectHandle::newInteger(samples->height));
    picture.replaceStreamData(fax, QPDFObjectHandle::newName("/CCITTFaxDecode"), parms);
  } else {
    picture.replaceStreamData(*deflated, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  }
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(samples->channels == 1 ? "/DeviceGray" : "/DeviceRGB"));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(bilevel ? 1 : 8));
  dict.removeKey("/Decode");
  return true;
}

// What a picture's own data does not hold alone, and a repainting would
// lose: a stencil, a colour key, transparency coded in its own samples.
bool paintable(QPDFObjectHandle picture) {
  QPDFObjectHandle dict = picture.getDict();
  if (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue()) return false;
  if (dict.hasKey("/Mask") || dict.hasKey("/SMaskInData")) return false;
  QPDFObjectHandle mask = dict.getKey("/SMask");
  return mask.isNull() || picture_size(mask).has_value();
}

}  // namespace

Result<ZonedSamples> zoned_samples(PdfObjects& doc, const PageMap& pages, const std::vector<RedactZone>& zones,
                                   const PageContents& stored) {
  ZonedSamples zoned;
  try {
    for (const std::uint16_t index : zone_pages(zones)) {
      if (index >= pages.size()) continue;
      const ipc::ObjectRef ref = pages[index];
      auto drawing = page_drawing(doc, ref, stored ? stored(index) : std::nullopt);
      const auto box = effective_page_box(doc, ref);
      if (!box) continue;
      if (!drawing) {
        // Where it draws its pictures cannot be told: none may keep what a
        // zone hid.
        const auto resources = inherited_page_attr(doc, ref, "Resources");
        if (resources && lists_picture(*resources)) return fail(EngineError::internal(kUnreadZonePage));
        continue;
      }
      const std::uint16_t rotation = page_rotation(doc, ref);
      std::vector<std::pair<Box, bool>> rects;
      for (const auto& zone : zones) {
        if (zone.page == index) rects.push_back({zone_rect(zone, *box, rotation), zone.erase});
      }
      Walker walker([&](const Drawn& drawn) {
        const bool own = drawn.picture.isIndirect() && drawn.picture.getOwningQPDF() == &doc.qpdf();
        const auto size = drawn.placed && own ? picture_size(drawn.picture) : std::nullopt;
        if (!size) return;
        const Box quad = mapped_box(drawn.ctm, {0, 0, 1, 1});
        for (const auto& [rect, white] : rects) {
          if (is_empty(intersect(quad, rect))) continue;
          if (auto area = samples_in(drawn.ctm, rect, size->first, size->second)) {
            area->white = white;
            zoned[key_of(drawn.picture)].push_back(*area);
          }
        }
      });
      // What a damaged content gives before the damage is all any reader
      // draws of it.
      walker.walk_page(*drawing);
      if (!walker.complete()) return fail(EngineError::internal(kUnreadZonePage));
    }
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  return zoned;
}

Status paint_zoned_samples(PdfObjects& doc, const std::vector<ipc::ObjectRef>& drawers, const ZonedSamples& zoned) {
  if (zoned.empty()) return {};
  try {
    // What the drawers show of each picture: areas, or all of it.
    std::map<Key, std::vector<SampleArea>> shown;
    std::set<Key> whole;
    // A page whose content did not decode to its end may still list the
    // pictures: then those no drawing shows are painted too.
    bool unread = false;
    const OnDrawn note = [&](const Drawn& drawn) {
      // The burnt copies' own pictures (a copying save leaves them in their
      // document) are numbered like the file's.
      if (!drawn.picture.isIndirect() || drawn.picture.getOwningQPDF() != &doc.qpdf()) return;
      const Key key = key_of(drawn.picture);
      if (!zoned.contains(key)) return;
      const auto size = picture_size(drawn.picture);
      if (!drawn.placed || !size) {
        whole.insert(key);
      } else if (auto area = samples_in(drawn.ctm, drawn.clip, size->first, size->second)) {
        shown[key].push_back(*area);
      } else {
        shown.try_emplace(key);
      }
    };
    for (const auto& ref : drawers) {
      std::set<QPDFObjGen> seen;
      bool lists = false;
      for (auto& stream : appearance_streams(object_at(doc, ref))) {
        lists = lists || lists_any(stream.getDict().getKey("/Resources"), doc.qpdf(), zoned, seen);
      }
      const auto resources = inherited_page_attr(doc, ref, "Resources");
      if (!lists && !(resources && lists_any(*resources, doc.qpdf(), zoned, seen))) continue;
      // A page that cannot be read to its end may show any sample: the
      // save cannot tell which to keep, and says so.
      bool too_large = false;
      auto drawing = page_drawing(doc, ref, std::nullopt, &too_large);
      if (too_large) return fail(EngineError::internal(kUnreadDrawer));
      if (!drawing) continue;
      Walker walker(note);
      walker.walk_page(*drawing);
      if (!walker.complete()) return fail(EngineError::internal(kUnreadDrawer));
      unread = unread || walker.damaged();
      // Its annotations' appearances, wherever they stand.
      for (auto& stream : appearance_streams(object_at(doc, ref))) {
        QPDFObjectHandle own = stream.getDict().getKey("/Resources");
        ContentUse use;
        try {
          use = stream_use(stream);
        } catch (const std::bad_alloc&) {
          throw;
        } catch (const std::exception&) {
          continue;
        }
        report_reached({own.isDictionary() ? own : drawing->resources, drawing->resources}, use, note);
      }
    }
    for (const auto& [key, areas] : zoned) {
      const auto seen = shown.find(key);
      if ((seen == shown.end() && !unread) || whole.contains(key)) continue;
      QPDFObjectHandle picture = doc.qpdf().getObject(static_cast<int>(key.first), key.second);
      const auto size = picture_size(picture);
      if (!size || !paintable(picture)) continue;
      const auto [width, height] = *size;
      std::vector<unsigned char> painted(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
      for (const auto& area : areas) mark_area(painted, width, height, area, area.white ? 2 : 1);
      if (seen != shown.end()) {
        for (const auto& area : seen->second) mark_area(painted, width, height, area, 0);
      }
      if (std::all_of(painted.begin(), painted.end(), [](unsigned char value) { return value == 0; })) continue;
      QPDFObjectHandle mask = picture.getDict().getKey("/SMask");
      if (!paint(picture, width, height, painted, false) ||
          (mask.isStream() && !paint(mask, width, height, painted, true))) {
        return fail(EngineError::internal(kUnpaintable));
      }
    }
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  return {};
}

std::optional<SampleArea> picture_samples_in(const FsMatrix& ctm, const std::array<float, 4>& box, int width,
                                             int height) {
  return samples_in(ctm, box, width, height);
}

bool covers_all(const SampleArea& area, int width, int height) {
  if (area.x0 != 0 || area.y0 != 0 || area.x1 != width || area.y1 != height) return false;
  for (int row = 0; row < height; ++row) {
    if (columns_in(area, row) != std::pair{0, width}) return false;
  }
  return true;
}

std::optional<std::pair<int, int>> paintable_picture(QPDFObjectHandle picture) {
  if (!picture.isStream() || !paintable(picture)) return std::nullopt;
  return picture_size(picture);
}

std::optional<QPDFObjectHandle> painted_copy(QPDF& qpdf, QPDFObjectHandle picture,
                                             const std::vector<SampleArea>& areas) {
  const auto size = paintable_picture(picture);
  if (!size) return std::nullopt;
  const auto [width, height] = *size;
  std::vector<unsigned char> painted(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  for (const SampleArea& area : areas) {
    if (!mark_area(painted, width, height, area, area.white ? 2 : 1)) return std::nullopt;
  }
  // A stream of its own with the same data and entries, and a soft mask of
  // its own as well: other drawings of the picture stay as they are.
  const auto copy_of = [&](QPDFObjectHandle stream) {
    QPDFObjectHandle copy = QPDFObjectHandle::newStream(&qpdf);
    QPDFObjectHandle dict = stream.getDict();
    copy.replaceStreamData(stream.getRawStreamData(), dict.getKey("/Filter"), dict.getKey("/DecodeParms"));
    for (const auto& [key, value] : dict.ditems()) {
      if (key != "/Length" && key != "/Filter" && key != "/DecodeParms") copy.getDict().replaceKey(key, value);
    }
    return copy;
  };
  try {
    QPDFObjectHandle copy = copy_of(picture);
    if (!paint(copy, width, height, painted, false)) return std::nullopt;
    QPDFObjectHandle mask = copy.getDict().getKey("/SMask");
    if (mask.isStream()) {
      QPDFObjectHandle own = copy_of(mask);
      if (!paint(own, width, height, painted, true)) return std::nullopt;
      copy.getDict().replaceKey("/SMask", own);
    }
    return copy;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace kavro::pdf
