// What a zone page keeps of its own content: the content as the file stores
// it, with the objects a zone touches cut out and every other operator left
// byte for byte, so that what no zone meets reads and draws as it did (text
// in Type 3 fonts, marked spans, colours and shadings that PDFium's content
// writer would change). The content is told against PDFium's list of the
// page's objects: it must draw those very objects, in that order, or nothing
// is cut here and PDFium writes the page again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdf/affine.h"
#include "pdf/pdfium.h"
#include "pdf/result.h"
#include "pdf/save/mesh_cut.h"
#include "pdf/save/zones.h"

namespace kavro::pdf {

// A character PDFium reads from a text: where its glyph starts, its box
// (page space), and whether that meets a zone; whether it is read as lying
// in one (its loose box centred inside).
struct GlyphSpot {
  double x = 0, y = 0;
  float left = 0, bottom = 0, right = 0, top = 0;
  bool under = false;
  bool centred = false;
};

// How far a glyph's ink may reach into a zone, in points, and still be no
// glyph under it: less than a fifth of a pixel of the picture drawn over
// the zone, where a zone drawn up to a neighbour's edge meets it by the
// rounding of its numbers alone.
inline constexpr float kInkGrazing = 0.05f;

// A zone on the page, in page space, painted white or black.
struct ZoneBox {
  std::array<float, 4> box{};  // x0, y0, x1, y1
  bool white = false;
};

// One object of PDFium's list of a page, in list order.
struct ListedObject {
  int type = 0;  // FPDFPageObj_GetType
  // FPDFPageObj_GetMatrix: the transformation of a path, a picture or a
  // form; a text's matrix with its origin; nothing for a shading.
  std::optional<FsMatrix> matrix;
  float font_size = 0;  // a text's
  bool cut = false;     // a zone touches it: it goes
  // A text's characters, in reading order (those PDFium adds between words
  // left out): where they lie tells which of its glyphs a zone touches.
  // Within a form, their places (x, y) are in the form's space.
  std::vector<GlyphSpot> glyphs;
  // A form's own objects, in its space, listed where a zone touches it: it
  // is then cut inside, as a page is, rather than taken out whole; so are
  // the forms within it, as far down as kMaxCutFormDepth.
  std::vector<ListedObject> inner;
  // The zones (page space) that touch a picture, a shading or a text drawn
  // by the page: a picture's samples under them are painted over in a copy
  // of it drawn in its place; a shading is drawn clipped out of them; where
  // a text's Type 3 glyphs paint tells which of them a zone meets.
  std::vector<ZoneBox> zones;
};

// A picture drawn by a zone page (or a form it draws), painted over under
// its zones: the page draws the copy under a name of its own.
struct PictureCopy {
  std::string name;      // the copy's, in the XObject resources it is drawn from
  std::string original;  // the name it drew the picture by
  std::vector<SampleArea> areas;
};

// A form drawn by a zone page cut inside: the page draws a copy of it, under
// a name of its own, with the content cut. The copy draws copies of the
// forms and pictures within it that were cut or painted too, under names
// of their own in its resources.
struct FormCopy {
  std::string name;      // the copy's, in the XObject resources it is drawn from
  std::string original;  // the name it drew the form by
  std::string content;
  std::vector<FormCopy> forms;
  std::vector<PictureCopy> pictures;
  std::vector<MeshCopy> meshes;
};

// What a form cut inside kept of its own objects, by object.
struct InsideCut {
  bool cut = false;                      // false: the form was not cut inside
  std::vector<bool> split;               // as KeptContent::split
  std::vector<std::vector<bool>> taken;  // as KeptContent::taken
  std::vector<InsideCut> inside;         // the forms within it
};

// A code of a text that is cut, read through the glyph name its font gives
// it: what a reader that knows the name reads.
struct NamedGlyph {
  std::size_t object = 0;  // in the list
  std::uint8_t code = 0;
  std::u32string text;
};

struct KeptContent {
  std::string content;
  // By object: a text cut of the glyphs under a zone alone, the rest left
  // in place, rather than taken out whole.
  std::vector<bool> split;
  // The codes of the texts cut that their glyph names tell, for those that
  // PDFium reads as control characters (its reading of a glyph it cannot
  // name is the code itself).
  std::vector<NamedGlyph> named;
  // By object: for a form cut inside, what of its own objects went.
  std::vector<InsideCut> inside;
  std::vector<FormCopy> forms;
  // By object: still drawn in its place, but not under the zones (a picture
  // as a painted copy, a path cut out of them, a shading clipped out of
  // them).
  std::vector<bool> in_place;
  std::vector<PictureCopy> pictures;
  // By object: for a text cut in part, which of its glyphs (as listed) went;
  // empty where that is as listed.
  std::vector<std::vector<bool>> taken;
  // Mesh shadings drawn cut out of the zones, under names of their own.
  std::vector<MeshCopy> meshes;
};

// The pages of a document that PDFium wrote (the copies it burns), read by
// the object model.
class WrittenPages {
 public:
  // Nothing when the model cannot read `pdf`.
  static std::optional<WrittenPages> read(std::string pdf);
  WrittenPages(WrittenPages&&) noexcept;
  WrittenPages& operator=(WrittenPages&&) noexcept;
  ~WrittenPages();

  // Page `index`'s content without the objects of `objects` that are cut,
  // and the geometry of its paths and clips out of `zones` (page space);
  // nothing when its content does not draw exactly `objects`, or when what
  // is cut cannot be taken out alone (a text drawn as a clip, a span's
  // property list held by reference).
  std::optional<KeptContent> kept(std::size_t index, const std::vector<ListedObject>& objects,
                                  const std::vector<ZoneBox>& zones) const;

 private:
  struct Impl;
  explicit WrittenPages(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A picture drawn over a kept page, in the page's space.
struct KeptPicture {
  float left = 0, bottom = 0, right = 0, top = 0;
  int width = 0, height = 0;
  bool grey = true;       // 1 byte a pixel, else 3 (RGB)
  std::string data;       // the rows, top down, deflated
  bool stand_in = false;  // `data` holds the pixels of a stand-in, as they are
};

// A rectangle of one colour drawn over a kept page, in the page's space: a
// zone's box, or a place whose pixels were all alike.
struct KeptBox {
  float left = 0, bottom = 0, right = 0, top = 0;
  std::array<std::uint8_t, 3> rgb{};
};

struct KeptPage {
  std::uint16_t index = 0;  // in the file
  std::string content;      // from KeptContent
  std::vector<KeptPicture> pictures;
  std::vector<FormCopy> forms;  // from KeptContent
  std::vector<PictureCopy> painted;
  std::vector<KeptBox> boxes;    // over the pictures, in order
  std::vector<MeshCopy> meshes;  // from KeptContent
  // Its zones and its box (page space): what it draws through patterns,
  // soft masks and Type 3 glyphs is cut out of them.
  std::vector<ZoneBox> zones;
  std::array<float, 4> box{};
};

// Whether `box` (x0, y0, x1, y1), drawn through `m`, meets one of `zones`
// (page space): true where that cannot be told.
bool box_meets_zones(const std::array<double, 4>& box, const Affine& m, const std::vector<ZoneBox>& zones);

// Writes the file at `path` again with each of `pages` drawing its kept
// content, then its pictures and its zones' boxes, and nothing else of what
// it drew.
Status write_kept_pages(const std::string& path, const std::vector<KeptPage>& pages);

}  // namespace kavro::pdf
