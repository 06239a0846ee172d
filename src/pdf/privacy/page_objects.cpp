#include "pdf/privacy/page_objects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/unicode.h"
#include "base/utf8.h"
#include "pdf/matrix.h"
#include "pdf/object_texts.h"
#include "pdf/privacy/page_pixels.h"

namespace kavro::pdf {
namespace {

// Objects examined on a page, those drawn through forms included: the work
// follows what the page draws.
constexpr int kMaxPageObjects = 60'000;
// Forms drawn inside forms deeper than this are not read.
constexpr std::size_t kMaxFormDepth = 16;
// Smaller shapes are decoration (bullets, rules), not covers.
constexpr float kMinCoverArea = 20;
// A text its clip paths leave this much of, or more, is shown whole (a
// clip that meets its box along an edge).
constexpr float kWhollyShown = 0.98f;
// A fill no channel of which passes this is near black.
constexpr unsigned kDarkChannel = 64;

constexpr int kTypeText = 1;
constexpr int kTypePath = 2;
constexpr int kTypeImage = 3;
constexpr int kTypeForm = 5;

std::string utf16_units_lossy(const std::vector<unsigned short>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = base::kReplacementCharacter;
    }
    base::append_utf8(out, c);
  }
  return out;
}

// The object's bounds on the page, from those PDFium gives in the space it is
// drawn in: a text's or an image's turned square, any other's box.
bool bounds_of(const PdfiumCall& api, FPDF_PAGEOBJECT object, int type, const FsMatrix& to_page, UserRect& box) {
  std::array<std::array<float, 2>, 4> corners{};
  if (type == kTypeText || type == kTypeImage) {
    FsQuadPointsF q{};
    if (!api->FPDFPageObj_GetRotatedBounds(object, &q)) return false;
    corners = {{{q.x1, q.y1}, {q.x2, q.y2}, {q.x3, q.y3}, {q.x4, q.y4}}};
  } else {
    float l = 0, b = 0, r = 0, t = 0;
    if (!api->FPDFPageObj_GetBounds(object, &l, &b, &r, &t)) return false;
    corners = {{{l, b}, {r, b}, {r, t}, {l, t}}};
  }
  constexpr float inf = std::numeric_limits<float>::infinity();
  box = {inf, inf, -inf, -inf};
  for (const auto& [x, y] : corners) {
    const auto [px, py] = transformed(to_page, x, y);
    box = {std::min(box.left, px), std::min(box.bottom, py), std::max(box.right, px), std::max(box.top, py)};
  }
  return true;
}

// Whether the text paints nothing: shown invisibly or only as a clip, or
// with every paint its mode asks for (fill, stroke) fully transparent. A mode
// PDFium does not know counts as visible.
bool paints_nothing(const PdfiumCall& api, FPDF_PAGEOBJECT object) {
  const int mode = api->FPDFTextObj_GetTextRenderMode(object);
  if (mode == 3 || mode == 7) return true;
  if (mode < 0 || mode > 7) return false;
  const auto alpha = [&](bool fill) {
    unsigned r = 0, g = 0, b = 0, a = 255;
    const bool read = fill ? api->FPDFPageObj_GetFillColor(object, &r, &g, &b, &a)
                           : api->FPDFPageObj_GetStrokeColor(object, &r, &g, &b, &a);
    return read ? a : 255u;
  };
  const bool fills = mode == 0 || mode == 2 || mode == 4 || mode == 6;
  const bool strokes = mode == 1 || mode == 2 || mode == 5 || mode == 6;
  return !(fills && alpha(true) > 0) && !(strokes && alpha(false) > 0);
}

// The size a text is seen at: its font size scaled by the narrower of the
// two directions its matrix draws in, so that text squeezed to a sliver
// across (a horizontal scale near 0) is as small as text set small. Nothing
// when the font size cannot be read.
std::optional<float> seen_size(const PdfiumCall& api, FPDF_PAGEOBJECT object, const FsMatrix& to_page) {
  float size = 0;
  FsMatrix own{};
  if (!api->FPDFTextObj_GetFontSize(object, &size) || !api->FPDFPageObj_GetMatrix(object, &own)) return std::nullopt;
  return std::fabs(size) * narrower_scale(concat(own, to_page));
}

// A form is walked in place, through its matrix, as the page draws it
// (imposed and overlaid pages draw every page so).
class ObjectPass {
 public:
  ObjectPass(const PdfiumCall& api, FPDF_TEXTPAGE text_page, PageObjects& found)
      : api_(api), texts_(api, text_page), found_(found) {}

  void walk_page(FPDF_PAGE page) {
    for (int i = 0;; ++i) {
      FPDF_PAGEOBJECT object = api_->FPDFPage_GetObject(page, i);
      if (object == nullptr) break;
      if (visited_ == kMaxPageObjects) {
        found_.whole = false;
        break;
      }
      visit(object);
    }
  }

