#include "pdf/save/redact_render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <string_view>

#include "base/inflate.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "pdf/accents.h"
#include "pdf/content_scan.h"
#include "pdf/document.h"
#include "pdf/limits.h"
#include "pdf/matrix.h"
#include "pdf/pdfium.h"
#include "pdf/render.h"
#include "pdf/save/kept_content.h"
#include "pdf/save/pdfium_edit.h"
#include "pdf/save/redaction_parts.h"
#include "pdf/text.h"

namespace kavro::pdf {
namespace {

// The pictures put back, compressed faster than PDFium would: they are a
// few per cent larger.
constexpr int kPictureLevel = 3;

// Two rectangles to restore are drawn as one where that covers at most this
// many times their area, and this many square points more: a picture of its
// own costs some 150 bytes before its pixels.
constexpr double kJoinedSpare = 1.5;
constexpr double kJoinedSlack = 4;

std::size_t char_count(std::string_view utf8) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size(); ++count) i += base::decode_utf8(utf8, i).length;
  return count;
}

bool is_word_char(char32_t c) { return base::is_alphabetic(c) || base::is_numeric(c); }

// The word without the characters that are neither letters nor digits at
// either end. The marks of its last letter stay: written apart, they make
// one character with it where the term is compared ("e" and U+0301 are
// "é"), and the letter alone would match nothing there.
std::string strip_word(std::string_view word) {
  const std::u32string chars = base::decode_utf8_lossy(word);
  std::size_t begin = 0, end = chars.size();
  while (begin < end && !is_word_char(chars[begin])) ++begin;
  while (end > begin && !is_word_char(chars[end - 1])) {
    std::size_t letter = end - 1;
    while (letter > begin && base::is_mark(chars[letter])) --letter;
    if (letter < end - 1 && is_word_char(chars[letter])) break;
    --end;
  }
  return base::encode_utf8(std::u32string_view(chars).substr(begin, end - begin));
}

// Lower-cased, with every run of white space made one space.
std::string normalized_words(std::string_view text) {
  const std::string lowered = base::lower_case(text);
  std::string out;
  bool space = false;
  for (std::size_t i = 0; i < lowered.size();) {
    const auto c = base::decode_utf8(lowered, i);
    if (c.valid && base::is_white_space(c.code)) {
      space = !out.empty();
    } else {
      if (space) out += ' ';
      space = false;
      out.append(lowered, i, c.length);
    }
    i += c.length;
  }
  return out;
}

// What a glyph PDFium cannot name reads as, through the name its font gives
// it: the text object that shows it and the character PDFium read for it.
using GlyphNamer = std::function<std::optional<std::u32string>(FPDF_PAGEOBJECT, std::uint32_t)>;

// The zone's characters in reading order, a space where the line changes.
// A glyph PDFium cannot name reads as `named` tells, or sets `unread`.
std::string zone_text(const std::vector<ipc::Ch>& chars, const std::vector<CharSource>& sources, const RedactZone& zone,
                      std::uint16_t rotation, const GlyphNamer* named, bool& unread) {
  // Lines run across the page as it is drawn, before its turn: on a page
  // turned a quarter, a line goes down the screen.
  const bool quarter = rotation == 90 || rotation == 270;
  std::string text;
  bool first = true;
  float previous = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const ipc::Ch& ch = chars[i];
    const float cx = ch.x + ch.w / 2, cy = ch.y + ch.h / 2;
    if (!(cx > zone.x && cx < zone.x + zone.w && cy > zone.y && cy < zone.y + zone.h)) continue;
    std::string read = ch.c;
    if (i < sources.size() && sources[i].unnamed != 0) {
      const auto name = named != nullptr && *named ? (*named)(sources[i].object, sources[i].unnamed) : std::nullopt;
      if (!name) {
        unread = true;
        continue;
      }
      read = base::encode_utf8(*name);
    }
    const float across = quarter ? cx : cy;
    if (!first && std::abs(across - previous) > std::max(quarter ? ch.w : ch.h, 1.0f) / 2) text += ' ';
    text += read;
    previous = across;
    first = false;
  }
  return text;
}

// Adds the terms under the zones of page `index`, whose text `page` holds,
// placed as on a page of box `box`: its characters are read once, for all
// its zones.
Status add_page_terms(FPDF_PAGE page, const PageBox& box, std::uint16_t index, const std::vector<RedactZone>& zones,
                      ReadUnder& read, const GlyphNamer* named = nullptr) {
  std::optional<std::vector<ipc::Ch>> chars;
  std::vector<CharSource> sources;
  for (const RedactZone& zone : zones) {
    if (zone.page != index) continue;
    if (!chars) {
      auto got = page_chars(page, box, kRedactCharsCap, sources);
      if (!got) return fail(got.error());
      chars = std::move(*got);
    }
    add_text_terms(zone_text(*chars, sources, zone, box.rotation, named, read.unread), read.terms);
  }
  return {};
}

// --- geometry of one zone page ------------------------------------------

struct DisplayRect {
  float x = 0, y = 0, w = 0, h = 0;
};

struct PageSpace {
  PageBox box;

  void to_page(float xd, float yd, float& xp, float& yp) const {
    switch (box.rotation) {
      case 90:
        xp = box.x0 + yd, yp = box.y0 + xd;
        break;
      case 180:
        xp = box.x1 - xd, yp = box.y0 + yd;
        break;
      case 270:
        xp = box.x1 - yd, yp = box.y1 - xd;
        break;
      default:
        xp = box.x0 + xd, yp = box.y1 - yd;
    }
  }

  void to_display(float xp, float yp, float& xd, float& yd) const {
    switch (box.rotation) {
      case 90:
        xd = yp - box.y0, yd = xp - box.x0;
        break;
      case 180:
        xd = box.x1 - xp, yd = yp - box.y0;
        break;
      case 270:
        xd = box.y1 - yp, yd = box.x1 - xp;
        break;
      default:
        xd = xp - box.x0, yd = box.y1 - yp;
    }
  }

  SpaceRect page_rect(const DisplayRect& r) const {
    float ax = 0, ay = 0, bx = 0, by = 0;
    to_page(r.x, r.y, ax, ay);
    to_page(r.x + r.w, r.y + r.h, bx, by);
    return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
  }

  DisplayRect display_rect(const SpaceRect& r) const {
    float ax = 0, ay = 0, bx = 0, by = 0;
    to_display(r.left, r.bottom, ax, ay);
    to_display(r.right, r.top, bx, by);
    const float x = std::min(ax, bx), y = std::min(ay, by);
    return {x, y, std::max(ax, bx) - x, std::max(ay, by) - y};
  }
};

bool overlaps(const SpaceRect& a, const SpaceRect& b) {
  return a.right > b.left && b.right > a.left && a.top > b.bottom && b.top > a.bottom;
}

SpaceRect hull(const SpaceRect& a, const SpaceRect& b) {
  return {std::min(a.left, b.left), std::min(a.bottom, b.bottom), std::max(a.right, b.right), std::max(a.top, b.top)};
}

// A window of the page drawn at `width` x `height` pixels (`sx`, `sy`
// pixels a point): R, G, B, A bytes, `stride` a row, its top-left pixel at
// (`x0`, `y0`) of the whole drawing.
struct Picture {
  std::uint8_t* pixels = nullptr;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0, stride = 0;
  int width = 0, height = 0;
  float sx = 0, sy = 0;

  std::uint8_t* at(int x, int y) const {
    return pixels + static_cast<std::ptrdiff_t>(y - y0) * stride + static_cast<std::ptrdiff_t>(x - x0) * 4;
  }
};

int clamp_floor(float value, int high) {
  if (!(value > 0)) return 0;
  return static_cast<int>(std::min(std::floor(value), static_cast<float>(high)));
}

int clamp_ceil(float value, int high) {
  if (!(value > 0)) return 0;
  return static_cast<int>(std::min(std::ceil(value), static_cast<float>(high)));
}

