// Pictures a reader sees only in part while the file holds them whole, so
// that any extractor gives them back: a dark box drawn over part of a scan
// (the commonest failed redaction of a picture), or a clip that crops much
// of a photo away.
#include <algorithm>
#include <cmath>

#include "pdf/privacy/page_objects.h"
#include "pdf/privacy/page_pixels.h"

namespace kavro::pdf {
namespace {

// Pictures smaller than this on the page, or of fewer samples a side, are
// icons and ornaments.
constexpr float kMinPictureArea = 400;
constexpr unsigned kMinPictureSamples = 16;
// The share of a picture a clip must leave out for it to count as cropped.
constexpr float kCroppedShare = 0.2f;
// A part hidden under a cover is at least this large, and this wide each way
// (not a border drawn over an edge).
constexpr float kMinHiddenArea = 20;
constexpr float kMinHiddenSide = 3;
// Hidden parts compared in drawings on one page; past them, a dark shape
// over a picture counts as hiding it.
constexpr std::size_t kMaxCompared = 32;
// Hidden parts are drawn with this many pixels along their longer side,
// within these scales (pixels a point).
constexpr float kComparedSide = 160;
constexpr float kMinScale = 0.5f;
constexpr float kMaxScale = 4;
// The share of a hidden part that must look otherwise once its cover is
// taken away.
constexpr float kChangedShare = 0.3f;

// Whether the picture under `part` shows something that `cover` takes
// away: drawn without the cover, the part shows more than a flat colour,
// and not what it shows with it.
bool hides_something(const PdfiumCall& api, const PageDrawer& drawer, FPDF_PAGEOBJECT cover, const UserRect& part) {
  const float side = std::max(part.right - part.left, part.top - part.bottom);
  const float scale = std::clamp(kComparedSide / std::max(side, 0.01f), kMinScale, kMaxScale);
  const auto with = drawer.draw(part, scale);
  std::optional<DrawnPart> without;
  {
    Unshown unshown;
    unshown.object(api, cover);
    without = drawer.draw(part, scale);
  }
  // Not drawn: judged by the shapes alone.
  if (!with || !without) return true;
  const PixelRect rect = with->pixels_of(part);
  return shows_something(*without, rect) && differing_share(*with, *without, rect) >= kChangedShare;
}

}  // namespace

void find_hidden_pictures(const PageDrawer& drawer, PageObjects& objects, const PageBox& box, std::uint16_t index,
                          ipc::Report& report) {
  auto api = pdfium();
  std::size_t compared = 0;
  const auto annotations_end = objects.covers.begin() + static_cast<std::ptrdiff_t>(objects.annotation_covers);
  for (const PictureRecord& picture : objects.pictures) {
    ImageMetadata metadata{};
    if (!api->FPDFImageObj_GetImageMetadata(picture.object, nullptr, &metadata) ||
        metadata.width < kMinPictureSamples || metadata.height < kMinPictureSamples) {
      continue;
    }
    const PaintedArea painted = PaintedArea::of_object(api, picture.object, true, 0, picture.bounds, picture.placement);
    const float placed = painted.outline_area();
    if (!(placed >= kMinPictureArea)) continue;
    const float shown = painted.painted_within(picture.bounds);
    if (shown < (1 - kCroppedShare) * placed) {
      push_hidden_item(box, index, report.hidden, "clippedPicture", shown > 0 ? painted.box() : picture.bounds, {},
                       false);
    }
    const auto hide = [&](Cover& cover) {
      const UserRect met = overlap(painted.box(), cover.bounds);
      if (std::min(met.right - met.left, met.top - met.bottom) < kMinHiddenSide || area(met) < kMinHiddenArea) return;
      const PaintedArea& over = cover.painted_area(api);
      if (painted.painted_with(over) < kMinHiddenArea) return;
      const UserRect part = overlap(painted.box(), over.box());
      if (cover.object != nullptr && compared++ < kMaxCompared && !hides_something(api, drawer, cover.object, part)) {
        return;
      }
      push_hidden_item(box, index, report.covered, "coveredPicture", part, {}, false);
    };
    for (auto cover = objects.covers.begin(); cover != annotations_end; ++cover) hide(*cover);
    for (auto cover = drawn_after(objects, picture.index); cover != objects.covers.end(); ++cover) {
      if (cover->dark) hide(*cover);
    }
  }
}

}  // namespace kavro::pdf
