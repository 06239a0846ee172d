// The page pass of the privacy report: text a reader of the page does not
// see (under a later opaque shape, image or covering annotation that does
// not show it; off the page, invisible, clipped away, tiny or the colour of
// its background), pictures partly hidden, hidden notes, and scanned pages.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <qpdf/QPDFObjectHandle.hh>
#include <unordered_map>

#include "base/unicode.h"
#include "base/utf8.h"
#include "pdf/document.h"
#include "pdf/matrix.h"
#include "pdf/objects.h"
#include "pdf/page_attrs.h"
#include "pdf/pdfium.h"
#include "pdf/privacy/internal.h"
#include "pdf/privacy/page_objects.h"
#include "pdf/privacy/page_pixels.h"
#include "pdf/render.h"

namespace kavro::pdf {
namespace {

constexpr std::size_t kHitChars = 120;
// Covered text is gathered up to just past this many bytes.
constexpr std::size_t kMaxCoveredBytes = 400;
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
// Text compared with what covers it is drawn at the scale of the pictures
// over it, else about this many pixels tall; within these scales (pixels a
// point), and in parts of at most so many pixels.
constexpr float kComparedHeight = 28;
constexpr float kMinCompareScale = 4;
constexpr float kMaxCompareScale = 8;
constexpr float kMaxDrawnPixels = 3'000'000;
// Scale of the drawings that tell whether text shows at all.
constexpr float kShowScale = 2;
// Drawings made to compare covered text on one page; text under covers not
// compared by then counts as hidden.
constexpr std::size_t kMaxDrawings = 30;
// Text pixels fewer than this show no text to compare.
constexpr std::size_t kMinTextPixels = 4;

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

  // The boxes of the glyphs of `object` that show something (spaces and
  // marks PDFium reads as controls aside).
  const std::vector<UserRect>& glyphs_of(const PdfiumCall& api, FPDF_TEXTPAGE text_page, FPDF_PAGEOBJECT object) {
    if (!read_) read(api, text_page);
    static const std::vector<UserRect> kNone;
    const auto found = glyphs_.find(object);
    return found == glyphs_.end() ? kNone : found->second;
  }

  // The characters of `object` centred where `shown` paints nothing, and
  // the box that holds them; nothing when all of them show.
  std::optional<std::pair<std::string, UserRect>> left_out(const PdfiumCall& api, FPDF_TEXTPAGE text_page,
                                                           FPDF_PAGEOBJECT object, const PaintedArea& shown) {
    if (!read_) read(api, text_page);
    std::string out;
    std::optional<UserRect> box;
    for (const Centre& c : centres_) {
      if (c.object != object || shown.paints_at(c.x, c.y)) continue;
      if (out.size() <= kMaxCoveredBytes) base::append_utf8(out, c.code);
      if (c.code == U' ') continue;
      box = box ? UserRect{std::min(box->left, c.box.left), std::min(box->bottom, c.box.bottom),
                           std::max(box->right, c.box.right), std::max(box->top, c.box.top)}
                : c.box;
    }
    if (!box) return std::nullopt;
    return std::pair{std::move(out), *box};
  }

 private:
  struct Centre {
    float x, y;
    char32_t code;
    FPDF_PAGEOBJECT object;
    UserRect box;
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
      centres_.push_back({(r.left + r.right) / 2,
                          (r.top + r.bottom) / 2,
                          control ? U' ' : static_cast<char32_t>(code),
                          api->FPDFText_GetTextObject(text_page, i),
                          {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                           std::max(r.top, r.bottom)}});
      const Centre& c = centres_.back();
      if (c.code != U' ' && !base::is_white_space(c.code) && area(c.box) > 0) glyphs_[c.object].push_back(c.box);
    }
  }

  bool read_ = false;
  std::vector<Centre> centres_;
  std::unordered_map<FPDF_PAGEOBJECT, std::vector<UserRect>> glyphs_;
};

// The page as rendered for the colour test, read at points of user space.
struct Sampler {
  const DrawnPage* image = nullptr;
  const PageBox* box = nullptr;
  float scale = 0;  // pixels per point