 private:
  void visit(FPDF_PAGEOBJECT object) {
    ++visited_;
    const std::uint64_t index = order_++;
    const int type = api_->FPDFPageObj_GetType(object);
    if (type == kTypeForm) {
      walk_form(object);
      return;
    }
    UserRect box;
    if (!bounds_of(api_, object, type, placement_.to_page, box)) return;
    if (type == kTypeText) {
      add_text(object, index, box);
      return;
    }
    if (type == kTypeImage) found_.pictures.push_back({index, box, object, placement_});
    if (api_->FPDFPageObj_HasTransparency(object)) return;
    bool opaque = type == kTypeImage;
    bool dark = false;
    int fill_mode = 0;
    if (type == kTypePath) {
      FPDF_BOOL stroke = 0;
      unsigned r = 0, g = 0, b = 0, a = 0;
      opaque = api_->FPDFPath_GetDrawMode(object, &fill_mode, &stroke) && (fill_mode == 1 || fill_mode == 2) &&
               api_->FPDFPageObj_GetFillColor(object, &r, &g, &b, &a) && a == 255;
      dark = opaque && std::max({r, g, b}) <= kDarkChannel;
    }
    if (opaque && area(box) > kMinCoverArea) {
      found_.covers.push_back({index, box, object, type == kTypeImage, dark, fill_mode, placement_, std::nullopt});
    }
  }

  void add_text(FPDF_PAGEOBJECT object, std::uint64_t index, const UserRect& box) {
    std::string text = utf16_units_lossy(texts_.of(object));
    if (base::trim_white_space(text).empty()) return;
    TextRecord record{.text = std::move(text), .index = index, .box = box, .object = object};
    unsigned r = 0, g = 0, b = 0, a = 0;
    if (api_->FPDFPageObj_GetFillColor(object, &r, &g, &b, &a) && r <= 255 && g <= 255 && b <= 255) {
      record.fill = {static_cast<int>(r), static_cast<int>(g), static_cast<int>(b)};
    }
    const int mode = api_->FPDFTextObj_GetTextRenderMode(object);
    record.declared = mode == 3 || mode == 7;
    record.invisible = paints_nothing(api_, object);
    record.transparent = transparent_ || api_->FPDFPageObj_HasTransparency(object);
    record.size = seen_size(api_, object, placement_.to_page);
    PaintedArea shown = PaintedArea::within_clip(api_, object, box, placement_);
    record.clipped = shown.clips_away(box);
    if (!record.clipped && shown.painted_within(box) < kWhollyShown * area(box)) {
      record.shown_in_part = std::move(shown);
    }
    found_.texts.push_back(std::move(record));
  }

  // A form's objects, through its matrix; a form nested deeper than the
  // guard is left unread.
  void walk_form(FPDF_PAGEOBJECT form) {
    FsMatrix own{};
    if (placement_.forms.size() >= kMaxFormDepth || !api_->FPDFPageObj_GetMatrix(form, &own)) return;
    const FsMatrix outer = placement_.to_page;
    const bool was_transparent = transparent_;
    transparent_ = transparent_ || api_->FPDFPageObj_HasTransparency(form);
    placement_.forms.push_back({form, outer});
    placement_.to_page = concat(own, outer);
    const int count = api_->FPDFFormObj_CountObjects(form);
    for (int i = 0; i < count; ++i) {
      if (visited_ == kMaxPageObjects) {
        found_.whole = false;
        break;
      }
      if (FPDF_PAGEOBJECT object = api_->FPDFFormObj_GetObject(form, static_cast<unsigned long>(i))) visit(object);
    }
    placement_.to_page = outer;
    placement_.forms.pop_back();
    transparent_ = was_transparent;
  }

  const PdfiumCall& api_;
  const ObjectTexts texts_;
  PageObjects& found_;
  Placement placement_;
  std::uint64_t order_ = 0;
  int visited_ = 0;
  bool transparent_ = false;
};

}  // namespace

PageObjects read_page_objects(const PdfiumCall& api, FPDF_PAGE page, FPDF_TEXTPAGE text_page,
                              const std::vector<UserRect>& annotations) {
  PageObjects found;
  for (const UserRect& rect : annotations) found.covers.push_back({.index = kAnnotationIndex, .bounds = rect});
  found.annotation_covers = found.covers.size();
  ObjectPass(api, text_page, found).walk_page(page);
  return found;
}

std::vector<Cover>::iterator drawn_after(PageObjects& objects, std::uint64_t index) {
  const auto first = objects.covers.begin() + static_cast<std::ptrdiff_t>(objects.annotation_covers);
  return std::upper_bound(first, objects.covers.end(), index,
                          [](std::uint64_t at, const Cover& cover) { return at < cover.index; });
}

void push_hidden_item(const PageBox& box, std::uint16_t page, std::vector<ipc::Hit>& list, std::string_view kind,
                      const UserRect& rect, std::string text, bool text_needed) {
  if (list.size() >= kMaxHits || (text_needed && base::trim_white_space(text).empty())) return;
  const auto [ax, ay] = on_displayed_page(box, rect.left, rect.bottom);
  const auto [bx, by] = on_displayed_page(box, rect.right, rect.top);
  const float x = std::min(ax, bx), y = std::min(ay, by), w = std::fabs(ax - bx), h = std::fabs(ay - by);
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return;
  list.push_back({page, std::string(kind), {x, y, w, h}, std::move(text)});
}

}  // namespace kavro::pdf
