#include "pdf/privacy/page_pixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "pdf/render.h"

namespace kavro::pdf {
namespace {

// Pixels one drawn part may take (4 bytes each while drawn, 3 kept).
constexpr long long kMaxPartPixels = 4'000'000;
// A channel of two blurred drawings differing by more than this is a
// difference, not noise.
constexpr int kNoise = 48;
// The least difference a reader sees on a flat ground, between two drawings
// made alike but for one object: a watermark at a quarter of its colour
// differs by 32.
constexpr int kFaintDifference = 6;
// Of all the pixels of a text's box, and of the text's own pixels in the
// space of one character, the shares another drawing may show otherwise
// and still show the same text.
constexpr float kMismatchedShare = 0.1f;
constexpr float kMismatchedCell = 0.05f;
// Fewer pixels drawn otherwise than this in a strip are a glyph's edge.
constexpr int kMinCellPixels = 8;
// Luminance spread (between the lightest and darkest twentieth of the
// pixels) below which a part shows one flat colour.
constexpr int kFlatSpread = 40;

int clamp_pixel(float value, int high) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<float>(high)) return high;
  return static_cast<int>(value);
}

int luminance(const std::uint8_t* p) { return (p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8; }

bool differ(const std::uint8_t* a, const std::uint8_t* b, int noise = kNoise) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(a[c] - b[c]) > noise) return true;
  }
  return false;
}

// Whether pixel (x, y) of `a` is drawn in `b` too, or a pixel beside it:
// the same thing drawn on another grid (a picture of text put back where
// the text was) lies up to a pixel off.
bool drawn_near(const DrawnPart& a, const DrawnPart& b, int x, int y) {
  for (int dy = std::max(y - 1, 0); dy <= std::min(y + 1, b.height() - 1); ++dy) {
    for (int dx = std::max(x - 1, 0); dx <= std::min(x + 1, b.width() - 1); ++dx) {
      if (!differ(a.at(x, y), b.at(dx, dy))) return true;
    }
  }
  return false;
}

}  // namespace