  std::optional<Rgb> at(float x, float y) const {
    const auto [dx, dy] = on_displayed_page(*box, x, y);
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

// Where the first cover in [first, last) that paints over most of `record`
// meets it. Most of its glyphs (`glyphs`, their boxes, asked for once a
// cover passes the other tests; none when the text layer holds none of
// them) must lie under it too: a text whose middle was cut out under a
// picture of its zone keeps a box that the picture fills, while the glyphs
// left all lie beside it.
template <class Glyphs>
std::optional<UserRect> cover_over(const PdfiumCall& api, const TextRecord& record, const Glyphs& glyphs,
                                   std::vector<Cover>::iterator first, std::vector<Cover>::iterator last) {
  const float text_area = std::max(area(record.box), 0.01f);
  for (auto cover = first; cover != last; ++cover) {
    // What an object paints lies within its bounds: most covers are ruled
    // out by those alone.
    if (area(overlap(record.box, cover->bounds)) < kCoveredShare * text_area) continue;
    const PaintedArea& painted = cover->painted_area(api);
    if (painted.painted_within(record.box) < kCoveredShare * text_area) continue;
    float glyphs_area = 0, under = 0;
    for (const UserRect& glyph : glyphs()) {
      glyphs_area += area(glyph);
      under += painted.painted_within(glyph);
    }
    if (under < kCoveredShare * glyphs_area) continue;
    return overlap(record.box, painted.box());
  }
  return std::nullopt;
}

UserRect hull(const UserRect& a, const UserRect& b) {
  return {std::min(a.left, b.left), std::min(a.bottom, b.bottom), std::max(a.right, b.right), std::max(a.top, b.top)};
}

// Texts drawn with transparency that show nothing: drawn with them shown
// invisibly, their boxes look the same (a soft mask that is zero there, a
// blend that leaves the backdrop).
void mark_unshown_texts(const PageDrawer& drawer, std::vector<TextRecord>& records) {
  std::vector<TextRecord*> candidates;
  std::optional<UserRect> all;
  for (TextRecord& record : records) {
    if (!record.transparent || record.invisible) continue;
    candidates.push_back(&record);
    all = all ? hull(*all, record.box) : record.box;
  }
  if (candidates.empty()) return;
  const auto with = drawer.draw(*all, kShowScale);
  std::optional<DrawnPart> without;
  {
    Unshown unshown;
    auto api = pdfium();
    for (const TextRecord* record : candidates) unshown.text(api, record->object);
    without = drawer.draw(*all, kShowScale);
  }
  if (!with || !without) return;
  for (TextRecord* record : candidates) {
    const PixelRect rect = with->pixels_of(record->box);
    // Drawn alike but for the texts: a faint text (a watermark) shows.
    const auto shown = differing_pixels(*with, *without, rect, Difference::faint);
    if (!rect.empty() && std::none_of(shown.begin(), shown.end(), [](bool b) { return b; })) record->invisible = true;
  }
}

// The pixels a point of the picture `object`, drawn through `placement`,
// holds along its finer side; nothing for another object.
std::optional<float> picture_scale(const PdfiumCall& api, FPDF_PAGEOBJECT object, const Placement& placement) {
  ImageMetadata metadata{};
  FsMatrix own{};
  if (!api->FPDFImageObj_GetImageMetadata(object, nullptr, &metadata) || !api->FPDFPageObj_GetMatrix(object, &own)) {
    return std::nullopt;
  }
  const FsMatrix m = concat(own, placement.to_page);
  const float across = std::hypot(m.a, m.b), down = std::hypot(m.c, m.d);
  if (!(across > 0) || !(down > 0)) return std::nullopt;
  return std::max(static_cast<float>(metadata.width) / across, static_cast<float>(metadata.height) / down);
}

// Which of the texts that later objects cover are hidden by them: those
// whose covers, drawn or not, leave the box looking different. A picture of
// the page over its own text (as a redaction puts back what it did not
// remove) shows the text; a box, a photo or a picture of other words does
// not. Texts under the same covers are drawn together, at the scale of the
// pictures among the covers, where a picture of the page matches the text
// under it pixel for pixel.
std::vector<bool> hidden_by_objects(const PdfiumCall& api, const PageDrawer& drawer, PageObjects& objects,
                                    const std::vector<std::size_t>& candidates) {
  std::vector<bool> hidden(candidates.size(), true);
  std::map<std::vector<std::size_t>, std::vector<std::size_t>> sets;  // cover indexes -> candidate positions
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const TextRecord& record = objects.texts[candidates[i]];
    std::vector<std::size_t> covers;
    for (auto cover = drawn_after(objects, record.index); cover != objects.covers.end(); ++cover) {
      if (area(overlap(record.box, cover->bounds)) > 0) {
        covers.push_back(static_cast<std::size_t>(cover - objects.covers.begin()));
      }
    }
    sets[std::move(covers)].push_back(i);
  }
  std::size_t drawings = 0;
  for (auto& [covers, members] : sets) {
    std::optional<float> scale;
    for (const std::size_t cover : covers) {
      const Cover& c = objects.covers[cover];
      if (!c.image) continue;
      if (const auto own = picture_scale(api, c.object, c.placement)) scale = std::max(scale.value_or(0.0f), *own);
    }
    if (!scale) {
      float lowest = std::numeric_limits<float>::infinity();
      for (const std::size_t i : members) {
        const UserRect& box = objects.texts[candidates[i]].box;
        lowest = std::min(lowest, box.top - box.bottom);
      }
      scale = kComparedHeight / std::max(lowest, 0.01f);
    }
    scale = std::clamp(*scale, kMinCompareScale, kMaxCompareScale);
    // Top down, in parts no larger than one drawing may be.
    std::sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
      return objects.texts[candidates[a]].box.top > objects.texts[candidates[b]].box.top;
    });
    for (std::size_t first = 0; first < members.size() && drawings < kMaxDrawings;) {
      UserRect all = objects.texts[candidates[members[first]]].box;
      std::size_t last = first + 1;
      for (; last < members.size(); ++last) {
        const UserRect grown = hull(all, objects.texts[candidates[members[last]]].box);
        if (area(grown) * *scale * *scale > kMaxDrawnPixels) break;
        all = grown;
      }
      drawings += 3;
      const auto covered = drawer.draw(all, *scale);
      std::optional<DrawnPart> uncovered, bare;
      {
        Unshown unshown;
        for (const std::size_t cover : covers) unshown.object(api, objects.covers[cover].object);
        uncovered = drawer.draw(all, *scale);
        for (std::size_t k = first; k < last; ++k) unshown.text(api, objects.texts[candidates[members[k]]].object);
        bare = drawer.draw(all, *scale);
      }
      for (std::size_t k = first; k < last && covered && uncovered && bare; ++k) {
        const std::size_t i = members[k];
        const PixelRect rect = covered->pixels_of(objects.texts[candidates[i]].box);
        const std::vector<bool> text = differing_pixels(*uncovered, *bare, rect);
        if (static_cast<std::size_t>(std::count(text.begin(), text.end(), true)) < kMinTextPixels) continue;
        hidden[i] = !shows_same_text(*covered, *uncovered, rect, text);
      }
      first = last;
    }
  }
  return hidden;
}