// The zone's pixels of the whole drawing that fall in the window: x0, y0,
// x1, y1 (ends excluded).
std::array<int, 4> zone_pixels(const Picture& picture, const RedactZone& zone) {
  return {std::max(clamp_floor(zone.x * picture.sx, picture.width), picture.x0),
          std::max(clamp_floor(zone.y * picture.sy, picture.height), picture.y0),
          std::min(clamp_ceil((zone.x + zone.w) * picture.sx, picture.width), picture.x1),
          std::min(clamp_ceil((zone.y + zone.h) * picture.sy, picture.height), picture.y1)};
}

// The zone's pixels of the whole drawing, painted where they fall in the
// window.
void paint_zone(const Picture& picture, const RedactZone& zone) {
  const auto [x0, y0, x1, y1] = zone_pixels(picture, zone);
  const std::uint8_t shade = zone.erase ? 255 : 0;
  for (int y = y0; y < y1; ++y) {
    std::uint8_t* p = picture.at(x0, y);
    for (int x = x0; x < x1; ++x, p += 4) p[0] = p[1] = p[2] = shade;
  }
}

// The box of a page object in page space, or nothing when PDFium cannot say
// (or says something that is not a place on the page).
std::optional<SpaceRect> object_box(FPDF_PAGEOBJECT object) {
  auto api = pdfium();
  const int type = api->FPDFPageObj_GetType(object);
  SpaceRect r;
  if (type == kPageObjectText || type == kPageObjectImage) {
    FsQuadPointsF q{};
    if (!api->FPDFPageObj_GetRotatedBounds(object, &q)) return std::nullopt;
    r = {std::min({q.x1, q.x2, q.x3, q.x4}), std::min({q.y1, q.y2, q.y3, q.y4}), std::max({q.x1, q.x2, q.x3, q.x4}),
         std::max({q.y1, q.y2, q.y3, q.y4})};
  } else if (!api->FPDFPageObj_GetBounds(object, &r.left, &r.bottom, &r.right, &r.top)) {
    return std::nullopt;
  }
  if (std::isnan(r.left) || std::isnan(r.bottom) || std::isnan(r.right) || std::isnan(r.top)) return std::nullopt;
  return r;
}

// Pixels cut out of a drawing: rows of `width` pixels, 1 byte each when
// grey, else R, G, B.
struct Cut {
  int width = 0, height = 0;
  bool grey = true;
  std::string rows;
};

// Copies a pixel rectangle of the displayed picture, turned back to the
// page's own orientation: grey when every pixel is (a third of the bytes in
// the file), else RGB.
Cut cut_out(const Picture& picture, int px0, int py0, int px1, int py1, int rotation) {
  const int cw = px1 - px0, ch = py1 - py0;
  const bool quarter = rotation == 90 || rotation == 270;
  Cut cut{quarter ? ch : cw, quarter ? cw : ch, true, {}};
  for (int y = py0; y < py1 && cut.grey; ++y) {
    const std::uint8_t* p = picture.at(px0, y);
    for (int x = px0; x < px1; ++x, p += 4) {
      if (p[0] != p[1] || p[1] != p[2]) {
        cut.grey = false;
        break;
      }
    }
  }
  const std::size_t channels = cut.grey ? 1 : 3;
  std::string& rows = cut.rows;
  rows.resize(static_cast<std::size_t>(cut.width) * static_cast<std::size_t>(cut.height) * channels);
  char* to = rows.data();
  for (int y = 0; y < cut.height; ++y) {
    for (int x = 0; x < cut.width; ++x) {
      int sx = x, sy = y;  // source pixel within the cut-out
      if (rotation == 90) {
        sx = cw - 1 - y, sy = x;
      } else if (rotation == 180) {
        sx = cw - 1 - x, sy = ch - 1 - y;
      } else if (rotation == 270) {
        sx = y, sy = ch - 1 - x;
      }
      const std::uint8_t* from = picture.at(px0 + sx, py0 + sy);
      for (std::size_t c = 0; c < channels; ++c) *to++ = static_cast<char>(from[c]);
    }
  }
  return cut;
}

// Cut-out pixels as a PDFium bitmap.
Result<BitmapHandle> bitmap_of(const Cut& cut) {
  const std::string_view rows = cut.rows;
  const int width = cut.width, height = cut.height;
  const bool grey = cut.grey;
  const int channels = grey ? 1 : 3;
  auto api = pdfium();
  BitmapHandle bitmap(api->FPDFBitmap_CreateEx(width, height, grey ? kBitmapGray : kBitmapBgr, nullptr, 0));
  if (!bitmap) return fail(pdfium_failure("création d'une image de biffure impossible"));
  auto* buffer = static_cast<std::uint8_t*>(api->FPDFBitmap_GetBuffer(bitmap.get()));
  const int stride = api->FPDFBitmap_GetStride(bitmap.get());
  if (buffer == nullptr || stride / channels < width) {
    return fail(EngineError::internal("PDFium : image de biffure illisible"));
  }
  const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* to = buffer + static_cast<std::ptrdiff_t>(y) * stride;
    const std::string_view from = rows.substr(static_cast<std::size_t>(y) * row, row);
    // PDFium's colour bitmaps hold B, G, R.
    for (std::size_t i = 0; i < row; i += static_cast<std::size_t>(channels)) {
      for (std::size_t c = 0, last = static_cast<std::size_t>(channels) - 1; c <= last; ++c) {
        to[i + c] = static_cast<std::uint8_t>(from[i + last - c]);
      }
    }
  }
  return bitmap;
}

// The page of the source that pictures are drawn from, loaded the first
// time one is: zones over text alone draw none, and loading a page parses
// its whole content again.
class SourcePage {
 public:
  SourcePage(const PdfiumDocument& source, std::uint16_t index) : source_(source), index_(index) {}

  Result<FPDF_PAGE> get() const {
    if (!page_) {
      auto loaded = load_page(source_, index_);
      if (!loaded) return fail(loaded.error());
      page_ = std::move(*loaded);
    }
    return page_->get();
  }

 private:
  const PdfiumDocument& source_;
  std::uint16_t index_;
  mutable std::optional<PageHandle> page_;
};

// The page being burnt: drawn from the source (`drawn`, at `width` x
// `height` pixels), its zones, and its copy (`page` of `copy`) that gets
// the pictures. With `pictures`, each picture goes there, compressed, and
// the copy gets a stand-in.
struct Burning {
  const PdfiumDocument& source;
  const SourcePage& drawn;
  std::uint16_t index = 0;  // of the page drawn
  const PdfiumDocument& copy;
  FPDF_PAGE page = nullptr;
  PageSpace space;
  int width = 0, height = 0;
  float sx = 0, sy = 0;
  std::vector<const RedactZone*> zones;
  std::vector<std::uint8_t>& pixels;
  ZonePictures* pictures = nullptr;
};

// The page drawn under `rect` with the zones painted over it, cut out in the
// page's own orientation, and where the cut-out goes (page space); nothing
// where `rect` covers no pixel.
struct Cutout {
  Cut cut;
  SpaceRect at;
  // The colour of all its pixels outside the zones, when they are alike.
  std::optional<std::array<std::uint8_t, 3>> flat;
};

// The colour of every pixel of the window outside the zones, when they are
// all alike.
std::optional<std::array<std::uint8_t, 3>> flat_colour(const Picture& picture,
                                                       const std::vector<const RedactZone*>& zones) {
  std::vector<std::array<int, 4>> covered;
  covered.reserve(zones.size());
  for (const RedactZone* zone : zones) covered.push_back(zone_pixels(picture, *zone));
  std::optional<std::array<std::uint8_t, 3>> colour;
  for (int y = picture.y0; y < picture.y1; ++y) {
    const std::uint8_t* p = picture.at(picture.x0, y);
    for (int x = picture.x0; x < picture.x1; ++x, p += 4) {
      const bool zoned = std::any_of(covered.begin(), covered.end(), [&](const std::array<int, 4>& z) {
        return x >= z[0] && x < z[2] && y >= z[1] && y < z[3];
      });
      if (zoned) continue;
      const std::array<std::uint8_t, 3> here{p[0], p[1], p[2]};
      if (!colour) {
        colour = here;
      } else if (*colour != here) {
        return std::nullopt;
      }
    }
  }
  return colour;
}

