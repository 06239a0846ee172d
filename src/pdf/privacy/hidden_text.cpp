// The page pass of the privacy report: text a reader of the page does not
// see (under a later opaque shape, image or covering annotation; off the
// page, invisible, clipped away, tiny or the colour of its background), and
// scanned pages.
#include <algorithm>
#include <cmath>
#include <limits>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/unicode.h"
#include "base/utf8.h"
#include "pdf/document.h"
#include "pdf/object_texts.h"
#include "pdf/objects.h"
#include "pdf/page_attrs.h"
#include "pdf/pdfium.h"
#include "pdf/privacy/internal.h"
#include "pdf/privacy/painted_area.h"
#include "pdf/render.h"

namespace kavro::pdf {
namespace {

// Pages examined; past it the report says it is partial.
constexpr int kMaxReportPages = 400;
constexpr int kMaxPageObjects = 60'000;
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

struct Rgb {
  int r = 0, g = 0, b = 0;
};

struct TextRecord {
  std::string text;
  std::uint64_t index = 0;
  UserRect box;
  float size = 0;
  bool invisible = false;
  bool clipped = false;  // its clip paths leave none of it to be drawn
  Rgb fill;
};

// A later object or annotation that may hide text: first judged by its
// bounds, then, where those would hide it, by what it paints.
struct Cover {
  std::uint64_t index = 0;
  UserRect bounds;
  FPDF_PAGEOBJECT object = nullptr;  // none for an annotation
  bool image = false;
  int fill_mode = 0;
  std::optional<PaintedArea> painted;