// Which texts shown invisibly lie on a picture that shows something under
// them: a recognised-text layer over the scan it was read from, wherever
// the scan is drawn. Not for a scanned page, whose layer is known already.
std::vector<bool> on_their_pictures(const PdfiumCall& api, const PageDrawer& drawer, const PageObjects& objects) {
  std::vector<bool> on(objects.texts.size(), false);
  std::optional<UserRect> all;
  std::vector<PaintedArea> pictures;
  for (std::size_t i = 0; i < objects.texts.size(); ++i) {
    const TextRecord& record = objects.texts[i];
    if (!record.declared) continue;
    if (pictures.empty()) {
      for (const PictureRecord& picture : objects.pictures) {
        pictures.push_back(PaintedArea::of_object(api, picture.object, true, 0, picture.bounds, picture.placement));
      }
    }
    const float text_area = std::max(area(record.box), 0.01f);
    on[i] = std::any_of(pictures.begin(), pictures.end(), [&](const PaintedArea& picture) {
      return area(overlap(record.box, picture.box())) >= kCoveredShare * text_area &&
             picture.painted_within(record.box) >= kCoveredShare * text_area;
    });
    if (on[i]) all = all ? hull(*all, record.box) : record.box;
  }
  if (!all) return on;
  const auto drawn = drawer.draw(*all, kShowScale);
  for (std::size_t i = 0; i < on.size(); ++i) {
    on[i] = on[i] && drawn && shows_something(*drawn, drawn->pixels_of(objects.texts[i].box));
  }
  return on;
}

