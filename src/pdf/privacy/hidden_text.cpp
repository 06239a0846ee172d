// The page pass of the privacy report: text a reader of the page does not
// see (under a later opaque shape, image or covering annotation; off the
// page, invisible, clipped away, tiny or the colour of its background), and
// scanned pages.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/unicode.h"
#include "base/utf8.h"
#include "pdf/document.h"
#include "pdf/matrix.h"
#include "pdf/object_texts.h"
#include "pdf/objects.h"
#include "pdf/page_attrs.h"
#include "pdf/pdfium.h"
#include "pdf/privacy/internal.h"
#include "pdf/privacy/painted_area.h"
#include "pdf/render.h"

namespace kavro::pdf {
namespace {

// Objects examined on a page, those drawn through forms included: the work
// follows what the page draws.
constexpr int kMaxPageObjects = 60'000;
// Forms drawn inside forms deeper than this are not read.
constexpr std::size_t kMaxFormDepth = 16;
constexpr std::size_t kMaxHits = 500;
constexpr std::size_t kHitChars = 120;
// Covered text is gathered up to just past this many bytes.
constexpr std::size_t kMaxCoveredBytes = 400;
// Smaller shapes are decoration (bullets, rules), not covers.
constexpr float kMinCoverArea = 20;
constexpr float kCoveredShare = 0.6f;
// Rendered widths for the colour test, in pixels.
constexpr int kMinSampleWidth = 200;
constexpr int kMaxSampleWidth = 1400;
// A strip of a page taller than this is not worth its memory (100 MB).
constexpr float kMaxSampleHeight = 18'000;
// Background samples lie this far outside the text's box, in points.
constexpr float kSampleMargin = 1.5f;
// A channel differing by more than this from the text shows it.
constexpr int kSameColorTolerance = 23;
constexpr float kOffPageClamp = 1e9f;
constexpr std::uint64_t kAnnotationIndex = std::numeric_limits<std::uint64_t>::max();

constexpr int kTypeText = 1;
constexpr int kTypePath = 2;
constexpr int kTypeImage = 3;
constexpr int kTypeForm = 5;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

struct TextRecord {
  std::string text;
  std::uint64_t index = 0;
  UserRect box;
  std::optional<float> size;  // as seen on the page; nothing when unknown
  bool invisible = false;
  bool clipped = false;  // its clip paths leave none of it to be drawn
  Rgb fill;
};

// A later object or annotation that may hide text: first judged by its
// bounds, then, where those would hide it, by what it paints. Annotations
// count as drawn after every object.
struct Cover {
  std::uint64_t index = 0;
  UserRect bounds;
  FPDF_PAGEOBJECT object = nullptr;  // none for an annotation
  bool image = false;
  int fill_mode = 0;
  Placement placement;
  std::optional<PaintedArea> painted;

  const PaintedArea& painted_area(const PdfiumCall& api) {
    if (!painted) {
      painted = object == nullptr ? PaintedArea(bounds)
                                  : PaintedArea::of_object(api, object, image, fill_mode, bounds, placement);
    }
    return *painted;
  }
};

// Displayed-page coordinates (top-left origin, y downward) of a user-space point.
std::pair<float, float> to_displayed(const PageBox& box, float x, float y) {
  switch (box.rotation) {
    case 90:
      return {y - box.y0, x - box.x0};
    case 180:
      return {box.x1 - x, y - box.y0};
    case 270:
      return {box.y1 - y, box.x1 - x};
    default:
      return {x - box.x0, box.y1 - y};
  }
}

void push_hidden_item(const PageBox& box, std::uint16_t page, std::vector<ipc::Hit>& list, std::string_view kind,
                      const UserRect& rect, std::string text) {
  if (list.size() >= kMaxHits || base::trim_white_space(text).empty()) return;
  const auto [ax, ay] = to_displayed(box, rect.left, rect.bottom);
  const auto [bx, by] = to_displayed(box, rect.right, rect.top);
  const float x = std::min(ax, bx), y = std::min(ay, by), w = std::fabs(ax - bx), h = std::fabs(ay - by);
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return;
  list.push_back({page, std::string(kind), {x, y, w, h}, std::move(text)});
}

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

// The page's text objects and the covers drawn among them, in drawing order,
// those of forms included: a form is walked in place, through its matrix,
// as the page draws it (imposed and overlaid pages draw every page so).
class ObjectPass {
 public:
  ObjectPass(const PdfiumCall& api, FPDF_TEXTPAGE text_page, std::vector<TextRecord>& records,
             std::vector<Cover>& covers)
      : api_(api), texts_(api, text_page), records_(records), covers_(covers) {}

