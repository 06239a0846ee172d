/*
 * Gives annotation code its common ground: checks on incoming numbers, the mapping from y-downward
 * front-end points to PDF space, colour and text parsing, number formatting, and the building of
 * forms and annotation dictionaries. Placement on a turned page takes two steps that belong
 * together: placement_origin lays out on the upright page, and page_matrix takes that layout into
 * the page's own space. Numbers put into arrays and graphics states go through number_text, so
 * they are finite and free of exponents.
 */
#include "pdf/annot/helpers.h"

#include <charconv>
#include <cmath>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/objects.h"
#include "pdf/unicode.h"

namespace kavro::pdf {

// At 90 or 270 degrees the displayed height is the box's width: a 612 by 792 page shows 612 high,
// so top is 612. The box's own offset is left out for turned pages because page_matrix adds it.
Origin placement_origin(const BoxF& box, std::uint16_t rotation) {
  switch (rotation) {
    case 90:
    case 270:
      return {0, box[2] - box[0]};
    case 180:
      return {0, box[3] - box[1]};
    default:
      return {box[0], box[3]};
  }
}

// For 90 degrees (X, Y) goes to (x1 - Y, y0 + X). On a 612 by 792 page the upright top left corner
// (0, 612) lands on (0, 0), the page's lower left corner.
Matrix page_matrix(const BoxF& box, std::uint16_t rotation) {
  switch (rotation) {
    case 90:
      return {0, 1, -1, 0, box[2], box[1]};
    case 180:
      return {-1, 0, 0, -1, box[2], box[3]};
    case 270:
      return {0, -1, 1, 0, box[0], box[3]};
    default:
      return {1, 0, 0, 1, 0, 0};
  }
}

bool valid_position(float value) { return std::isfinite(value) && std::fabs(value) <= kMaxPosition; }

// The four values are bounded one by one, so x + w can still reach twice kMaxPosition, 28800.
bool valid_box(float x, float y, float w, float h) {
  return valid_position(x) && valid_position(y) && valid_position(w) && valid_position(h) && w > 0 && h > 0;
}

// An empty span passes; a caller that needs points must count them itself.
bool valid_points(std::span<const ipc::Point> points) {
  for (const ipc::Point& p : points) {
    if (!valid_position(p[0]) || !valid_position(p[1])) return false;
  }
  return true;
}

ipc::Point map_point(Origin origin, float x, float y) { return {origin.ox + x, origin.top - y}; }

// y names the top edge, so the height is taken off to get the bottom. With origin (0, 792), a box
// at 10, 20 of 100 by 50 gives [10, 722, 110, 772].
BoxF map_box(Origin origin, float x, float y, float w, float h) {
  return {origin.ox + x, origin.top - y - h, origin.ox + x + w, origin.top - y};
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// One bad digit gives up the whole colour, so parsed and fallback channels don't mix. "#FF8000"
// gives 1, 128 / 255 (about 0.502) and 0.
Rgb parse_hex_color(std::string_view text, Rgb fallback) {
  if (text.size() != 7 || text[0] != '#') return fallback;
  Rgb out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const int high = hex_digit(text[1 + 2 * i]);
    const int low = hex_digit(text[2 + 2 * i]);
    if (high < 0 || low < 0) return fallback;
    out[i] = static_cast<float>(high * 16 + low) / 255.0f;
  }
  return out;
}

std::string printable_prefix(std::string_view text, std::size_t limit) {
  std::u32string kept;
  for (char32_t c : decode_utf8_lossy(text)) {
    if (kept.size() >= limit) break;
    // Line feeds go too, unlike in free_text_chars. Skipped characters don't use up the limit.
    if (c < 32 || (c >= 127 && c <= 159)) continue;
    kept.push_back(c);
  }
  return encode_utf8(kept);
}

void append_number(std::string& out, float value) {
  // A value a writer let through unchecked must still leave a readable stream.
  if (!std::isfinite(value)) value = 0;
  // Room enough without checking the result: in fixed notation the largest float has 39 digits and
  // the smallest ones need fewer than 60 characters.
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  out.append(text, written.ptr);
}

std::string number_text(float value) {
  std::string out;
  append_number(out, value);
  return out;
}

void append_fixed(std::string& out, float value, int decimals) {
  if (!std::isfinite(value)) value = 0;
  // Sign, 39 digits and point take up to 41 characters, so `decimals` may be at most 23 for every
  // float to fit.
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  out.append(text, written.ptr);
}

// The resources hold at most /G0, so `content` can't select a font or paint an image by name.
ipc::ObjectRef make_appearance(PdfObjects& doc, const BoxF& bbox, std::string_view content, bool multiply,
                               float opacity) {
  QPDF& qpdf = doc.qpdf();
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  std::string data;
  if (opacity < 1 || multiply) {
    QPDFObjectHandle state = QPDFObjectHandle::newDictionary();
    state.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
    state.replaceKey("/CA", QPDFObjectHandle::newReal(number_text(opacity)));
    state.replaceKey("/ca", QPDFObjectHandle::newReal(number_text(opacity)));
    if (multiply) state.replaceKey("/BM", QPDFObjectHandle::newName("/Multiply"));
    QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
    states.replaceKey("/G0", state);
    resources.replaceKey("/ExtGState", states);
    // Comes before the content so that the state covers everything drawn.
    data = "/G0 gs ";
  }
  data.append(content);
  QPDFObjectHandle form = QPDFObjectHandle::newStream(&qpdf, data);
  QPDFObjectHandle dict = form.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  dict.replaceKey("/BBox", real_array(bbox));
  dict.replaceKey("/Resources", resources);
  // ref_of has a result to unwrap here because newStream makes the stream an indirect object.
  return *ref_of(form);
}

QPDFObjectHandle annotation_dict(PdfObjects& doc, std::string_view subtype, const BoxF& rect,
                                 std::optional<ipc::ObjectRef> appearance, int flags) {
  QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/" + std::string(subtype)));
  dict.replaceKey("/Rect", real_array(rect));
  dict.replaceKey("/F", QPDFObjectHandle::newInteger(flags));
  if (appearance) {
    QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
    // Looks the form up by number so that AP refers to the existing object.
    ap.replaceKey("/N", doc.qpdf().getObject(static_cast<int>(appearance->num), appearance->gen));
    dict.replaceKey("/AP", ap);
  }
  return dict;
}

// Only creates the object; a page shows it once its reference is listed in that page's Annots.
ipc::ObjectRef add_annotation(PdfObjects& doc, const QPDFObjectHandle& dict) {
  return *ref_of(doc.qpdf().makeIndirectObject(dict));
}

QPDFObjectHandle real_array(std::span<const float> values) {
  QPDFObjectHandle array = QPDFObjectHandle::newArray();
  for (float v : values) array.appendItem(QPDFObjectHandle::newReal(number_text(v)));
  return array;
}

QPDFObjectHandle rgb_array(const Rgb& color) { return real_array(color); }

}  // namespace kavro::pdf