// What a reader of the page cannot see of the text PDFium reads, by kind.
void classify_records(const PdfiumDocument& doc, FPDF_PAGE page, FPDF_TEXTPAGE text_page, std::uint16_t index,
                      const PageBox& box, bool scanned, PageObjects& objects, std::vector<std::uint8_t>& buffer,
                      ipc::Report& report) {
  float scale = 0;
  const auto image = sample_image(doc, page, index, buffer, scale);
  // Not drawn, not vouched for: the report says so rather than look clean.
  if (!image) ++report.undrawn_pages;
  const Sampler sampler{image ? &*image : nullptr, &box, scale};
  const PageDrawer drawer(doc, page, index, box);
  mark_unshown_texts(drawer, objects.texts);

  auto api = pdfium();
  CharCentres chars;
  // Where each text is covered, and whether by an annotation (which no
  // drawing of the page takes away) or only by later objects.
  std::vector<std::optional<UserRect>> covered(objects.texts.size());
  std::vector<std::size_t> by_objects;
  const auto annotations_end = objects.covers.begin() + static_cast<std::ptrdiff_t>(objects.annotation_covers);
  for (std::size_t i = 0; i < objects.texts.size(); ++i) {
    const TextRecord& record = objects.texts[i];
    // What is not drawn at all is hidden by no cover.
    if (record.invisible || record.clipped) continue;
    const auto glyphs = [&]() -> const std::vector<UserRect>& {
      return chars.glyphs_of(api, text_page, record.object);
    };
    covered[i] = cover_over(api, record, glyphs, objects.covers.begin(), annotations_end);
    if (covered[i]) continue;
    covered[i] = cover_over(api, record, glyphs, drawn_after(objects, record.index), objects.covers.end());
    if (covered[i]) by_objects.push_back(i);
  }
  if (!by_objects.empty()) {
    const std::vector<bool> hidden = hidden_by_objects(api, drawer, objects, by_objects);
    for (std::size_t k = 0; k < by_objects.size(); ++k) {
      if (!hidden[k]) covered[by_objects[k]].reset();
    }
  }

  std::optional<std::vector<bool>> on_pictures;
  for (std::size_t i = 0; i < objects.texts.size(); ++i) {
    const TextRecord& record = objects.texts[i];
    if (covered[i]) {
      if (report.covered.size() >= kMaxHits) continue;
      std::string text = collapse_truncate(chars.inside(api, text_page, *covered[i]), kHitChars);
      if (text.empty()) text = collapse_truncate(record.text, kHitChars);
      push_hidden_item(box, index, report.covered, "covered", *covered[i], std::move(text));
      continue;
    }
    std::string_view kind;
    if (off_page(box, record.box)) {
      kind = "offPage";
    } else if (record.invisible) {
      // A recognised-text layer over a scan: the page's or a picture's.
      if (scanned) continue;
      if (!on_pictures) on_pictures = on_their_pictures(api, drawer, objects);
      if ((*on_pictures)[i]) continue;
      kind = "invisible";
    } else if (record.clipped) {
      kind = "clipped";
    } else if (record.shown_in_part) {
      // A string drawn through a clip that shows its start alone: readers
      // take the rest all the same.
      if (auto hidden = chars.left_out(api, text_page, record.object, *record.shown_in_part)) {
        push_hidden_item(box, index, report.hidden, "clipped", hidden->second,
                         collapse_truncate(hidden->first, kHitChars));
      }
      continue;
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
  if (auto loads = doc.loadable(index); !loads) return fail(loads.error());
  PageHandle page;
  {
    auto api = pdfium();
    page.reset(api->FPDF_LoadPage(doc.handle(), index));
  }
  if (!page) return fail(ErrorCode::corrupted);
  const PageBox box = page_box(page.get());
  const bool scanned = is_scanned_page(page.get());
  if (scanned) ++report.scanned_pages;

  TextPageHandle text_page;
  PageObjects objects;
  {
    auto api = pdfium();
    text_page.reset(api->FPDFText_LoadPage(page.get()));
    if (!text_page) return fail(EngineError::internal("PDFium : lecture du texte de la page impossible"));
    objects = read_page_objects(api, page.get(), text_page.get(), findings.covers);
  }
  if (!objects.whole || !findings.read_whole) ++report.unread_pages;
  // Text seen small, as the content reads it: where PDFium saw it too (its
  // box holds where the text starts, and its letters are the text's, some
  // perhaps dropped as drawn over the one before) the content's reading
  // spells it better; elsewhere PDFium's text layer left it out.
  std::vector<const UnseenText*> unpaired;
  for (const UnseenText& run : findings.unseen) {
    const std::string letters = without_white_space(run.text);
    const auto paired = std::find_if(objects.texts.begin(), objects.texts.end(), [&](const TextRecord& record) {
      const UserRect& b = record.box;
      return record.size && *record.size < kMinSeenSize && run.x >= b.left - kSampleMargin &&
             run.x <= b.right + kSampleMargin && run.y >= b.bottom - kSampleMargin && run.y <= b.top + kSampleMargin &&
             is_subsequence(without_white_space(record.text), letters);
    });
    if (paired == objects.texts.end()) {
      unpaired.push_back(&run);
    } else {
      paired->text = run.text;
    }
  }
  if (!objects.texts.empty()) {
    classify_records(doc, page.get(), text_page.get(), index, box, scanned, objects, buffer, report);
  }
  if (!objects.pictures.empty())
    find_hidden_pictures(PageDrawer(doc, page.get(), index, box), objects, box, index, report);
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
  for (const HiddenNote& note : findings.notes) {
    push_hidden_item(box, index, report.hidden_notes, "hiddenNote", note.rect, collapse_truncate(note.text, kHitChars));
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
