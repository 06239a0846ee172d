// What every annotation writer shares: the validity rule for positions from
// the front end, colours, text cleaning, numbers in content streams, the
// placement origin and the page's turning matrix, appearance forms, and the
// annotation dictionary every writer starts from.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ipc/ann.h"
#include "ipc/records.h"
#include "pdf/page_attrs.h"
#include "pdf/result.h"

class QPDFObjectHandle;

namespace kavro::pdf {

class PdfObjects;

// Entry n is page number n + 1 in page-tree order: front-end page n.
using PageMap = std::vector<ipc::ObjectRef>;

// The image files of a save: the id annotations name, the file's bytes.
using SaveImages = std::vector<std::pair<std::uint64_t, std::string>>;

// Red, green, blue in 0..1.
using Rgb = std::array<float, 3>;

// Front-end positions are accepted up to this far from the origin, in points.
inline constexpr float kMaxPosition = 14400.0f;

// Where the front end's top-left, y-downward points land: X = ox + x,
// Y = top - y. On a turned page the writers lay out on the upright page with
// its corner at (0, 0) and the edit stage turns the result afterwards.
struct Origin {
  float ox = 0;
  float top = 0;
};

// rotation 0: (x0, y1); 90 or 270: (0, x1 - x0); 180: (0, y1 - y0).
Origin placement_origin(const BoxF& page_box, std::uint16_t rotation);

// [a b c d e f] taking the upright displayed page into the page's own space;
// the identity for rotation 0.
using Matrix = std::array<float, 6>;
Matrix page_matrix(const BoxF& page_box, std::uint16_t rotation);

// Finite and at most kMaxPosition in absolute value.
bool valid_position(float value);
// Each value valid and w, h greater than 0.
bool valid_box(float x, float y, float w, float h);
bool valid_points(std::span<const ipc::Point> points);

// (ox + x, top - y).
ipc::Point map_point(Origin origin, float x, float y);
// [ox + x, top - y - h, ox + x + w, top - y]: left, bottom, right, top.
BoxF map_box(Origin origin, float x, float y, float w, float h);

// Exactly "#" and six hexadecimal digits of either case; anything else gives
// `fallback`.
Rgb parse_hex_color(std::string_view text, Rgb fallback);

// The characters (not bytes) at or above 32 and outside 127..159, in order,
// at most `limit` of them.
std::string printable_prefix(std::string_view text, std::size_t limit);

// A number for a content stream: the shortest decimal that reads back to the
// same 32-bit float, never in exponent form, no trailing ".0"; -0 stays "-0".
void append_number(std::string& out, float value);
std::string number_text(float value);
// Exactly `decimals` digits after the point.
void append_fixed(std::string& out, float value, int decimals);

// A new form XObject with BBox `bbox` (page coordinates, no Matrix) holding
// `content` uncompressed. With multiply set or an opacity below 1, an
// ExtGState /G0 (CA, ca and, with multiply, BM /Multiply) is added and the
// content starts with "/G0 gs ". Returns the new object's reference.
ipc::ObjectRef make_appearance(PdfObjects& doc, const BoxF& bbox, std::string_view content, bool multiply,
                               float opacity);

// A direct dictionary Type /Annot, Subtype, Rect, F `flags`, and, when given,
// AP << /N appearance >>. The writer adds its own keys and then hands it to
// add_annotation.
QPDFObjectHandle annotation_dict(PdfObjects& doc, std::string_view subtype, const BoxF& rect,
                                 std::optional<ipc::ObjectRef> appearance, int flags = 4);

// Adds the dictionary as a new object; its reference.
ipc::ObjectRef add_annotation(PdfObjects& doc, const QPDFObjectHandle& dict);

// Arrays of reals for Rect, QuadPoints, C, InkList entries and the like.
QPDFObjectHandle real_array(std::span<const float> values);
QPDFObjectHandle rgb_array(const Rgb& color);

}  // namespace kavro::pdf