Result<std::optional<Cutout>> cut_under(const Burning& burning, const SpaceRect& rect) {
  const PageSpace& space = burning.space;
  const DisplayRect d = space.display_rect(rect);
  const int px0 = clamp_floor(d.x * burning.sx, burning.width);
  const int py0 = clamp_floor(d.y * burning.sy, burning.height);
  const int px1 = clamp_ceil((d.x + d.w) * burning.sx, burning.width);
  const int py1 = clamp_ceil((d.y + d.h) * burning.sy, burning.height);
  if (px1 <= px0 || py1 <= py0) return std::nullopt;

  const PixelWindow window{px0, py0, px1 - px0, py1 - py0};
  auto page = burning.drawn.get();
  if (!page) return fail(page.error());
  auto drawn = draw_page_pixels(burning.source, *page, burning.index, burning.width, burning.height, false,
                                &burning.pixels, &window);
  if (!drawn) return fail(drawn.error());
  const Picture picture{drawn->pixels,  px0,        py0,       px1, py1, drawn->stride, burning.width,
                        burning.height, burning.sx, burning.sy};
  for (const RedactZone* zone : burning.zones) paint_zone(picture, *zone);
  const float left_d = static_cast<float>(px0) / burning.sx, top_d = static_cast<float>(py0) / burning.sy;
  return Cutout{cut_out(picture, px0, py0, px1, py1, space.box.rotation),
                space.page_rect(DisplayRect{left_d, top_d, static_cast<float>(px1) / burning.sx - left_d,
                                            static_cast<float>(py1) / burning.sy - top_d}),
                flat_colour(picture, burning.zones)};
}

// With a list of pictures to take, the picture goes there compressed and a
// stand-in of it is drawn: its pixels and whether they are a stand-in's.
Result<std::pair<Cut, bool>> taken_or_kept(const Burning& burning, Cut cut) {
  if (burning.pictures == nullptr) return std::pair{std::move(cut), false};
  auto deflated = base::deflate(cut.rows, kPictureLevel);
  if (!deflated) return fail(EngineError::internal("compression d'une image de biffure impossible"));
  const auto serial = static_cast<std::uint32_t>(burning.pictures->size());
  burning.pictures->push_back({cut.width, cut.height, cut.grey, std::move(*deflated)});
  return std::pair{Cut{kStandInWidth, 1, true, stand_in_pixels(serial)}, true};
}

// A rectangle of one colour on the page being burnt, over what it holds.
Status put_box(const Burning& burning, const SpaceRect& r, const std::array<std::uint8_t, 3>& rgb) {
  if (!(r.right > r.left && r.top > r.bottom)) return {};
  auto api = pdfium();
  LoosePageObject box(api->FPDFPageObj_CreateNewRect(r.left, r.bottom, r.right - r.left, r.top - r.bottom));
  if (!box || !api->FPDFPageObj_SetFillColor(box.get(), rgb[0], rgb[1], rgb[2], 255) ||
      !api->FPDFPath_SetDrawMode(box.get(), kFillWinding, 0)) {
    return fail(pdfium_failure("création d'une zone biffée impossible"));
  }
  api->FPDFPage_InsertObject(burning.page, box.release());
  return {};
}

// Draws the page under `rect` with the zones painted over it and puts those
// pixels back on the copy as an image object (as a box where they are all
// alike).
Status restore_pixels(const Burning& burning, const SpaceRect& rect) {
  auto cutout = cut_under(burning, rect);
  if (!cutout) return fail(cutout.error());
  if (!*cutout) return {};
  // Where its pixels are all alike, a box of their colour, kept out of the
  // zones, says the same in a few bytes.
  if ((*cutout)->flat) return put_box(burning, rect, *(*cutout)->flat);
  auto drawn = taken_or_kept(burning, std::move((*cutout)->cut));
  if (!drawn) return fail(drawn.error());
  auto bitmap = bitmap_of(drawn->first);
  if (!bitmap) return fail(bitmap.error());
  const SpaceRect& at = (*cutout)->at;
  const PdfiumDocument& doc = burning.copy;
  FPDF_PAGE page = burning.page;
  auto api = pdfium();
  LoosePageObject image(api->FPDFPageObj_NewImageObj(doc.handle()));
  if (!image) return fail(pdfium_failure("création d'une image de biffure impossible"));
  if (!api->FPDFImageObj_SetBitmap(nullptr, 0, image.get(), bitmap->get())) {
    return fail(pdfium_failure("image de biffure refusée"));
  }
  api->FPDFPageObj_Transform(image.get(), at.right - at.left, 0, 0, at.top - at.bottom, 0, 0);
  api->FPDFPageObj_Transform(image.get(), 1, 0, 0, 1, at.left, at.bottom);
  api->FPDFPage_InsertObject(page, image.release());
  return {};
}

// The same pixels as a picture drawn over a page that keeps its content.
Status keep_pixels(const Burning& burning, const SpaceRect& rect, KeptPage& page) {
  auto cutout = cut_under(burning, rect);
  if (!cutout) return fail(cutout.error());
  if (!*cutout) return {};
  if ((*cutout)->flat) {
    page.boxes.push_back({rect.left, rect.bottom, rect.right, rect.top, *(*cutout)->flat});
    return {};
  }
  auto drawn = taken_or_kept(burning, std::move((*cutout)->cut));
  if (!drawn) return fail(drawn.error());
  const auto& [cut, stand_in] = *drawn;
  std::string data = cut.rows;
  if (!stand_in) {
    auto deflated = base::deflate(cut.rows, kPictureLevel);
    if (!deflated) return fail(EngineError::internal("compression d'une image de biffure impossible"));
    data = std::move(*deflated);
  }
  const SpaceRect& at = (*cutout)->at;
  page.pictures.push_back(
      {at.left, at.bottom, at.right, at.top, cut.width, cut.height, cut.grey, std::move(data), stand_in});
  return {};
}

// What PDFium's content writer keeps of an object: its kind and its colours
// as drawn. The writer knows only grey and RGB colours, and no shadings:
// an object in any other colour comes back black, a shading not at all.
struct Look {
  int type = 0;
  std::array<int, 8> colours{};  // fill then stroke R, G, B, A; -1 when it has none
  friend bool operator==(const Look&, const Look&) = default;
};

Look look_of(FPDF_PAGEOBJECT object) {
  auto api = pdfium();
  Look look{api->FPDFPageObj_GetType(object), {}};
  look.colours.fill(-1);
  std::array<unsigned, 4> c{};
  const auto keep = [&](std::size_t at) {
    for (std::size_t k = 0; k < c.size(); ++k) look.colours[at + k] = static_cast<int>(c[k]);
  };
  if (api->FPDFPageObj_GetFillColor(object, &c[0], &c[1], &c[2], &c[3])) keep(0);
  if (api->FPDFPageObj_GetStrokeColor(object, &c[0], &c[1], &c[2], &c[3])) keep(4);
  return look;
}

// Removes the objects that `doomed` chooses (given each one's index and box,
// nothing when that cannot be read), highest index first, and gives their
// boxes in page order, `unknown` for those without. They go to `keep` when
// there is one.
template <class Doomed>
Result<std::vector<SpaceRect>> remove_objects(FPDF_PAGE page, Doomed doomed, const SpaceRect& unknown,
                                              FPDF_PAGE keep = nullptr) {
  auto api = pdfium();
  std::vector<std::pair<int, SpaceRect>> chosen;
  const int count = api->FPDFPage_CountObjects(page);
  for (int i = 0; i < count; ++i) {
    FPDF_PAGEOBJECT object = api->FPDFPage_GetObject(page, i);
    if (object == nullptr) continue;
    const auto box = object_box(object);
    if (doomed(i, object, box)) chosen.emplace_back(i, box.value_or(unknown));
  }
  std::vector<FPDF_PAGEOBJECT> taken;
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
    FPDF_PAGEOBJECT object = api->FPDFPage_GetObject(page, it->first);
    if (object == nullptr || !api->FPDFPage_RemoveObject(page, object)) {
      for (FPDF_PAGEOBJECT held : taken) api->FPDFPageObj_Destroy(held);
      return fail(pdfium_failure("suppression d'un objet de la page impossible"));
    }
    taken.push_back(object);
  }
  // In page order: the text they hold reads as it did there.
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
    if (keep != nullptr) {
      api->FPDFPage_InsertObject(keep, *it);
    } else {
      api->FPDFPageObj_Destroy(*it);
    }
  }
  std::vector<SpaceRect> boxes;
  boxes.reserve(chosen.size());
  for (const auto& [index, box] : chosen) boxes.push_back(box);
  return boxes;
}

