/*
 * Replaces a drawing with a picture of itself in which the zones are painted. pictured_drawing
 * finds the part of the page the drawing covers, has it drawn alone in a one-page document written
 * to the scratch path and read back by PDFium, then paints the zones into the pixels. Given a
 * backdrop it draws once; without one it draws twice, over white and over black, to work out each
 * pixel's coverage. The result is a copy of the drawing's stream whose content only places the
 * picture. An empty optional means no picture could be made, and cut_page_containers then fails.
 */
#include "pdf/save/container_picture.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <qpdf/QPDFWriter.hh>
#include <string_view>

#include "base/inflate.h"
#include "pdf/document.h"
#include "pdf/limits.h"
#include "pdf/render.h"
#include "pdf/save/container_cut.h"

namespace kavro::pdf {
namespace {

constexpr int kPictureLevel = 6;

// Fixed notation, since a PDF content has no exponent form. Values under 1e-9 in size, minus zero
// included, become "0", and so does a number too long for the buffer, such as 1e100.
std::string number(double value) {
  if (!std::isfinite(value)) value = 0;
  if (std::fabs(value) < 1e-9) value = 0;
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (error != std::errc{}) return "0";
  return std::string(buffer, end);
}

std::string matrix_text(const Affine& m) {
  return number(m.a) + " " + number(m.b) + " " + number(m.c) + " " + number(m.d) + " " + number(m.e) + " " +
         number(m.f);
}

// Nothing for a matrix that flattens the plane, as a picture could not be carried back through it.
// Scaling by 2 then moving by (10, 20) gives a scale of 0.5 and a move of (-5, -10).
std::optional<Affine> inverse(const Affine& m) {
  const double det = m.a * m.d - m.b * m.c;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
  return Affine{
      m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.f - m.d * m.e) / det, (m.b * m.e - m.a * m.f) / det};
}

// A drawing's box on the page (x0, y0, x1, y1), cut to `page_box`; nothing
// when it has no box or lies off the page.
std::optional<std::array<double, 4>> placed_box(QPDFObjectHandle bbox, const Affine& to_page,
                                                const std::array<float, 4>& page_box) {
  if (!bbox.isArray() || bbox.getArrayNItems() != 4) return std::nullopt;
  std::array<double, 4> b{};
  for (int i = 0; i < 4; ++i) {
    if (!bbox.getArrayItem(i).isNumber()) return std::nullopt;
    b[static_cast<std::size_t>(i)] = bbox.getArrayItem(i).getNumericValue();
  }
  // All four corners are mapped, since under a rotation or a skew two opposite ones no longer
  // bound the box.
  double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
  for (const double x : {b[0], b[2]}) {
    for (const double y : {b[1], b[3]}) {
      const auto [u, v] = to_page.apply(x, y);
      x0 = std::min(x0, u), x1 = std::max(x1, u), y0 = std::min(y0, v), y1 = std::max(y1, v);
    }
  }
  x0 = std::max(x0, static_cast<double>(std::min(page_box[0], page_box[2])));
  y0 = std::max(y0, static_cast<double>(std::min(page_box[1], page_box[3])));
  x1 = std::min(x1, static_cast<double>(std::max(page_box[0], page_box[2])));
  y1 = std::min(y1, static_cast<double>(std::max(page_box[1], page_box[3])));
  // Written as a negation so that a NaN is refused too. A box that only touches the page's edge
  // has no area and counts as off the page.
  if (!(x1 > x0 && y1 > y0) || !std::isfinite(x1 - x0) || !std::isfinite(y1 - y0)) return std::nullopt;
  return std::array<double, 4>{x0, y0, x1, y1};
}

// Removes the file it names when it goes.
struct ScratchFile {
  // A reference: the string must outlive this object.
  const std::string& path;
  ~ScratchFile() { ::unlink(path.c_str()); }
};

// The drawing alone over `box`, on white, `fill` drawn first over the box:
// `width` x `height` pixels, R, G, B, A, top row first.
std::optional<std::vector<std::uint8_t>> draw_alone(QPDFObjectHandle stream, QPDFObjectHandle resources,
                                                    const Affine& to_page, const std::array<double, 4>& box, int width,
                                                    int height, const std::string& fill, const std::string& scratch) {
  // Gone also where writing it fails halfway.
  const ScratchFile removed{scratch};
  {
    QPDF alone;
    alone.emptyPDF();
    QPDFObjectHandle form = alone.copyForeignObject(stream);
    QPDFObjectHandle dict = form.getDict();
    // `to_page` already includes the drawing's own matrix, so leaving /Matrix here would apply it
    // twice. Without the pattern keys a cell is drawn once, as a plain form. Only the copy in
    // `alone` changes.
    for (const char* key : {"/PatternType", "/PaintType", "/TilingType", "/XStep", "/YStep", "/Matrix"}) {
      dict.removeKey(key);
    }
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    if (!dict.getKey("/Resources").isDictionary() && resources.isDictionary()) {
      // qpdf copies only indirect objects from another document, so direct resources are first
      // made an object of the document they come from.
      QPDFObjectHandle held =
          resources.isIndirect() ? resources : stream.getOwningQPDF()->makeIndirectObject(resources);
      dict.replaceKey("/Resources", alone.copyForeignObject(held));
    }
    const std::string wide = number(box[2] - box[0]), high = number(box[3] - box[1]);
    // The fill has its own q and Q, so its colour does not reach the drawing. With "0 g" and a box
    // from (100, 200) to (300, 250) it reads "q 0 g 100 200 200 50 re f Q", then the drawing
    // follows.
    std::string content = "q " + fill + " " + number(box[0]) + " " + number(box[1]) + " " + wide + " " + high +
                          " re f Q q " + matrix_text(to_page) + " cm /F Do Q\n";
    if (fill.empty()) content = "q " + matrix_text(to_page) + " cm /F Do Q\n";
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    // The page is exactly the box, so pixel (0, 0) is the box's top left corner and
    // pictured_drawing can map zones with its scale alone.
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(std::vector{
                                     QPDFObjectHandle::newReal(box[0], 6), QPDFObjectHandle::newReal(box[1], 6),
                                     QPDFObjectHandle::newReal(box[2], 6), QPDFObjectHandle::newReal(box[3], 6)}));
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/F", form);
    QPDFObjectHandle own = QPDFObjectHandle::newDictionary();
    own.replaceKey("/XObject", xobjects);
    page.replaceKey("/Resources", own);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&alone, content));
    alone.addPage(alone.makeIndirectObject(page), false);
    QPDFWriter writer(alone, scratch.c_str());
    writer.write();
  }
  auto doc = open_with_pdfium(scratch, std::nullopt);
  if (!doc) return std::nullopt;
  auto page = load_page(*doc, 0);
  if (!page) return std::nullopt;
  auto drawn = draw_page_pixels(*doc, page->get(), 0, width, height, false);
  if (!drawn) return std::nullopt;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  // Copied row by row, as the stride may be wider than the pixels of a row.
  for (int y = 0; y < height; ++y) {
    std::copy_n(drawn->pixels + static_cast<std::ptrdiff_t>(y) * drawn->stride, static_cast<std::size_t>(width) * 4,
                pixels.begin() + static_cast<std::ptrdiff_t>(y) * width * 4);
  }
  return pixels;
}