  void walk_page(FPDF_PAGE page) {
    for (int i = 0; visited_ < kMaxPageObjects; ++i) {
      FPDF_PAGEOBJECT object = api_->FPDFPage_GetObject(page, i);
      if (object == nullptr) break;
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
    if (api_->FPDFPageObj_HasTransparency(object)) return;
    bool opaque = type == kTypeImage;
    int fill_mode = 0;
    if (type == kTypePath) {
      FPDF_BOOL stroke = 0;
      unsigned r = 0, g = 0, b = 0, a = 0;
      opaque = api_->FPDFPath_GetDrawMode(object, &fill_mode, &stroke) && (fill_mode == 1 || fill_mode == 2) &&
               api_->FPDFPageObj_GetFillColor(object, &r, &g, &b, &a) && a == 255;
    }
    if (opaque && area(box) > kMinCoverArea) {
      covers_.push_back({index, box, object, type == kTypeImage, fill_mode, placement_, std::nullopt});
    }
  }

  void add_text(FPDF_PAGEOBJECT object, std::uint64_t index, const UserRect& box) {
    std::string text = utf16_units_lossy(texts_.of(object));
    if (base::trim_white_space(text).empty()) return;
    TextRecord record{std::move(text), index, box, std::nullopt, false, false, {}};
    unsigned r = 0, g = 0, b = 0, a = 0;
    if (api_->FPDFPageObj_GetFillColor(object, &r, &g, &b, &a) && r <= 255 && g <= 255 && b <= 255) {
      record.fill = {static_cast<int>(r), static_cast<int>(g), static_cast<int>(b)};
    }
    record.invisible = paints_nothing(api_, object);
    record.size = seen_size(api_, object, placement_.to_page);
    record.clipped = PaintedArea::within_clip(api_, object, box, placement_).clips_away(box);
    records_.push_back(std::move(record));
  }

  // A form's objects, through its matrix; a form nested deeper than the
  // guard is left unread.
  void walk_form(FPDF_PAGEOBJECT form) {
    FsMatrix own{};
    if (placement_.forms.size() >= kMaxFormDepth || !api_->FPDFPageObj_GetMatrix(form, &own)) return;
    const FsMatrix outer = placement_.to_page;
    placement_.forms.push_back({form, outer});
    placement_.to_page = concat(own, outer);
    const int count = api_->FPDFFormObj_CountObjects(form);
    for (int i = 0; i < count && visited_ < kMaxPageObjects; ++i) {
      if (FPDF_PAGEOBJECT object = api_->FPDFFormObj_GetObject(form, static_cast<unsigned long>(i))) visit(object);
    }
    placement_.to_page = outer;
    placement_.forms.pop_back();
  }

  const PdfiumCall& api_;
  const ObjectTexts texts_;
  std::vector<TextRecord>& records_;
  std::vector<Cover>& covers_;
  Placement placement_;
  std::uint64_t order_ = 0;
  int visited_ = 0;
};

// Whether `rect` lies wholly outside the page box (clamped, so that a box
// of huge numbers still holds what is drawn on it).
bool off_page(const PageBox& box, const UserRect& rect) {
  const UserRect clamped{std::max(box.x0, -kOffPageClamp), std::max(box.y0, -kOffPageClamp),
                         std::min(box.x1, kOffPageClamp), std::min(box.y1, kOffPageClamp)};
  return rect.right < clamped.left || rect.left > clamped.right || rect.top < clamped.bottom ||
         rect.bottom > clamped.top;
}

// The centres of the text layer's characters, read once a page: a covered
// hit takes those inside it.
class CharCentres {
 public:
  // The characters centred inside `rect`, borders included, in text-layer
  // order; control characters read as blanks.
  std::string inside(const PdfiumCall& api, FPDF_TEXTPAGE text_page, const UserRect& rect) {
    if (!read_) read(api, text_page);
    std::string out;
    for (const Centre& c : centres_) {
      if (out.size() > kMaxCoveredBytes) break;
      if (c.x < rect.left || c.x > rect.right || c.y < rect.bottom || c.y > rect.top) continue;
      base::append_utf8(out, c.code);
    }
    return out;
  }