// Adds the spans the object belongs to.
void add_spans(FPDF_PAGEOBJECT object, std::set<FPDF_PAGEOBJECTMARK>& spans) {
  auto api = pdfium();
  const int count = api->FPDFPageObj_CountMarks(object);
  for (int i = 0; i < count; ++i) {
    if (FPDF_PAGEOBJECTMARK mark = api->FPDFPageObj_GetMark(object, static_cast<unsigned long>(i))) {
      spans.insert(mark);
    }
  }
}

// A span that lost objects to a zone told readers of them too in its texts:
// the objects left keep their span without them, and are read as drawn.
void drop_span_texts(FPDF_PAGE page, const std::set<FPDF_PAGEOBJECTMARK>& lost) {
  if (lost.empty()) return;
  auto api = pdfium();
  const int count = api->FPDFPage_CountObjects(page);
  for (int i = 0; i < count; ++i) {
    FPDF_PAGEOBJECT object = api->FPDFPage_GetObject(page, i);
    if (object == nullptr) continue;
    const int marks = api->FPDFPageObj_CountMarks(object);
    for (int m = 0; m < marks; ++m) {
      FPDF_PAGEOBJECTMARK mark = api->FPDFPageObj_GetMark(object, static_cast<unsigned long>(m));
      if (!lost.contains(mark)) continue;
      for (const char* key : kSpanTextKeys) api->FPDFPageObjMark_RemoveParam(object, mark, key);
    }
  }
}

// A new last page of a document, of box `box`, taken away again with what
// it holds when done with; none when PDFium cannot add one.
class ScratchPage {
 public:
  ScratchPage(const PdfiumDocument& doc, const PageBox& box) : doc_(doc) {
    auto api = pdfium();
    index_ = api->FPDF_GetPageCount(doc.handle());
    page_.reset(api->FPDFPage_New(doc.handle(), index_, box.x1 - box.x0, box.y1 - box.y0));
    if (!page_) return;
    api->FPDFPage_SetMediaBox(page_.get(), box.x0, box.y0, box.x1, box.y1);
    api->FPDFPage_SetRotation(page_.get(), box.rotation / 90);
  }
  ScratchPage(const ScratchPage&) = delete;
  ScratchPage& operator=(const ScratchPage&) = delete;
  ~ScratchPage() {
    if (!page_) return;
    page_.reset();
    pdfium()->FPDFPage_Delete(doc_.handle(), index_);
  }
  FPDF_PAGE get() const { return page_.get(); }

 private:
  const PdfiumDocument& doc_;
  int index_ = 0;
  PageHandle page_;
};

SpaceRect within_box(const SpaceRect& r, const PageBox& box) {
  return {std::max(r.left, box.x0), std::max(r.bottom, box.y0), std::min(r.right, box.x1), std::min(r.top, box.y1)};
}

// The zones of the page being burnt (page space), within its box.
std::vector<SpaceRect> zone_boxes(const Burning& burning) {
  std::vector<SpaceRect> boxes;
  boxes.reserve(burning.zones.size());
  for (const RedactZone* zone : burning.zones) {
    boxes.push_back(within_box(burning.space.page_rect({zone->x, zone->y, zone->w, zone->h}), burning.space.box));
  }
  return boxes;
}

// Joins rectangles whose bounding rectangle meets no zone and is not much
// larger than they are: the slices of a line's glyphs beside a zone come
// back as one picture, not one each.
void join_neighbours(std::vector<SpaceRect>& rects, const std::vector<SpaceRect>& zones) {
  if (rects.size() > kMaxMergedRects) return;
  const auto area = [](const SpaceRect& r) {
    return static_cast<double>(r.right - r.left) * static_cast<double>(r.top - r.bottom);
  };
  for (bool joined = true; joined;) {
    joined = false;
    for (std::size_t i = 0; i < rects.size() && !joined; ++i) {
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        const SpaceRect both = hull(rects[i], rects[j]);
        if (area(both) > kJoinedSpare * (area(rects[i]) + area(rects[j])) + kJoinedSlack ||
            std::any_of(zones.begin(), zones.end(), [&](const SpaceRect& z) { return overlaps(both, z); })) {
          continue;
        }
        rects[i] = both;
        rects[j] = rects.back();
        rects.pop_back();
        joined = true;
        break;
      }
    }
  }
}

// `rects` clipped to the page box, merged, and less the zones: the zones'
// own boxes cover those.
std::vector<SpaceRect> placed_rects(const PageBox& box, std::vector<SpaceRect> rects,
                                    const std::vector<SpaceRect>& zones) {
  for (auto& r : rects) r = within_box(r, box);
  merge_overlapping(rects);
  for (const SpaceRect& zone : zones) {
    if (!(zone.right > zone.left && zone.top > zone.bottom)) continue;
    std::vector<SpaceRect> left;
    for (const SpaceRect& r : rects) {
      if (!overlaps(r, zone)) {
        left.push_back(r);
        continue;
      }
      const float x0 = std::max(r.left, zone.left), x1 = std::min(r.right, zone.right);
      left.push_back({r.left, r.bottom, zone.left, r.top});
      left.push_back({zone.right, r.bottom, r.right, r.top});
      left.push_back({x0, r.bottom, x1, zone.bottom});
      left.push_back({x0, zone.top, x1, r.top});
    }
    rects = std::move(left);
  }
  std::erase_if(rects, [](const SpaceRect& r) { return !(r.right > r.left && r.top > r.bottom); });
  join_neighbours(rects, zones);
  return rects;
}

// The zones' boxes, in their colours, drawn over the page.
Status put_boxes(const Burning& burning) {
  const auto boxes = zone_boxes(burning);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const std::uint8_t shade = burning.zones[i]->erase ? 255 : 0;
    if (auto put = put_box(burning, boxes[i], {shade, shade, shade}); !put) return put;
  }
  return {};
}

// The pictures of the page under `rects` (clipped to the page box, merged,
// the zones left out) put on the copy, the zones' boxes over them the first
// time, and its content written again.
Status put_back(const Burning& burning, std::vector<SpaceRect> rects, bool boxes) {
  for (const auto& r : placed_rects(burning.space.box, std::move(rects), zone_boxes(burning))) {
    if (auto placed = restore_pixels(burning, r); !placed) return placed;
  }
  if (boxes) {
    if (auto put = put_boxes(burning); !put) return put;
  }
  if (!pdfium()->FPDFPage_GenerateContent(burning.page)) {
    return fail(pdfium_failure("réécriture du contenu impossible"));
  }
  return {};
}

// An object left on a page being burnt: how it looks and where it is.
using KeptObject = std::pair<Look, std::optional<SpaceRect>>;