std::pair<float, float> on_displayed_page(const PageBox& box, float x, float y) {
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

PixelRect DrawnPart::pixels_of(const UserRect& rect) const {
  const auto [ax, ay] = on_displayed_page(box_, rect.left, rect.bottom);
  const auto [bx, by] = on_displayed_page(box_, rect.right, rect.top);
  const float left = std::min(ax, bx) * sx_ - static_cast<float>(left_);
  const float top = std::min(ay, by) * sy_ - static_cast<float>(top_);
  const float right = std::max(ax, bx) * sx_ - static_cast<float>(left_);
  const float bottom = std::max(ay, by) * sy_ - static_cast<float>(top_);
  return {clamp_pixel(std::floor(left), width_), clamp_pixel(std::floor(top), height_),
          clamp_pixel(std::ceil(right), width_), clamp_pixel(std::ceil(bottom), height_)};
}

std::optional<DrawnPart> PageDrawer::draw(const UserRect& area, float scale) const {
  float page_width = 0, page_height = 0;
  {
    auto api = pdfium();
    page_width = api->FPDF_GetPageWidthF(page_);
    page_height = api->FPDF_GetPageHeightF(page_);
  }
  if (!(page_width > 0) || !(page_height > 0) || !(scale > 0)) return std::nullopt;
  const auto [ax, ay] = on_displayed_page(box_, area.left, area.bottom);
  const auto [bx, by] = on_displayed_page(box_, area.right, area.top);
  // A pixel of margin on each side: the blur reads the neighbours.
  const float left = std::max(std::min(ax, bx) - 1 / scale, 0.0f);
  const float top = std::max(std::min(ay, by) - 1 / scale, 0.0f);
  const float right = std::min(std::max(ax, bx) + 1 / scale, page_width);
  const float bottom = std::min(std::max(ay, by) + 1 / scale, page_height);
  if (!(right > left) || !(bottom > top)) return std::nullopt;
  const float wanted = (right - left) * (bottom - top) * scale * scale;
  if (wanted > static_cast<float>(kMaxPartPixels)) scale *= std::sqrt(static_cast<float>(kMaxPartPixels) / wanted);
  const float whole_width = std::round(page_width * scale), whole_height = std::round(page_height * scale);
  if (!(whole_width >= 1 && whole_height >= 1 && whole_width < 1e6f && whole_height < 1e6f)) return std::nullopt;
  DrawnPart part;
  part.box_ = box_;
  part.sx_ = whole_width / page_width;
  part.sy_ = whole_height / page_height;
  const int width = static_cast<int>(whole_width), height = static_cast<int>(whole_height);
  const PixelWindow window{clamp_pixel(std::floor(left * part.sx_), width),
                           clamp_pixel(std::floor(top * part.sy_), height), 0, 0};
  const int x1 = clamp_pixel(std::ceil(right * part.sx_), width),
            y1 = clamp_pixel(std::ceil(bottom * part.sy_), height);
  PixelWindow cut = window;
  cut.width = x1 - window.x;
  cut.height = y1 - window.y;
  if (cut.width <= 0 || cut.height <= 0) return std::nullopt;
  std::vector<std::uint8_t> buffer;
  auto drawn = draw_page_pixels(doc_, page_, index_, width, height, true, &buffer, &cut);
  if (!drawn) return std::nullopt;
  part.left_ = cut.x;
  part.top_ = cut.y;
  part.width_ = cut.width;
  part.height_ = cut.height;
  part.rgb_.resize(static_cast<std::size_t>(cut.width) * static_cast<std::size_t>(cut.height) * 3);
  for (int y = 0; y < cut.height; ++y) {
    for (int x = 0; x < cut.width; ++x) {
      std::array<int, 3> sum{};
      int n = 0;
      for (int dy = std::max(y - 1, 0); dy <= std::min(y + 1, cut.height - 1); ++dy) {
        for (int dx = std::max(x - 1, 0); dx <= std::min(x + 1, cut.width - 1); ++dx) {
          const std::uint8_t* p = drawn->pixels + static_cast<std::ptrdiff_t>(dy) * drawn->stride + dx * 4;
          for (int c = 0; c < 3; ++c) sum[static_cast<std::size_t>(c)] += p[c];
          ++n;
        }
      }
      std::uint8_t* out =
          &part.rgb_[(static_cast<std::size_t>(y) * static_cast<std::size_t>(cut.width) + static_cast<std::size_t>(x)) *
                     3];
      for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(sum[static_cast<std::size_t>(c)] / n);
    }
  }
  return part;
}

Unshown::~Unshown() {
  auto api = pdfium();
  for (const auto& [object, mode] : modes_) api->FPDFTextObj_SetTextRenderMode(object, mode);
  for (const auto& [object, matrix] : matrices_) api->FPDFPageObj_SetMatrix(object, &matrix);
}

void Unshown::text(const PdfiumCall& api, FPDF_PAGEOBJECT object) {
  const int mode = api->FPDFTextObj_GetTextRenderMode(object);
  if (mode < 0 || !api->FPDFTextObj_SetTextRenderMode(object, 3)) return;
  modes_.emplace_back(object, mode);
}

void Unshown::object(const PdfiumCall& api, FPDF_PAGEOBJECT object) {
  // Far off any page, however the forms it is drawn through place it.
  static constexpr FsMatrix kAway{1e-3f, 0, 0, 1e-3f, -1e7f, -1e7f};
  FsMatrix matrix{};
  if (!api->FPDFPageObj_GetMatrix(object, &matrix) || !api->FPDFPageObj_SetMatrix(object, &kAway)) return;
  matrices_.emplace_back(object, matrix);
}

bool shows_something(const DrawnPart& part, const PixelRect& rect) {
  if (rect.empty()) return false;
  std::array<long long, 256> counts{};
  for (int y = rect.y0; y < rect.y1; ++y) {
    for (int x = rect.x0; x < rect.x1; ++x) ++counts[static_cast<std::size_t>(luminance(part.at(x, y)))];
  }
  const long long tail = rect.count() / 20;
  int dark = 0, light = 255;
  for (long long seen = 0; dark < 255 && (seen += counts[static_cast<std::size_t>(dark)]) <= tail;) ++dark;
  for (long long seen = 0; light > 0 && (seen += counts[static_cast<std::size_t>(light)]) <= tail;) --light;
  return light - dark >= kFlatSpread;
}

float differing_share(const DrawnPart& a, const DrawnPart& b, const PixelRect& rect) {
  if (rect.empty() || a.width() != b.width() || a.height() != b.height()) return 1;
  long long differing = 0;
  for (int y = rect.y0; y < rect.y1; ++y) {
    for (int x = rect.x0; x < rect.x1; ++x) differing += drawn_near(a, b, x, y) && drawn_near(b, a, x, y) ? 0 : 1;
  }
  return static_cast<float>(differing) / static_cast<float>(rect.count());
}

bool shows_same_text(const DrawnPart& shown, const DrawnPart& under, const PixelRect& rect,
                     const std::vector<bool>& text) {
  if (rect.empty() || shown.width() != under.width() || shown.height() != under.height() ||
      text.size() != static_cast<std::size_t>(rect.count())) {
    return false;
  }
  // Strips across the line, half as wide as it is high: about a character
  // each. A line drawn upright is one taller than wide.
  const int width = rect.x1 - rect.x0, height = rect.y1 - rect.y0;
  const bool across = width >= height;
  const int side = std::max(std::min(width, height) / 2, 2);
  std::vector<int> text_pixels(static_cast<std::size_t>((std::max(width, height) + side - 1) / side), 0);
  std::vector<int> text_differing(text_pixels.size(), 0);
  long long differing = 0;
  std::size_t i = 0;
  for (int y = rect.y0; y < rect.y1; ++y) {
    for (int x = rect.x0; x < rect.x1; ++x, ++i) {
      const bool same = drawn_near(shown, under, x, y) && drawn_near(under, shown, x, y);
      differing += same ? 0 : 1;
      if (!text[i]) continue;
      const auto cell = static_cast<std::size_t>((across ? x - rect.x0 : y - rect.y0) / side);
      ++text_pixels[cell];
      text_differing[cell] += same ? 0 : 1;
    }
  }
  if (static_cast<float>(differing) > kMismatchedShare * static_cast<float>(rect.count())) return false;
  for (std::size_t cell = 0; cell < text_pixels.size(); ++cell) {
    if (text_differing[cell] >= kMinCellPixels &&
        static_cast<float>(text_differing[cell]) > kMismatchedCell * static_cast<float>(text_pixels[cell])) {
      return false;
    }
  }
  return true;
}

std::vector<bool> differing_pixels(const DrawnPart& with, const DrawnPart& without, const PixelRect& rect,
                                   Difference least) {
  const int noise = least == Difference::faint ? kFaintDifference : kNoise;
  std::vector<bool> out;
  if (rect.empty() || with.width() != without.width() || with.height() != without.height()) return out;
  out.reserve(static_cast<std::size_t>(rect.count()));
  for (int y = rect.y0; y < rect.y1; ++y) {
    for (int x = rect.x0; x < rect.x1; ++x) out.push_back(differ(with.at(x, y), without.at(x, y), noise));
  }
  return out;
}

}  // namespace kavro::pdf