  const PaintedArea& painted_area(const PdfiumCall& api) {
    if (!painted) {
      painted = object == nullptr ? PaintedArea(bounds) : PaintedArea::of_object(api, object, image, fill_mode, bounds);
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

bool bounds_of(const PdfiumCall& api, FPDF_PAGEOBJECT object, int type, UserRect& box) {
  if (type == kTypeText || type == kTypeImage) {
    FsQuadPointsF q{};
    if (!api->FPDFPageObj_GetRotatedBounds(object, &q)) return false;
    box = {std::min({q.x1, q.x2, q.x3, q.x4}), std::min({q.y1, q.y2, q.y3, q.y4}), std::max({q.x1, q.x2, q.x3, q.x4}),
           std::max({q.y1, q.y2, q.y3, q.y4})};
    return true;
  }
  float l = 0, b = 0, r = 0, t = 0;
  if (!api->FPDFPageObj_GetBounds(object, &l, &b, &r, &t)) return false;
  box = {std::min(l, r), std::min(b, t), std::max(l, r), std::max(b, t)};
  return true;
}

// The page's text objects and the covers drawn among them, in object order.
void object_pass(const PdfiumCall& api, FPDF_PAGE page, FPDF_TEXTPAGE text_page, std::vector<TextRecord>& records,
                 std::vector<Cover>& covers) {
  const ObjectTexts texts(api, text_page);
  for (int i = 0; i < kMaxPageObjects; ++i) {
    FPDF_PAGEOBJECT object = api->FPDFPage_GetObject(page, i);
    if (object == nullptr) break;
    const int type = api->FPDFPageObj_GetType(object);
    UserRect box;
    if (!bounds_of(api, object, type, box)) continue;
    if (type == kTypeText) {
      std::string text = utf16_units_lossy(texts.of(object));
      if (base::trim_white_space(text).empty()) continue;
      TextRecord record{std::move(text), static_cast<std::uint64_t>(i), box, 0, false, false, {}};
      unsigned r = 0, g = 0, b = 0, a = 0;
      if (api->FPDFPageObj_GetFillColor(object, &r, &g, &b, &a) && r <= 255 && g <= 255 && b <= 255) {
        record.fill = {static_cast<int>(r), static_cast<int>(g), static_cast<int>(b)};
      }
      const int mode = api->FPDFTextObj_GetTextRenderMode(object);
      record.invisible = mode == 3 || mode == 7;
      float size = 0;
      if (!api->FPDFTextObj_GetFontSize(object, &size)) size = 0;
      FsMatrix matrix{};
      const float d = api->FPDFPageObj_GetMatrix(object, &matrix) ? matrix.d : 0.0f;
      record.size = size * d;
      record.clipped = PaintedArea::within_clip(api, object, box).clips_away(box);
      records.push_back(std::move(record));
      continue;
    }
    if (api->FPDFPageObj_HasTransparency(object)) continue;
    bool opaque = type == kTypeImage;
    int fill_mode = 0;
    if (type == kTypePath) {
      FPDF_BOOL stroke = 0;
      unsigned r = 0, g = 0, b = 0, a = 0;
      opaque = api->FPDFPath_GetDrawMode(object, &fill_mode, &stroke) && (fill_mode == 1 || fill_mode == 2) &&
               api->FPDFPageObj_GetFillColor(object, &r, &g, &b, &a) && a == 255;
    }
    if (opaque && area(box) > kMinCoverArea) {
      covers.push_back({static_cast<std::uint64_t>(i), box, object, type == kTypeImage, fill_mode, std::nullopt});
    }
  }
}

// The text layer's characters centred inside `rect`, borders included.
std::string chars_inside(const PdfiumCall& api, FPDF_TEXTPAGE text_page, const UserRect& rect) {
  std::string out;
  const int count = api->FPDFText_CountChars(text_page);
  for (int i = 0; i < count && out.size() <= kMaxCoveredBytes; ++i) {
    const unsigned int code = api->FPDFText_GetUnicode(text_page, i);
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) continue;
    FsRectF r{};
    if (!api->FPDFText_GetLooseCharBox(text_page, i, &r)) continue;
    const float cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    if (cx < rect.left || cx > rect.right || cy < rect.bottom || cy > rect.top) continue;
    const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
    base::append_utf8(out, control ? U' ' : static_cast<char32_t>(code));
  }
  return out;
}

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
std::optional<DrawnPage> sample_image(const PdfiumDocument& doc, FPDF_PAGE page, std::vector<std::uint8_t>& buffer,
                                      float& scale) {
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
  auto drawn = draw_page_pixels(doc, page, static_cast<int>(target), static_cast<int>(std::round(tall)), true, &buffer);
  if (!drawn) return std::nullopt;
  scale = target / std::max(width, 1.0f);
  return std::move(*drawn);
}

Status scan_page(const PdfiumDocument& doc, std::uint16_t index, const std::vector<UserRect>& annotation_covers,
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
  for (const UserRect& rect : annotation_covers) covers.push_back({kAnnotationIndex, rect});
  std::vector<TextRecord> records;
  TextPageHandle text_page;
  {
    auto api = pdfium();
    text_page.reset(api->FPDFText_LoadPage(page.get()));
    if (!text_page) return fail(EngineError::internal("PDFium : lecture du texte de la page impossible"));
    object_pass(api, page.get(), text_page.get(), records, covers);
  }
  if (records.empty()) return {};

  const UserRect clamped{std::max(box.x0, -kOffPageClamp), std::max(box.y0, -kOffPageClamp),
                         std::min(box.x1, kOffPageClamp), std::min(box.y1, kOffPageClamp)};
  float scale = 0;
  const auto image = sample_image(doc, page.get(), buffer, scale);
  // Not drawn, not vouched for: the report says so rather than look clean.
  if (!image) ++report.undrawn_pages;
  const Sampler sampler{image ? &*image : nullptr, &box, scale};
  auto api = pdfium();
  for (const TextRecord& record : records) {
    // What is not drawn at all is hidden by no cover.
    if (!record.invisible && !record.clipped) {
      const float text_area = std::max(area(record.box), 0.01f);
      bool hit = false;
      UserRect shared;
      for (Cover& cover : covers) {
        // What an object paints lies within its bounds: most covers are
        // ruled out by those alone.
        if (cover.index <= record.index || area(overlap(record.box, cover.bounds)) < kCoveredShare * text_area) {
          continue;
        }
        const PaintedArea& painted = cover.painted_area(api);
        if (painted.painted_within(record.box) >= kCoveredShare * text_area) {
          shared = overlap(record.box, painted.box());
          hit = true;
          break;
        }
      }
      if (hit) {
        // Each lookup walks the page's characters: none once the list is full.
        if (report.covered.size() >= kMaxHits) continue;
        std::string text = collapse_truncate(chars_inside(api, text_page.get(), shared), kHitChars);
        if (text.empty()) text = collapse_truncate(record.text, kHitChars);
        push_hidden_item(box, index, report.covered, "covered", shared, std::move(text));
        continue;
      }
    }
    const UserRect& b = record.box;
    std::string_view kind;
    if (b.right < clamped.left || b.left > clamped.right || b.top < clamped.bottom || b.bottom > clamped.top) {
      kind = "offPage";
    } else if (record.invisible) {
      if (scanned) continue;  // a recognised-text layer over a scan
      kind = "invisible";
    } else if (record.clipped) {
      kind = "clipped";
    } else if (record.size > 0 && record.size < 1) {
      kind = "tiny";
    } else if (image && same_color(sampler, record)) {
      kind = "sameColor";
    } else {
      continue;
    }
    push_hidden_item(box, index, report.hidden, kind, record.box, collapse_truncate(record.text, kHitChars));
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

Status scan_pages(const PdfiumDocument& doc, const std::vector<std::vector<UserRect>>& annotation_covers,
                  ipc::Report& report) {
  int n = 0;
  {
    auto api = pdfium();
    n = api->FPDF_GetPageCount(doc.handle());
  }
  report.partial = n > kMaxReportPages;
  const std::vector<UserRect> none;
  std::vector<std::uint8_t> buffer;  // one page's pixels, reused from page to page
  for (int i = 0; i < std::min(n, kMaxReportPages); ++i) {
    const auto index = static_cast<std::uint16_t>(i);
    const auto& covers = index < annotation_covers.size() ? annotation_covers[index] : none;
    if (auto page = scan_page(doc, index, covers, buffer, report); !page) return page;
  }
  return {};
}

}  // namespace kavro::pdf