// The page as read back after its content was written, against the objects
// left on it (the first objects of the page, in order; the `placed` pictures
// follow them). An object written in another look is removed; the boxes to
// cover with pictures are those of the removed ones and of those that were
// not written at all.
Result<std::vector<SpaceRect>> written_otherwise(FPDF_PAGE page, const std::vector<KeptObject>& kept, int placed) {
  std::vector<Look> written;
  {
    auto api = pdfium();
    const int count = api->FPDFPage_CountObjects(page) - placed;
    for (int j = 0; j < count; ++j) written.push_back(look_of(api->FPDFPage_GetObject(page, j)));
  }
  std::vector<SpaceRect> missing;
  std::vector<bool> changed(written.size(), false);
  std::size_t j = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (j < written.size() && written[j] == kept[i].first) {
      ++j;
    } else if (j < written.size() && (i + 1 == kept.size() || written[j] != kept[i + 1].first)) {
      changed[j++] = true;
    } else if (kept[i].second) {
      missing.push_back(*kept[i].second);
    }
  }
  for (; j < written.size(); ++j) changed[j] = true;
  // One written otherwise whose place is not known stays as written.
  auto lost = remove_objects(
      page,
      [&](int at, FPDF_PAGEOBJECT, const std::optional<SpaceRect>& box) {
        return box && static_cast<std::size_t>(at) < changed.size() && changed[static_cast<std::size_t>(at)];
      },
      SpaceRect{});
  if (!lost) return fail(lost.error());
  lost->insert(lost->end(), missing.begin(), missing.end());
  return lost;
}

// The zone pages whose own content is kept, cut where the zones touch it:
// the content as PDFium was given it (`written`, the batch's copies), and
// the pages of the burnt file (the `place`th) that take it.
struct Keeping {
  const WrittenPages* written = nullptr;
  std::vector<KeptPage>& pages;
  std::uint16_t place = 0;
};

// PDFium's list of the objects of a page, those that meet a zone cut (one
// whose place cannot be read may lie under one), with their boxes, and the
// characters of its text objects.
// The objects of a form a zone touches are listed too (`inner`, by object),
// with their boxes on the page, and so are those of the forms within it that
// a zone touches: the form is then cut inside.
struct FormBoxes {
  std::vector<std::optional<SpaceRect>> boxes;  // by own object
  std::vector<FormBoxes> forms;                 // by own object, of a form listed inside
};

struct PageObjects {
  std::vector<ListedObject> listed;
  std::vector<std::optional<SpaceRect>> boxes;
  std::vector<FPDF_PAGEOBJECT> handles;
  std::vector<FormBoxes> inner_boxes;
};

// The box `r` of a form's space on the page, drawn through `m`.
SpaceRect placed_box(const SpaceRect& r, const FsMatrix& m) {
  SpaceRect out{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const auto& [x, y] : {std::pair{r.left, r.bottom}, {r.right, r.bottom}, {r.left, r.top}, {r.right, r.top}}) {
    const auto [px, py] = transformed(m, x, y);
    out = {std::min(out.left, px), std::min(out.bottom, py), std::max(out.right, px), std::max(out.top, py)};
  }
  return out;
}

// One object of PDFium's list, as the content cut reads it, and its box.
std::pair<ListedObject, std::optional<SpaceRect>> listed_object(FPDF_PAGEOBJECT object) {
  ListedObject item;
  std::optional<SpaceRect> box;
  if (object != nullptr) {
    auto api = pdfium();
    item.type = api->FPDFPageObj_GetType(object);
    FsMatrix m{};
    if (api->FPDFPageObj_GetMatrix(object, &m)) item.matrix = m;
    if (item.type == kPageObjectText) api->FPDFTextObj_GetFontSize(object, &item.font_size);
    box = object_box(object);
  }
  return {std::move(item), box};
}

// Where a text listed lies: its object in the page's list, then its place
// among the own objects of each form down; within a form, the form's space
// taken back from the page's.
struct TextPlace {
  std::vector<std::size_t> path;
  std::optional<FsMatrix> from_page;
};

std::optional<FsMatrix> inverted(const FsMatrix& m) {
  const double det = static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c;
  if (!std::isfinite(det) || std::fabs(det) <= 1e-9) return std::nullopt;
  return FsMatrix{static_cast<float>(m.d / det),
                  static_cast<float>(-m.b / det),
                  static_cast<float>(-m.c / det),
                  static_cast<float>(m.a / det),
                  static_cast<float>((m.c * m.f - m.d * m.e) / det),
                  static_cast<float>((m.b * m.e - m.a * m.f) / det)};
}

// The own objects of form `object`, its space drawn on the page through
// `m`, listed into `item.inner` and `boxes`; those of the forms within it
// that meet a zone too, `depth` being how far down `object` is drawn. False
// where they are more than `left` allows.
bool list_inside(FPDF_PAGEOBJECT object, const FsMatrix& m, int depth,
                 const std::function<bool(const SpaceRect&)>& meets_zone, ListedObject& item, FormBoxes& boxes,
                 std::vector<std::size_t>& path, std::map<FPDF_PAGEOBJECT, TextPlace>& texts, int& left) {
  const auto from_page = inverted(m);
  if (!from_page) return true;
  const int count = pdfium()->FPDFFormObj_CountObjects(object);
  for (int j = 0; j < count; ++j) {
    if (--left < 0) return false;
    FPDF_PAGEOBJECT own = pdfium()->FPDFFormObj_GetObject(object, static_cast<unsigned long>(j));
    auto [part, part_box] = listed_object(own);
    if (part_box) part_box = placed_box(*part_box, m);
    part.cut = !part_box || meets_zone(*part_box);
    path.push_back(item.inner.size());
    if (part.type == kPageObjectText) texts.emplace(own, TextPlace{path, from_page});
    FormBoxes within;
    if (part.type == kPageObjectForm && part.cut && part.matrix && depth + 1 < kMaxCutFormDepth &&
        !list_inside(own, concat(*part.matrix, m), depth + 1, meets_zone, part, within, path, texts, left)) {
      return false;
    }
    path.pop_back();
    item.inner.push_back(std::move(part));
    boxes.boxes.push_back(part_box);
    boxes.forms.push_back(std::move(within));
  }
  return true;
}