 private:
  struct Centre {
    float x, y;
    char32_t code;
  };

  void read(const PdfiumCall& api, FPDF_TEXTPAGE text_page) {
    read_ = true;
    const int count = api->FPDFText_CountChars(text_page);
    for (int i = 0; i < count; ++i) {
      const unsigned int code = api->FPDFText_GetUnicode(text_page, i);
      if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) continue;
      FsRectF r{};
      if (!api->FPDFText_GetLooseCharBox(text_page, i, &r)) continue;
      const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
      centres_.push_back(
          {(r.left + r.right) / 2, (r.top + r.bottom) / 2, control ? U' ' : static_cast<char32_t>(code)});
    }
  }

  bool read_ = false;
  std::vector<Centre> centres_;
};

// The page as rendered for the colour test, read at points of user space.
struct Sampler {
  const DrawnPage* image = nullptr;
  const PageBox* box = nullptr;
  float scale = 0;  // pixels per point

  std::optional<Rgb> at(float x, float y) const {
    const auto [dx, dy] = to_displayed(*box, x, y);
    const auto pixel = [&](float v) -> long long {
      const float scaled = v * scale;
      if (std::isnan(scaled)) return 0;
      if (scaled >= 9.2e18f) return std::numeric_limits<long long>::max();
      if (scaled <= -9.2e18f) return std::numeric_limits<long long>::min();
      return static_cast<long long>(scaled);
    };
    const long long px = pixel(dx), py = pixel(dy);
    if (px < 0 || py < 0 || px >= image->width || py >= image->height) return std::nullopt;
    const std::uint8_t* p = image->pixels + py * image->stride + px * 4;
    return Rgb{p[0], p[1], p[2]};
  }
};

bool same_color(const Sampler& sampler, const TextRecord& record) {
  const UserRect& b = record.box;
  const float mx = (b.left + b.right) / 2, my = (b.bottom + b.top) / 2;
  const std::pair<float, float> points[] = {{b.left - kSampleMargin, my},
                                            {b.right + kSampleMargin, my},
                                            {mx, b.bottom - kSampleMargin},
                                            {mx, b.top + kSampleMargin}};
  int samples = 0;
  for (const auto& [x, y] : points) {
    const auto sample = sampler.at(x, y);
    if (!sample) continue;
    ++samples;
    if (std::abs(sample->r - record.fill.r) > kSameColorTolerance ||
        std::abs(sample->g - record.fill.g) > kSameColorTolerance ||
        std::abs(sample->b - record.fill.b) > kSameColorTolerance) {
      return false;
    }
  }
  return samples >= 3;
}

// The page drawn as the page view draws it, 200 to 1400 pixels wide; no
// image when PDFium cannot draw it.
std::optional<DrawnPage> sample_image(const PdfiumDocument& doc, FPDF_PAGE page, std::uint16_t index,
                                      std::vector<std::uint8_t>& buffer, float& scale) {
  float width = 0, height = 0;
  {
    auto api = pdfium();
    width = api->FPDF_GetPageWidthF(page);
    height = api->FPDF_GetPageHeightF(page);
  }
  const float rounded = std::isnan(width) ? 0.0f : std::round(width);
  const float target = std::clamp(rounded, static_cast<float>(kMinSampleWidth), static_cast<float>(kMaxSampleWidth));
  const float tall = target * height / std::max(width, 1.0f);
  if (!std::isfinite(tall) || tall < 1 || tall > static_cast<float>(kMaxSampleHeight)) return std::nullopt;
  auto drawn =
      draw_page_pixels(doc, page, index, static_cast<int>(target), static_cast<int>(std::round(tall)), true, &buffer);
  if (!drawn) return std::nullopt;
  scale = target / std::max(width, 1.0f);
  return std::move(*drawn);
}

// The text of `text` without its white space: the same text read by two
// readers that space it differently.
std::string without_white_space(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto c = base::decode_utf8(text, at);
    if (!c.valid || !base::is_white_space(c.code)) out.append(text.substr(at, c.length));
    at += c.length;
  }
  return out;
}

// Whether `part` is `whole` with some of its bytes left out.
bool is_subsequence(std::string_view part, std::string_view whole) {
  std::size_t at = 0;
  for (const char c : whole) {
    if (at < part.size() && part[at] == c) ++at;
  }
  return at == part.size();
}

// Where the first cover that is drawn after `record` and paints over most
// of it meets it, in list order: the `annotations` covering annotations
// first, then the page objects' covers, which follow in drawing order.
std::optional<UserRect> cover_over(const PdfiumCall& api, const TextRecord& record, std::vector<Cover>& covers,
                                   std::size_t annotations) {
  const float text_area = std::max(area(record.box), 0.01f);
  const auto hides = [&](Cover& cover) -> std::optional<UserRect> {
    // What an object paints lies within its bounds: most covers are ruled
    // out by those alone.
    if (area(overlap(record.box, cover.bounds)) < kCoveredShare * text_area) return std::nullopt;
    const PaintedArea& painted = cover.painted_area(api);
    if (painted.painted_within(record.box) < kCoveredShare * text_area) return std::nullopt;
    return overlap(record.box, painted.box());
  };
  const auto objects = covers.begin() + static_cast<std::ptrdiff_t>(annotations);
  for (auto cover = covers.begin(); cover != objects; ++cover) {
    if (auto shared = hides(*cover)) return shared;
  }
  const auto drawn_later = std::upper_bound(objects, covers.end(), record.index,
                                            [](std::uint64_t at, const Cover& cover) { return at < cover.index; });
  for (auto cover = drawn_later; cover != covers.end(); ++cover) {
    if (auto shared = hides(*cover)) return shared;
  }
  return std::nullopt;
}

// What a reader of the page cannot see of the text PDFium reads, by kind.
void classify_records(const PdfiumDocument& doc, FPDF_PAGE page, FPDF_TEXTPAGE text_page, std::uint16_t index,
                      const PageBox& box, bool scanned, const std::vector<TextRecord>& records,
                      std::vector<Cover>& covers, std::size_t annotations, std::vector<std::uint8_t>& buffer,
                      ipc::Report& report) {
  float scale = 0;
  const auto image = sample_image(doc, page, index, buffer, scale);
  // Not drawn, not vouched for: the report says so rather than look clean.
  if (!image) ++report.undrawn_pages;
  const Sampler sampler{image ? &*image : nullptr, &box, scale};
  CharCentres chars;
  auto api = pdfium();
  for (const TextRecord& record : records) {
    // What is not drawn at all is hidden by no cover.
    if (!record.invisible && !record.clipped) {
      if (const auto shared = cover_over(api, record, covers, annotations)) {
        if (report.covered.size() >= kMaxHits) continue;
        std::string text = collapse_truncate(chars.inside(api, text_page, *shared), kHitChars);
        if (text.empty()) text = collapse_truncate(record.text, kHitChars);
        push_hidden_item(box, index, report.covered, "covered", *shared, std::move(text));
        continue;
      }
    }
    std::string_view kind;
    if (off_page(box, record.box)) {
      kind = "offPage";
    } else if (record.invisible) {
      if (scanned) continue;  // a recognised-text layer over a scan
      kind = "invisible";
    } else if (record.clipped) {
      kind = "clipped";
    } else if (record.size && *record.size < kMinSeenSize) {
      kind = "tiny";
    } else if (image && same_color(sampler, record)) {
      kind = "sameColor";
    } else {
      continue;
    }
    push_hidden_item(box, index, report.hidden, kind, record.box, collapse_truncate(record.text, kHitChars));
  }
}

Status scan_page(const PdfiumDocument& doc, std::uint16_t index, const PageFindings& findings,
                 std::vector<std::uint8_t>& buffer, ipc::Report& report) {
  PageHandle page;
  {
    auto api = pdfium();
    page.reset(api->FPDF_LoadPage(doc.handle(), index));
  }
  if (!page) return fail(ErrorCode::corrupted);
  const PageBox box = page_box(page.get());
  const bool scanned = is_scanned_page(doc, index);
  if (scanned) ++report.scanned_pages;

  std::vector<Cover> covers;
  for (const UserRect& rect : findings.covers) covers.push_back({kAnnotationIndex, rect});
  std::vector<TextRecord> records;
  TextPageHandle text_page;
  {
    auto api = pdfium();
    text_page.reset(api->FPDFText_LoadPage(page.get()));
    if (!text_page) return fail(EngineError::internal("PDFium : lecture du texte de la page impossible"));
    ObjectPass(api, text_page.get(), records, covers).walk_page(page.get());
  }
  // Text seen small, as the content reads it: where PDFium saw it too (its
  // box holds where the text starts, and its letters are the text's, some
  // perhaps dropped as drawn over the one before) the content's reading
  // spells it better; elsewhere PDFium's text layer left it out.
  std::vector<const UnseenText*> unpaired;
  for (const UnseenText& run : findings.unseen) {
    const std::string letters = without_white_space(run.text);
    const auto paired = std::find_if(records.begin(), records.end(), [&](const TextRecord& record) {
      const UserRect& b = record.box;
      return record.size && *record.size < kMinSeenSize && run.x >= b.left - kSampleMargin &&
             run.x <= b.right + kSampleMargin && run.y >= b.bottom - kSampleMargin && run.y <= b.top + kSampleMargin &&
             is_subsequence(without_white_space(record.text), letters);
    });
    if (paired == records.end()) {
      unpaired.push_back(&run);
    } else {
      paired->text = run.text;
    }
  }
  if (!records.empty()) {
    classify_records(doc, page.get(), text_page.get(), index, box, scanned, records, covers, findings.covers.size(),
                     buffer, report);
  }
  for (const UnseenText* run : unpaired) {
    const UserRect at{run->x, run->y, run->x, run->y};
    std::string_view kind = "tiny";
    if (off_page(box, at)) {
      kind = "offPage";
    } else if (run->invisible) {
      if (scanned) continue;
      kind = "invisible";
    }
    push_hidden_item(box, index, report.hidden, kind, at, collapse_truncate(run->text, kHitChars));
  }
  return {};
}

}  // namespace

