#include "convert/drawingml/placement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "convert/drawingml/preset_shape.h"
#include "convert/ooxml/xml.h"
#include "pdf/fixed_number.h"

namespace kavro::convert {
namespace {

constexpr double kRotationUnit = 60000;
// Crop values are 100000ths of the picture's side.
constexpr double kCropUnit = 100000;
// Padding of more than ten times the picture is taken as a broken value.
constexpr float kMaxPadding = -10;
// A crop leaving less than this share of a side is ignored on that axis.
constexpr float kMinVisibleShare = 0.001f;

float crop_value(std::string_view attrs, std::string_view name) {
  const auto value = parse_number(xml_attr(attrs, name));
  if (!value) return 0;
  return std::clamp(static_cast<float>(*value / kCropUnit), kMaxPadding, 1.0f);
}

std::string num(float value) { return pdf::shortest_number(value); }

}  // namespace

float read_rotation(std::string_view attrs) {
  const auto value = parse_number(xml_attr(attrs, "rot"));
  if (!value) return 0;
  const double degrees = std::fmod(*value / kRotationUnit, 360.0);
  return static_cast<float>(degrees < 0 ? degrees + 360 : degrees);
}

std::string rotation_operator(float degrees, float cx, float cy) {
  if (degrees == 0) return {};
  // Clockwise on the page is a negative angle with y upward.
  const double radians = -static_cast<double>(degrees) * std::numbers::pi / 180;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  const double e = cx - c * cx + s * cy;
  const double f = cy - s * cx - c * cy;
  const auto matrix = [](double v) { return pdf::fixed_number(static_cast<float>(v), 6); };
  const auto offset = [](double v) { return pdf::fixed_number(static_cast<float>(v), 3); };
  return matrix(c) + " " + matrix(s) + " " + matrix(-s) + " " + matrix(c) + " " + offset(e) + " " + offset(f) + " cm ";
}

PictureCrop read_source_rect(std::string_view attrs) {
  return {crop_value(attrs, "l"), crop_value(attrs, "t"), crop_value(attrs, "r"), crop_value(attrs, "b")};
}

std::string picture_operators(std::string_view name, float x, float y, float w, float h, const PictureCrop& crop,
                              bool flip_h, bool flip_v, std::string_view geometry) {
  float left = crop.left, right = crop.right, top = crop.top, bottom = crop.bottom;
  if (1 - left - right < kMinVisibleShare) left = right = 0;
  if (1 - top - bottom < kMinVisibleShare) top = bottom = 0;
  const bool cropped = left != 0 || right != 0 || top != 0 || bottom != 0;
  // The whole picture, of which the box shows the uncropped share.
  const float full_w = w / (1 - left - right);
  const float full_h = h / (1 - top - bottom);
  float image_x = x - left * full_w;
  float image_y = y - bottom * full_h;
  float scale_x = full_w;
  float scale_y = full_h;
  // Mirroring happens within the box: the picture's far edge lands where its near edge was.
  if (flip_h) {
    image_x = 2 * x + w - image_x;
    scale_x = -scale_x;
  }
  if (flip_v) {
    image_y = 2 * y + h - image_y;
    scale_y = -scale_y;
  }
  std::string out = "q ";
  // A rectangle needs no clip of its own; any other outline cuts the picture.
  if (!geometry.empty() && geometry != "rect") {
    out += preset_shape_path(geometry, flip_h, flip_v, x, y, w, h).path + " W n ";
  } else if (cropped) {
    out += num(x) + " " + num(y) + " " + num(w) + " " + num(h) + " re W n ";
  }
  out += num(scale_x) + " 0 0 " + num(scale_y) + " " + num(image_x) + " " + num(image_y) + " cm /" + std::string(name) +
         " Do Q";
  return out;
}

}  // namespace kavro::convert