PageObjects listed_objects(FPDF_PAGE page, const std::vector<SpaceRect>& zones, const std::vector<bool>& white) {
  const std::function<bool(const SpaceRect&)> meets_zone = [&](const SpaceRect& box) {
    return std::any_of(zones.begin(), zones.end(), [&](const SpaceRect& z) { return overlaps(box, z); });
  };
  PageObjects out;
  // The texts by handle, and where each lies.
  std::map<FPDF_PAGEOBJECT, TextPlace> texts;
  auto api = pdfium();
  const int count = api->FPDFPage_CountObjects(page);
  for (int i = 0; i < count; ++i) {
    FPDF_PAGEOBJECT object = api->FPDFPage_GetObject(page, i);
    auto [item, box] = listed_object(object);
    item.cut = !box || meets_zone(*box);
    // One that lies within a zone goes whole: kept, it would draw nothing and
    // keep in the file what it holds.
    const auto within = [&](const SpaceRect& z) {
      return box->left >= z.left && box->right <= z.right && box->bottom >= z.bottom && box->top <= z.top;
    };
    if ((item.type == kPageObjectImage || item.type == kPageObjectPath || item.type == kPageObjectShading ||
         item.type == kPageObjectText) &&
        box && std::none_of(zones.begin(), zones.end(), within)) {
      for (std::size_t z = 0; z < zones.size(); ++z) {
        const SpaceRect& r = zones[z];
        if (overlaps(*box, r)) item.zones.push_back({{r.left, r.bottom, r.right, r.top}, white[z]});
      }
    }
    const std::size_t at = out.listed.size();
    if (item.type == kPageObjectText) texts.emplace(object, TextPlace{{at}, std::nullopt});
    FormBoxes inner_boxes;
    if (item.type == kPageObjectForm && item.cut && item.matrix) {
      std::vector<std::size_t> path{at};
      int left = kMaxCutFormObjects;
      if (!list_inside(object, *item.matrix, 0, meets_zone, item, inner_boxes, path, texts, left)) {
        // Too many: it goes whole, its texts with it.
        item.inner.clear();
        inner_boxes = {};
        std::erase_if(texts,
                      [&](const auto& text) { return text.second.path.size() > 1 && text.second.path[0] == at; });
      }
    }
    out.listed.push_back(std::move(item));
    out.boxes.push_back(box);
    out.handles.push_back(object);
    out.inner_boxes.push_back(std::move(inner_boxes));
  }
  // The characters of the texts that meet a zone. A glyph goes where its
  // ink meets one (its box, which holds what it draws, not its font's
  // measures), or where its character is read as lying in one (its loose
  // box centred inside, as the save's check reads it).
  const auto inked = [](const GlyphSpot& spot) {
    const float across = std::min(kInkGrazing, (spot.right - spot.left) / 4);
    const float up = std::min(kInkGrazing, (spot.top - spot.bottom) / 4);
    return SpaceRect{spot.left + across, spot.bottom + up, spot.right - across, spot.top - up};
  };
  const auto centred_in_zone = [&](const FsRectF& r) {
    const float cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    return std::any_of(zones.begin(), zones.end(),
                       [&](const SpaceRect& z) { return cx > z.left && cx < z.right && cy > z.bottom && cy < z.top; });
  };
  TextPageHandle text(api->FPDFText_LoadPage(page));
  const int chars = text ? api->FPDFText_CountChars(text.get()) : 0;
  for (int i = 0; i < chars; ++i) {
    const auto found = texts.find(api->FPDFText_GetTextObject(text.get(), i));
    if (found == texts.end() || api->FPDFText_IsGenerated(text.get(), i) != 0) continue;
    const TextPlace& place = found->second;
    ListedObject* in = &out.listed[place.path[0]];
    for (std::size_t d = 1; d < place.path.size(); ++d) in = &in->inner[place.path[d]];
    ListedObject& listed = *in;
    if (!listed.cut) continue;
    GlyphSpot spot;
    FsRectF loose{};
    double left = 0, right = 0, bottom = 0, top = 0;
    if (!api->FPDFText_GetCharOrigin(text.get(), i, &spot.x, &spot.y) ||
        !api->FPDFText_GetLooseCharBox(text.get(), i, &loose) ||
        !api->FPDFText_GetCharBox(text.get(), i, &left, &right, &bottom, &top)) {
      listed.glyphs.clear();
      texts.erase(found);  // told apart by nothing: it goes whole
      continue;
    }
    if (place.from_page) {
      // Its place in the form's space, where the form's content sets it.
      const auto [fx, fy] = transformed(*place.from_page, static_cast<float>(spot.x), static_cast<float>(spot.y));
      spot.x = fx;
      spot.y = fy;
    }
    spot.left = static_cast<float>(std::min(left, right));
    spot.right = static_cast<float>(std::max(left, right));
    spot.bottom = static_cast<float>(std::min(bottom, top));
    spot.top = static_cast<float>(std::max(bottom, top));
    spot.centred = centred_in_zone(loose);
    spot.under = !std::isfinite(spot.left + spot.right + spot.bottom + spot.top) ||
                 !std::isfinite(loose.left + loose.right + loose.top + loose.bottom) || meets_zone(inked(spot)) ||
                 spot.centred;
    if (spot.centred) {
      // Its picture covers where it reads as lying too.
      spot.left = std::min({spot.left, loose.left, loose.right});
      spot.right = std::max({spot.right, loose.left, loose.right});
      spot.bottom = std::min({spot.bottom, loose.top, loose.bottom});
      spot.top = std::max({spot.top, loose.top, loose.bottom});
    }
    listed.glyphs.push_back(spot);
  }
  return out;
}

// The page keeps its content, `kept` cut from it: the objects cut go to a
// page of their own, where the terms are read from them alone (every
// character under a zone belongs to one of them), and the pictures of the
// source's drawing are kept to be drawn over the content, where objects
// went and where the glyphs of texts cut in part went.
Status keep_page(const Burning& burning, std::uint16_t index, const std::vector<RedactZone>& zones,
                 const PageObjects& objects, KeptContent kept, const Keeping& keeping, ReadUnder& read) {
  const PageBox& box = burning.space.box;
  const SpaceRect whole{box.x0, box.y0, box.x1, box.y1};
  std::vector<SpaceRect> restore;
  // What went of an object: the glyphs under a zone of a text cut in part
  // (`taken` tells which, where the cut tells otherwise than their boxes),
  // else its whole box.
  const auto restore_object = [&](const ListedObject& listed, bool split, const std::optional<SpaceRect>& bounds,
                                  const std::vector<bool>& taken = {}) {
    if (!listed.cut) return;
    if (split) {
      for (std::size_t g = 0; g < listed.glyphs.size(); ++g) {
        const GlyphSpot& spot = listed.glyphs[g];
        if (g < taken.size() ? taken[g] : spot.under) restore.push_back({spot.left, spot.bottom, spot.right, spot.top});
      }
    } else {
      restore.push_back(bounds.value_or(whole));
    }
  };
  // What went of a form cut inside, and of the forms within it cut inside.
  const auto restore_inside = [&](const auto& self, const ListedObject& form, const InsideCut& inside,
                                  const FormBoxes& boxes) -> void {
    for (std::size_t j = 0; j < form.inner.size() && j < boxes.boxes.size(); ++j) {
      if (j < inside.inside.size() && inside.inside[j].cut && j < boxes.forms.size()) {
        self(self, form.inner[j], inside.inside[j], boxes.forms[j]);
      } else {
        restore_object(form.inner[j], j < inside.split.size() && inside.split[j], boxes.boxes[j],
                       j < inside.taken.size() ? inside.taken[j] : std::vector<bool>{});
      }
    }
  };
  for (std::size_t i = 0; i < objects.listed.size(); ++i) {
    const ListedObject& listed = objects.listed[i];
    // What stays drawn in place: only its zones need covering.
    if (i < kept.in_place.size() && kept.in_place[i]) continue;
    if (i < kept.inside.size() && kept.inside[i].cut) {
      restore_inside(restore_inside, listed, kept.inside[i], objects.inner_boxes[i]);
      continue;
    }
    restore_object(listed, i < kept.split.size() && kept.split[i], objects.boxes[i],
                   i < kept.taken.size() ? kept.taken[i] : std::vector<bool>{});
  }
  {
    const ScratchPage taken(burning.copy, box);
    auto removed = remove_objects(
        burning.page,
        [&](int at, FPDF_PAGEOBJECT, const std::optional<SpaceRect>&) {
          return static_cast<std::size_t>(at) < objects.listed.size() &&
                 objects.listed[static_cast<std::size_t>(at)].cut;
        },
        whole, taken.get());
    if (!removed) return fail(removed.error());
    auto text = taken.get() != nullptr ? Result<FPDF_PAGE>(taken.get()) : burning.drawn.get();
    if (!text) return fail(text.error());
    // The cut objects keep their handles on the page they went to.
    const GlyphNamer named = [&](FPDF_PAGEOBJECT object, std::uint32_t code) -> std::optional<std::u32string> {
      const auto at = std::find(objects.handles.begin(), objects.handles.end(), object);
      if (at == objects.handles.end()) return std::nullopt;
      const auto index_of = static_cast<std::size_t>(at - objects.handles.begin());
      for (const NamedGlyph& glyph : kept.named) {
        if (glyph.object == index_of && glyph.code == code) return glyph.text;
      }
      return std::nullopt;
    };
    if (auto added = add_page_terms(*text, box, index, zones, read, &named); !added) return added;
  }
  KeptPage page{keeping.place, std::move(kept.content), {}, std::move(kept.forms), std::move(kept.pictures), {}};
  page.meshes = std::move(kept.meshes);
  const auto zones_within = zone_boxes(burning);
  for (const auto& r : placed_rects(box, std::move(restore), zones_within)) {
    if (auto placed = keep_pixels(burning, r, page); !placed) return placed;
  }
  for (std::size_t i = 0; i < zones_within.size(); ++i) {
    const SpaceRect& r = zones_within[i];
    const std::uint8_t shade = burning.zones[i]->erase ? 255 : 0;
    if (r.right > r.left && r.top > r.bottom)
      page.boxes.push_back({r.left, r.bottom, r.right, r.top, {shade, shade, shade}});
    page.zones.push_back({{r.left, r.bottom, r.right, r.top}, burning.zones[i]->erase});
  }
  page.box = {box.x0, box.y0, box.x1, box.y1};
  keeping.pages.push_back(std::move(page));
  return {};
}