std::vector<UserRect> covering_rects(const QPDFObjectHandle& annots) {
  std::vector<UserRect> out;
  QPDFObjectHandle list = annots;
  if (!list.isArray()) return out;
  for (QPDFObjectHandle annot : list.getArrayAsVector()) {
    if (!annot.isDictionary()) continue;
    QPDFObjectHandle subtype = annot.getKey("/Subtype");
    if (!subtype.isName()) continue;
    const std::string name = subtype.getName();
    bool covering = name == "/Redact";
    if (name == "/Square" || name == "/FreeText") {
      QPDFObjectHandle interior = annot.getKey("/IC");
      QPDFObjectHandle opacity = annot.getKey("/CA");
      const bool filled = interior.isArray() && interior.getArrayNItems() >= 1;
      const double alpha = !annot.hasKey("/CA") ? 1.0 : opacity.isNumber() ? opacity.getNumericValue() : 0.0;
      covering = filled && alpha > 0.9;
    }
    if (!covering) continue;
    QPDFObjectHandle rect = annot.getKey("/Rect");
    if (!rect.isArray() || rect.getArrayNItems() != 4) continue;
    const auto v = numbers_to_f32(rect.getArrayAsVector());
    out.push_back({std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])});
  }
  return out;
}

Status scan_pages(const PdfiumDocument& doc, const std::vector<PageFindings>& pages, ipc::Report& report) {
  int n = 0;
  {
    auto api = pdfium();
    n = api->FPDF_GetPageCount(doc.handle());
  }
  report.partial = n > kMaxReportPages;
  const PageFindings none;
  std::vector<std::uint8_t> buffer;  // one page's pixels, reused from page to page
  for (int i = 0; i < std::min(n, kMaxReportPages); ++i) {
    const auto index = static_cast<std::uint16_t>(i);
    const PageFindings& findings = index < pages.size() ? pages[index] : none;
    if (auto page = scan_page(doc, index, findings, buffer, report); !page) return page;
  }
  return {};
}

}  // namespace kavro::pdf