QPDFObjectHandle image_stream(QPDF& qpdf, const std::string& samples, int width, int height, const char* space) {
  auto deflated = base::deflate(samples, kPictureLevel);
  // cut_page_containers catches this and reports it as memory running out.
  if (!deflated) throw std::bad_alloc();
  QPDFObjectHandle image = QPDFObjectHandle::newStream(&qpdf);
  image.replaceStreamData(*deflated, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  QPDFObjectHandle dict = image.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(space));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  return image;
}

}  // namespace

std::optional<QPDFObjectHandle> pictured_drawing(QPDF& qpdf, QPDFObjectHandle stream, QPDFObjectHandle resources,
                                                 const Affine& to_page, const std::array<float, 4>& page_box,
                                                 const std::vector<ZoneBox>& zones,
                                                 const std::optional<std::string>& backdrop,
                                                 const std::string& scratch) {
  if (!stream.isStream()) return std::nullopt;
  const auto back = inverse(to_page);
  if (!back) return std::nullopt;
  const auto box = placed_box(stream.getDict().getKey("/BBox"), to_page, page_box);
  QPDFObjectHandle own = QPDFObjectHandle::newDictionary();
  // Off the page it shows nothing: it may draw nothing.
  if (!box) {
    // A box that cannot be read ends here as well, since placed_box gives nothing for both.
    QPDFObjectHandle copy = content_copy(qpdf, stream, "");
    copy.getDict().replaceKey("/Resources", own);
    return copy;
  }
  const auto [x0, y0, x1, y1] = *box;
  // The resolution of the zone pages' pictures, within their width.
  const double scale = std::min(static_cast<double>(kRedactDpi) / 72.0,
                                static_cast<double>(kMaxRedactWidth) / std::max(x1 - x0, y1 - y0));
  // Rounded up, and at least one pixel: at a scale of 2, a width of 100.3 points takes 201 pixels.
  const int width = std::max(1, static_cast<int>(std::ceil((x1 - x0) * scale)));
  const int height = std::max(1, static_cast<int>(std::ceil((y1 - y0) * scale)));
  const auto over = draw_alone(stream, resources, to_page, *box, width, height, backdrop.value_or(""), scratch);
  if (!over) return std::nullopt;
  // Drawn over black too, the two tell how much of each pixel it covers.
  std::optional<std::vector<std::uint8_t>> under_black;
  if (!backdrop) {
    // Uses the same scratch path again, which the first drawing has removed by now.
    under_black = draw_alone(stream, resources, to_page, *box, width, height, "0 g", scratch);
    if (!under_black) return std::nullopt;
  }
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::string rgb(count * 3, '\0'), alpha(backdrop ? 0 : count, '\xff');
  bool clear = true;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* white = &(*over)[i * 4];
    if (!under_black) {
      for (int c = 0; c < 3; ++c) rgb[i * 3 + static_cast<std::size_t>(c)] = static_cast<char>(white[c]);
      continue;
    }
    const std::uint8_t* black = &(*under_black)[i * 4];
    int a = 255;
    // Where the drawing covers nothing, white and black differ by 255; where it is opaque they are
    // equal. Reading 155 over white and 27 over black gives 255 - 128 = 127, about half. The
    // lowest of the three channels is kept.
    for (int c = 0; c < 3; ++c) a = std::min(a, 255 - (white[c] - black[c]));
    a = std::clamp(a, 0, 255);
    alpha[i] = static_cast<char>(a);
    clear = clear && a == 255;
    for (int c = 0; c < 3; ++c) {
      // Over black a pixel holds its colour times its coverage, so dividing gives the colour back:
      // 27 * 255 / 127 = 54. The cap is for a channel whose own coverage was above the lowest, and
      // a coverage of 0 must not divide.
      rgb[i * 3 + static_cast<std::size_t>(c)] = static_cast<char>(a == 0 ? 0 : std::min(255, black[c] * 255 / a));
    }
  }
  // The zones painted, opaque.
  for (const ZoneBox& zone : zones) {
    const auto px = [&](double x) { return std::clamp(static_cast<int>(std::floor((x - x0) * scale)), 0, width); };
    const auto py = [&](double y) { return std::clamp(static_cast<int>(std::floor((y1 - y) * scale)), 0, height); };
    const int left = px(std::min(zone.box[0], zone.box[2]));
    const int right =
        std::clamp(static_cast<int>(std::ceil((std::max(zone.box[0], zone.box[2]) - x0) * scale)), 0, width);
    const int top = py(std::max(zone.box[1], zone.box[3]));
    const int bottom =
        std::clamp(static_cast<int>(std::ceil((y1 - std::min(zone.box[1], zone.box[3])) * scale)), 0, height);
    const char shade = zone.white ? '\xff' : '\0';
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        const std::size_t i =
            static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
        rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = shade;
        if (!alpha.empty()) alpha[i] = '\xff';
      }
    }
  }
  QPDFObjectHandle image = image_stream(qpdf, rgb, width, height, "/DeviceRGB");
  // A picture opaque everywhere needs no mask. Painting zones only adds opaque pixels, so `clear`
  // still holds after it.
  if (!backdrop && !clear) {
    image.getDict().replaceKey("/SMask", image_stream(qpdf, alpha, width, height, "/DeviceGray"));
  }
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/KvF0", image);
  own.replaceKey("/XObject", xobjects);
  // The picture's unit square to the page, then back into the drawing's space.
  const Affine placed = then(Affine{x1 - x0, 0, 0, y1 - y0, x0, y0}, *back);
  const std::string content = "q " + matrix_text(placed) + " cm /KvF0 Do Q\n";
  QPDFObjectHandle copy = content_copy(qpdf, stream, content);
  // Replaces the resources taken over with the original's dictionary: the new content names only
  // the picture, and the old ones would keep what the drawing used attached to the copy.
  copy.getDict().replaceKey("/Resources", own);
  return copy;
}

}  // namespace kavro::pdf