// The copy (`copy` of `burnt`) of page `index` of `source` rid of every
// object that meets a zone, and the pictures of the source's drawing (zones
// painted) put back in their place. The drawing is made on the source,
// where its form fields draw, and only where pictures go back.
//
// Where the page's content can be told to draw what PDFium lists of it, the
// objects are cut out of it and the rest stays as written: the pictures are
// drawn after it once the burnt file is written. Otherwise the content is
// written again by PDFium in the small copy, where its rewriting does not
// walk the whole document, and what that rewriting would lose elsewhere on
// the page (shadings, colours other than grey and RGB, text in Type 3 fonts)
// comes back as pictures too.
Status burn_page(const PdfiumDocument& source, std::uint16_t index, const PdfiumDocument& burnt, std::uint16_t copy,
                 PageHandle loaded, const std::vector<RedactZone>& zones, const PageContents& contents,
                 std::vector<std::uint8_t>& pixels, ZonePictures* pictures, ReadUnder& read, const Keeping& keeping) {
  // The copy took the source page's boxes and turn as its own: it measures
  // as the source does, which is loaded only when pictures are drawn from it.
  const SourcePage drawn(source, index);
  float w = 0, h = 0;
  {
    auto api = pdfium();
    w = api->FPDF_GetPageWidthF(loaded.get());
    h = api->FPDF_GetPageHeightF(loaded.get());
  }
  for (float side : {w, h}) {
    if (!std::isfinite(side) || side <= 0 || side > kMaxPageSide) return fail(ErrorCode::corrupted);
  }
  const long wide = std::clamp(std::lround(w * kRedactDpi / 72.0f), long{kMinRedactWidth}, long{kMaxRedactWidth});
  const long high = std::max(std::lround(h * static_cast<float>(wide) / w), 1L);
  if (static_cast<std::uint64_t>(wide) * static_cast<std::uint64_t>(high) > kMaxRenderPixels) {
    return fail(EngineError::too_large(kLabelRenderResolution));
  }
  Burning burning{source,
                  drawn,
                  index,
                  burnt,
                  loaded.get(),
                  PageSpace{page_box(loaded.get())},
                  static_cast<int>(wide),
                  static_cast<int>(high),
                  static_cast<float>(wide) / w,
                  static_cast<float>(high) / h,
                  {},
                  pixels,
                  pictures};

  std::vector<SpaceRect> zone_rects;
  for (const auto& zone : zones) {
    if (zone.page != index) continue;
    burning.zones.push_back(&zone);
    zone_rects.push_back(burning.space.page_rect({zone.x, zone.y, zone.w, zone.h}));
  }

  if (keeping.written != nullptr) {
    std::vector<bool> white(burning.zones.size());
    std::transform(burning.zones.begin(), burning.zones.end(), white.begin(),
                   [](const RedactZone* zone) { return zone->erase; });
    const auto objects = listed_objects(burning.page, zone_rects, white);
    std::vector<ZoneBox> boxes;
    for (std::size_t z = 0; z < zone_rects.size(); ++z) {
      const SpaceRect& r = zone_rects[z];
      boxes.push_back({{r.left, r.bottom, r.right, r.top}, white[z]});
    }
    auto kept = keeping.written->kept(copy, objects.listed, boxes);
    if (kept) {
      return keep_page(burning, index, zones, objects, std::move(*kept), keeping, read);
    }
  }

  // Objects touching a zone, and shadings, which the writer would drop. Every
  // character under a zone belongs to one of them: the terms are read from
  // them alone, on a page of their own, rather than from the whole page.
  Result<std::vector<SpaceRect>> removed;
  {
    // Placed as on the page itself, they read in the same order.
    const ScratchPage taken(burnt, burning.space.box);
    // One whose place cannot be read may lie under a zone: it goes, and the
    // whole page's picture takes its place.
    const PageBox& page_box = burning.space.box;
    std::set<FPDF_PAGEOBJECTMARK> lost;
    removed = remove_objects(
        burning.page,
        [&](int, FPDF_PAGEOBJECT object, const std::optional<SpaceRect>& box) {
          const bool under = !box || std::any_of(zone_rects.begin(), zone_rects.end(),
                                                 [&](const SpaceRect& z) { return overlaps(*box, z); });
          if (under) add_spans(object, lost);
          return under || pdfium()->FPDFPageObj_GetType(object) == kPageObjectShading;
        },
        SpaceRect{page_box.x0, page_box.y0, page_box.x1, page_box.y1}, taken.get());
    if (!removed) return fail(removed.error());
    auto text = taken.get() != nullptr ? Result<FPDF_PAGE>(taken.get()) : drawn.get();
    if (!text) return fail(text.error());
    if (auto added = add_page_terms(*text, burning.space.box, index, zones, read); !added) return added;
    drop_span_texts(burning.page, lost);
  }
  std::vector<KeptObject> kept;
  {
    auto api = pdfium();
    const int count = api->FPDFPage_CountObjects(burning.page);
    for (int i = 0; i < count; ++i) {
      FPDF_PAGEOBJECT object = api->FPDFPage_GetObject(burning.page, i);
      kept.emplace_back(look_of(object), object_box(object));
    }
  }
  if (auto done = put_back(burning, std::move(*removed), true); !done) return done;
  const int placed = pdfium()->FPDFPage_CountObjects(burning.page) - static_cast<int>(kept.size());

  // Read back what was written: pictures take the place of what it lost.
  if (contents && contents(index).transform(written_as_drawn).value_or(false)) return {};
  loaded.reset();
  auto again = load_page(burnt, copy);
  if (!again) return fail(again.error());
  burning.page = again->get();
  auto lost = written_otherwise(burning.page, kept, placed);
  if (!lost) return fail(lost.error());
  if (lost->empty()) return {};
  return put_back(burning, std::move(*lost), false);
}

}  // namespace

void merge_overlapping(std::vector<SpaceRect>& rects) {
  if (rects.size() > kMaxMergedRects) {
    SpaceRect all = rects.front();
    for (const auto& r : rects) all = hull(all, r);
    rects.assign(1, all);
    return;
  }
  bool merged = true;
  while (merged) {
    merged = false;
    for (std::size_t i = 0; i < rects.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        if (!overlaps(rects[i], rects[j])) continue;
        rects[i] = hull(rects[i], rects[j]);
        rects[j] = rects.back();
        rects.pop_back();
        merged = true;
        break;
      }
    }
  }
}

bool written_as_drawn(std::string_view content) {
  // What sets a colour outside grey and RGB, or draws what the writer
  // leaves out or writes otherwise.
  static constexpr std::array<std::string_view, 12> kRewrittenOtherwise = {"cs", "CS", "sc", "scn", "SC", "SCN",
                                                                           "k",  "K",  "sh", "BI",  "Do", "gs"};
  ContentScanner scanner(content);
  ContentObject object;
  while (scanner.next(object)) {
    if (object.kind == ContentObject::Kind::op &&
        std::find(kRewrittenOtherwise.begin(), kRewrittenOtherwise.end(), object.text) != kRewrittenOtherwise.end()) {
      return false;
    }
  }
  return !scanner.damaged();
}

bool zones_may_cover_text(FPDF_PAGE page, const std::vector<const RedactZone*>& zones) {
  const PageSpace space{page_box(page)};
  std::vector<SpaceRect> rects;
  rects.reserve(zones.size());
  for (const RedactZone* zone : zones) rects.push_back(space.page_rect({zone->x, zone->y, zone->w, zone->h}));
  auto api = pdfium();
  const int count = api->FPDFPage_CountObjects(page);
  for (int i = 0; i < count; ++i) {
    FPDF_PAGEOBJECT object = api->FPDFPage_GetObject(page, i);
    if (object == nullptr) return true;
    const int type = api->FPDFPageObj_GetType(object);
    if (type != kPageObjectText && type != kPageObjectForm) continue;
    const auto box = object_box(object);
    if (!box) return true;
    // A character's box may reach past its object's by the font's own
    // measures: the margin takes in any that could.
    const float margin = std::max(box->top - box->bottom, 1.0f);
    const SpaceRect wide{box->left - margin, box->bottom - margin, box->right + margin, box->top + margin};
    if (!std::isfinite(wide.left) || !std::isfinite(wide.bottom) || !std::isfinite(wide.right) ||
        !std::isfinite(wide.top)) {
      return true;
    }
    if (std::any_of(rects.begin(), rects.end(), [&](const SpaceRect& z) { return overlaps(wide, z); })) return true;
  }
  return false;
}

