// One annotation as the front end draws it, in one of twelve kinds, tagged by
// "k" in its JSON form. Fields are in declaration order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kavro::ipc {

using Point = std::array<float, 2>;
using Box = std::array<float, 4>;

namespace ann {

// A default-constructed Ann holds this kind, as it is the first alternative of the variant. Like
// the other kinds it is a plain aggregate: positional initialisation depends on the field order,
// and equality goes field by field. Floats must match exactly, and a NaN makes a value unequal
// even to itself.
struct Hl {
  std::uint16_t page = 0;
  float x = 0, y = 0, w = 0, h = 0;
  std::string color;
  friend bool operator==(const Hl&, const Hl&) = default;
};
struct Pen {
  std::uint16_t page = 0;
  std::vector<Point> pts;
  std::string color;
  float width = 0;
  float opacity = 0;
  // A list of its own beside pts, empty by default. The type does not tie the two lengths, so
  // compare them before indexing one by the other.
  std::vector<float> pressure;
  friend bool operator==(const Pen&, const Pen&) = default;
};
struct Tx {
  std::uint16_t page = 0;
  float x = 0, y = 0;
  std::string text;
  float size = 0;
  std::string color;
  std::string font;
  bool bold = false;
  bool italic = false;
  std::string bg;
  std::int32_t rotate = 0;
  friend bool operator==(const Tx&, const Tx&) = default;
};
struct Mk {
  std::uint16_t page = 0;
  std::string kind;
  // Holds several boxes in one annotation, or none by default.
  std::vector<Box> rects;
  std::string color;
  friend bool operator==(const Mk&, const Mk&) = default;
};
struct Nt {
  std::uint16_t page = 0;
  float x = 0, y = 0;
  std::string text;
  std::string color;
  friend bool operator==(const Nt&, const Nt&) = default;
};
struct St {
  std::uint16_t page = 0;
  float x = 0, y = 0;
  std::string text;
  std::string tone;
  friend bool operator==(const St&, const St&) = default;
};
struct Lk {
  std::uint16_t page = 0;
  float x = 0, y = 0, w = 0, h = 0;
  std::string target;
  friend bool operator==(const Lk&, const Lk&) = default;
};
struct Sg {
  std::uint16_t page = 0;
  float x = 0, y = 0, w = 0, h = 0;
  // One inner list per stroke, which keeps the points of separate strokes from running together.
  std::vector<std::vector<Point>> strokes;
  friend bool operator==(const Sg&, const Sg&) = default;
};
struct Im {
  std::uint16_t page = 0;
  float x = 0, y = 0, w = 0, h = 0;
  // A number, not pixels: copying or comparing an Im touches no image data.
  std::uint64_t img = 0;
  friend bool operator==(const Im&, const Im&) = default;
};
struct Rd {
  std::uint16_t page = 0;
  float x = 0, y = 0, w = 0, h = 0;
  std::string mode;
  friend bool operator==(const Rd&, const Rd&) = default;
};
struct Sh {
  std::uint16_t page = 0;
  std::string shape;
  float x = 0, y = 0, w = 0, h = 0;
  std::string stroke;
  std::string fill;
  float width = 0;
  float opacity = 0;
  std::string dash;
  std::string hatch;
  friend bool operator==(const Sh&, const Sh&) = default;
};
struct Me {
  std::uint16_t page = 0;
  std::string kind;
  std::vector<Point> pts;
  // Stored text, not computed from pts: changing the points leaves it as it was.
  std::string label;
  float lx = 0, ly = 0;
  std::string color;
  friend bool operator==(const Me&, const Me&) = default;
};

}  // namespace ann

// Alternatives in the order of the tags hl, pen, tx, mk, nt, st, lk, sg, im, rd, sh, me.
using Ann = std::variant<ann::Hl, ann::Pen, ann::Tx, ann::Mk, ann::Nt, ann::St, ann::Lk, ann::Sg, ann::Im, ann::Rd,
                         ann::Sh, ann::Me>;

}  // namespace kavro::ipc