bool zones_take_text(fpdf_page_t__* page, std::u32string_view text, const std::vector<const RedactZone*>& zones) {
  if (text.empty() || zones.empty()) return false;
  const PageSpace space{page_box(page)};
  std::vector<SpaceRect> rects;
  rects.reserve(zones.size());
  for (const RedactZone* zone : zones) rects.push_back(space.page_rect({zone->x, zone->y, zone->w, zone->h}));
  auto api = pdfium();
  TextPageHandle text_page(api->FPDFText_LoadPage(page));
  if (!text_page) return false;
  const AccentJoins joins(api, text_page.get());
  // The characters as read, and the object that shows each.
  std::u32string read;
  std::vector<FPDF_PAGEOBJECT> shown_by;
  const int count = api->FPDFText_CountChars(text_page.get());
  for (int i = 0; i < count; ++i) {
    if (joins.joined(i)) continue;
    const char32_t c = joins.read_as(i, api->FPDFText_GetUnicode(text_page.get(), i));
    if (base::is_white_space(c)) continue;
    read.push_back(c);
    shown_by.push_back(api->FPDFText_GetTextObject(text_page.get(), i));
  }
  const auto meets_zone = [&](FPDF_PAGEOBJECT object) {
    if (object == nullptr) return false;
    const auto box = object_box(object);
    return !box || std::any_of(rects.begin(), rects.end(), [&](const SpaceRect& z) { return overlaps(*box, z); });
  };
  for (std::size_t at = read.find(text); at != std::u32string::npos; at = read.find(text, at + 1)) {
    if (std::any_of(shown_by.begin() + static_cast<std::ptrdiff_t>(at),
                    shown_by.begin() + static_cast<std::ptrdiff_t>(at + text.size()), meets_zone)) {
      return true;
    }
  }
  return false;
}

void add_text_terms(std::string_view text, RedactionTerms& terms) {
  const std::string joined = normalized_words(text);
  // Letters set apart (a spaced-out heading) read one word each: a run of
  // single letters is also taken as the word it spells, alone and within
  // the zone's text.
  std::string spelt, run;
  const auto end_run = [&] {
    if (char_count(run) >= 3) terms.push_back(run);
    if (!spelt.empty() && !run.empty()) spelt += ' ';
    spelt += run;
    run.clear();
  };
  for (std::size_t start = 0; start < joined.size();) {
    std::size_t end = joined.find(' ', start);
    if (end == std::string::npos) end = joined.size();
    const std::string_view written = std::string_view(joined).substr(start, end - start);
    std::string word = strip_word(written);
    if (char_count(word) == 1 && char_count(written) == 1) {
      run += word;
    } else {
      end_run();
      if (!spelt.empty()) spelt += ' ';
      spelt += written;
    }
    if (char_count(word) >= 3) terms.push_back(std::move(word));
    start = end + 1;
  }
  end_run();
  if (char_count(joined) >= 3) terms.push_back(joined);
  if (spelt != joined && char_count(spelt) >= 3) terms.push_back(std::move(spelt));
}

Status settle_terms(RedactionTerms& terms) {
  // Byte order of UTF-8 is code-point order.
  std::sort(terms.begin(), terms.end());
  terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
  std::size_t bytes = 0;
  for (const auto& term : terms) bytes += term.size();
  if (terms.size() > kMaxRedactTerms || bytes > kMaxRedactTermBytes) {
    return fail(EngineError::too_large(kLabelRedactTerms));
  }
  return {};
}

Result<std::vector<std::string>> collect_redaction_terms(const PdfiumDocument& doc,
                                                         const std::vector<RedactZone>& zones) {
  ReadUnder read;
  for (const std::uint16_t index : zone_pages(zones)) {
    auto page = load_page(doc, index);
    if (!page) return fail(page.error());
    if (auto added = add_page_terms(page->get(), page_box(page->get()), index, zones, read); !added) {
      return fail(added.error());
    }
  }
  if (auto settled = settle_terms(read.terms); !settled) return fail(settled.error());
  return std::move(read.terms);
}

Result<ReadUnder> redact_by_rendering(const std::string& input, const std::string& output,
                                      const std::vector<RedactZone>& zones, const PageContents& contents,
                                      ZonePictures* pictures) {
  auto doc = open_with_pdfium(input, std::nullopt);
  if (!doc) return fail(doc.error());
  // The terms are read from the pages as they are burnt, each page loaded
  // once.
  ReadUnder read;
  const auto pages = zone_pages(zones);
  if (pages.size() > kMaxRedactPages) return fail(EngineError::too_large(kLabelRedactPages));

  if (!pages.empty() && pages.back() >= page_count(*doc)) return fail(ErrorCode::corrupted);
  auto burnt = new_pdfium_document();
  if (!burnt) return fail(burnt.error());
  // One picture buffer serves every page: fresh pages of 30 MB or more cost
  // more in page faults than in drawing.
  std::vector<std::uint8_t> pixels;
  std::vector<KeptPage> kept;
  for (std::size_t first = 0; first < pages.size(); first += kRedactBatchPages) {
    const std::vector<int> batch(
        pages.begin() + static_cast<std::ptrdiff_t>(first),
        pages.begin() + static_cast<std::ptrdiff_t>(std::min(first + kRedactBatchPages, pages.size())));
    // The copies are measured by the file's guard before any is loaded: a
    // document made in memory has nothing to measure.
    for (const int index : batch) {
      if (auto allowed = doc->drawable(static_cast<std::uint16_t>(index)); !allowed) return fail(allowed.error());
    }
    auto copies = new_pdfium_document();
    if (!copies) return fail(copies.error());
    if (auto copied = import_pages(*copies, *doc, batch); !copied) return fail(copied.error());
    // The copies give their pages content and resources alone, and lose their
    // annotations all before the first is written again: PDFium's content
    // writer walks every object of the small document, annotations of pages
    // still to come included, and the burnt file holds less.
    std::vector<PageHandle> loaded;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      auto page = load_page(*copies, static_cast<std::uint16_t>(i));
      if (!page) return fail(page.error());
      auto api = pdfium();
      for (int k = api->FPDFPage_GetAnnotCount(page->get()); k-- > 0;) api->FPDFPage_RemoveAnnot(page->get(), k);
      loaded.push_back(std::move(*page));
    }
    // The content of the copies as PDFium reads it, to cut the zones out of.
    std::optional<WrittenPages> written;
    if (auto bytes = save_pdfium_bytes(*copies)) written = WrittenPages::read(std::move(*bytes));
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const auto index = static_cast<std::uint16_t>(batch[i]);
      const Keeping keeping{written ? &*written : nullptr, kept, static_cast<std::uint16_t>(first + i)};
      if (auto done = burn_page(*doc, index, *copies, static_cast<std::uint16_t>(i), std::move(loaded[i]), zones,
                                contents, pixels, pictures, read, keeping);
          !done) {
        return fail(done.error());
      }
    }
    std::vector<int> all(batch.size());
    std::iota(all.begin(), all.end(), 0);
    if (auto gathered = import_copied_pages(*burnt, *copies, all); !gathered) return fail(gathered.error());
  }
  if (auto saved = save_pdfium_copy(*burnt, output); !saved) return fail(saved.error());
  if (auto finished = write_kept_pages(output, kept); !finished) return fail(finished.error());
  if (auto settled = settle_terms(read.terms); !settled) return fail(settled.error());
  return read;
}

}  // namespace kavro::pdf
