#include "pdf/save/mesh_cut.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/inflate.h"
#include "pdf/objects.h"
#include "pdf/save/kept_content.h"

namespace kavro::pdf {
namespace {

// The most colour values a vertex may carry (DeviceN's most colourants).
constexpr std::size_t kMaxColours = 32;

// A mesh's data is read up to this many bytes decoded; past that it is not
// cut but goes as the page's picture.
constexpr std::size_t kMaxMeshBytes = 64u << 20;

// Pieces looked at in all, split ones included: past that the cut costs
// more than the mesh is worth, and it goes as the page's picture.
constexpr std::size_t kMaxMeshPieces = 50'000;

// A piece across a zone's edge is split until it reaches no farther out of
// the zone than this (page points), then goes: what goes outside the zone
// is a strip no wider than this along its edge.
constexpr double kMeshPiece = 0.5;

// How far a piece kept reaches over its neighbours within the patch it was
// cut from (page points): renderers follow the sides of a piece and of its
// neighbours' halves each their own way, and would leave hairline gaps
// between them. What it reaches over is the same surface in the same
// colours.
constexpr double kMeshOverlap = 0.35;

// Splits of one piece at most: a piece that does not shrink goes.
constexpr int kMaxMeshDepth = 40;

// How far a piece must reach into a zone to meet it: pieces that only touch
// its edge draw nothing inside.
constexpr double kMeshGrazing = 1e-3;

// What the cut writes in: as fine as the format allows.
constexpr int kCutLevel = 6;
constexpr int kCutCoordinateBits = 24, kCutComponentBits = 16, kCutFlagBits = 8;

using Colour = std::array<double, kMaxColours>;
using Point = std::array<double, 2>;

struct Vertex {
  Point p{};
  Colour c{};
};

// A tensor-product patch: its points by [u index][v index], its colours at
// (0, 0), (0, 1), (1, 1), (1, 0) as the data lists them.
struct Patch {
  PatchPoints p{};
  std::array<Colour, 4> c{};
  // Where it lies within the patch of the data it was cut from: u from, u
  // to, v from, v to.
  std::array<double, 4> span{0, 1, 0, 1};
};

using Triangle = std::array<Vertex, 3>;

// The boundary points in the order the data gives them, as [u][v].
constexpr std::array<std::array<int, 2>, 16> kPatchOrder = {{{0, 0},
                                                             {0, 1},
                                                             {0, 2},
                                                             {0, 3},
                                                             {1, 3},
                                                             {2, 3},
                                                             {3, 3},
                                                             {3, 2},
                                                             {3, 1},
                                                             {3, 0},
                                                             {2, 0},
                                                             {1, 0},
                                                             {1, 1},
                                                             {1, 2},
                                                             {2, 2},
                                                             {2, 1}}};

class BitReader {
 public:
  explicit BitReader(std::string_view data) : data_(data) {}
  std::size_t left() const { return data_.size() * 8 - at_; }
  std::uint32_t read(int bits) {
    std::uint64_t value = 0;
    for (int i = 0; i < bits; ++i, ++at_) {
      const auto byte = static_cast<unsigned char>(data_[at_ / 8]);
      value = (value << 1) | ((byte >> (7 - at_ % 8)) & 1u);
    }
    return static_cast<std::uint32_t>(value);
  }
  void align() { at_ = (at_ + 7) / 8 * 8; }

 private:
  std::string_view data_;
  std::size_t at_ = 0;
};

double decoded(std::uint32_t raw, int bits, double low, double high) {
  const double most = std::ldexp(1.0, bits) - 1;
  return low + raw * (high - low) / most;
}

std::uint32_t encoded(double value, int bits, double low, double high) {
  if (high == low) return 0;
  const double most = std::ldexp(1.0, bits) - 1;
  const double raw = std::round((value - low) / (high - low) * most);
  return static_cast<std::uint32_t>(std::clamp(raw, 0.0, most));
}

void put(std::string& out, std::uint32_t value, int bits) {
  for (int shift = bits - 8; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

class Cutter {
 public:
  Cutter(const MeshLayout& layout, const Affine& to_page, const std::vector<ZoneBox>& zones)
      : layout_(layout), colours_((layout.decode.size() - 4) / 2), to_page_(to_page), zones_(zones) {}

  bool read(std::string_view data);
  bool meets() const { return dropped_; }
  int type() const { return layout_.type == 5 ? 4 : layout_.type; }
  const std::string& data() const { return out_; }

 private:
  bool read_vertex(BitReader& bits, Vertex& v, bool flagged, int& flag) const;
  bool vertex_size_left(const BitReader& bits, bool flagged) const;
  bool triangles(std::string_view data);
  bool lattice(std::string_view data);
  bool patches(std::string_view data);
  bool cut(const Triangle& t, int depth);
  bool cut(const Patch& p, int depth);
  Patch overlapping(const Patch& p) const;
  // What a piece of these page points does: stays whole, goes, or is split;
  // and how far it reaches each way.
  enum class Fate { keep, drop, split };
  struct Look {
    Fate fate = Fate::keep;
    double width = 0, height = 0;
  };
  template <typename Points>
  Look look(const Points& points, int depth) const;
  void write(const Vertex& v);
  void write(const Patch& p);

  const MeshLayout& layout_;
  std::size_t colours_;
  Affine to_page_;
  const std::vector<ZoneBox>& zones_;
  std::size_t pieces_ = 0;
  bool dropped_ = false;
  std::string out_;
};

bool Cutter::read(std::string_view data) {
  if (layout_.type == 4) return triangles(data);
  if (layout_.type == 5) return lattice(data);
  return patches(data);
}

bool Cutter::vertex_size_left(const BitReader& bits, bool flagged) const {
  const std::size_t size = (flagged ? static_cast<std::size_t>(layout_.flag_bits) : 0) +
                           2 * static_cast<std::size_t>(layout_.coordinate_bits) +
                           colours_ * static_cast<std::size_t>(layout_.component_bits);
  return bits.left() >= size;
}

// A vertex of a triangle mesh: each starts on a byte of its own.
bool Cutter::read_vertex(BitReader& bits, Vertex& v, bool flagged, int& flag) const {
  if (!vertex_size_left(bits, flagged)) return false;
  flag = flagged ? static_cast<int>(bits.read(layout_.flag_bits) & 3u) : 0;
  const auto& d = layout_.decode;
  v.p[0] = decoded(bits.read(layout_.coordinate_bits), layout_.coordinate_bits, d[0], d[1]);
  v.p[1] = decoded(bits.read(layout_.coordinate_bits), layout_.coordinate_bits, d[2], d[3]);
  for (std::size_t k = 0; k < colours_; ++k) {
    v.c[k] = decoded(bits.read(layout_.component_bits), layout_.component_bits, d[4 + 2 * k], d[5 + 2 * k]);
  }
  bits.align();
  return true;
}

bool Cutter::triangles(std::string_view data) {
  BitReader bits(data);
  Triangle last{};
  bool started = false;
  for (;;) {
    Vertex v;
    int flag = 0;
    if (!read_vertex(bits, v, true, flag)) return true;  // what is left is padding
    Triangle t;
    if (flag == 0) {
      Vertex b, c;
      int ignored = 0;
      if (!read_vertex(bits, b, true, ignored) || !read_vertex(bits, c, true, ignored)) return true;
      t = {v, b, c};
    } else if (!started || flag == 3) {
      return false;  // an edge shared with no triangle: read otherwise by each reader
    } else if (flag == 1) {
      t = {last[1], last[2], v};
    } else {
      t = {last[0], last[2], v};
    }
    started = true;
    last = t;
    if (!cut(t, 0)) return false;
  }
}

bool Cutter::lattice(std::string_view data) {
  if (layout_.per_row < 2) return false;
  BitReader bits(data);
  const auto per_row = static_cast<std::size_t>(layout_.per_row);
  std::vector<Vertex> above, row;
  for (;;) {
    row.clear();
    for (std::size_t i = 0; i < per_row; ++i) {
      Vertex v;
      int flag = 0;
      if (!read_vertex(bits, v, false, flag)) return true;  // a row cut short draws nothing
      row.push_back(v);
    }
    if (!above.empty()) {
      for (std::size_t i = 0; i + 1 < per_row; ++i) {
        if (!cut(Triangle{above[i], above[i + 1], row[i]}, 0)) return false;
        if (!cut(Triangle{above[i + 1], row[i + 1], row[i]}, 0)) return false;
      }
    }
    std::swap(above, row);
  }
}

// Coons patches are read as the tensor-product patches they equal; patches
// follow each other bit after bit, without starting on a byte.
bool Cutter::patches(std::string_view data) {
  const bool tensor = layout_.type == 7;
  const std::size_t point_bits = 2 * static_cast<std::size_t>(layout_.coordinate_bits);
  const std::size_t colour_bits = colours_ * static_cast<std::size_t>(layout_.component_bits);
  BitReader bits(data);
  std::array<Point, 16> last_points{};
  std::array<Colour, 4> last_colours{};
  bool started = false;
  const auto& d = layout_.decode;
  for (;;) {
    if (bits.left() < static_cast<std::size_t>(layout_.flag_bits)) return true;
    const int flag = static_cast<int>(bits.read(layout_.flag_bits) & 3u);
    if (flag != 0 && !started) return false;
    const std::size_t new_points = (flag == 0 ? 12u : 8u) + (tensor ? 4u : 0u);
    const std::size_t new_colours = flag == 0 ? 4u : 2u;
    if (bits.left() < new_points * point_bits + new_colours * colour_bits) return true;
    std::array<Point, 16> points{};
    std::array<Colour, 4> colours{};
    std::size_t first_point = 0, first_colour = 0;
    if (flag != 0) {
      // The edge it shares with the patch before, as that one went round.
      for (std::size_t i = 0; i < 4; ++i) points[i] = last_points[(static_cast<std::size_t>(flag) * 3 + i) % 12];
      colours[0] = last_colours[static_cast<std::size_t>(flag)];
      colours[1] = last_colours[(static_cast<std::size_t>(flag) + 1) % 4];
      first_point = 4, first_colour = 2;
    }
    for (std::size_t i = first_point; i < first_point + new_points; ++i) {
      points[i][0] = decoded(bits.read(layout_.coordinate_bits), layout_.coordinate_bits, d[0], d[1]);
      points[i][1] = decoded(bits.read(layout_.coordinate_bits), layout_.coordinate_bits, d[2], d[3]);
    }
    for (std::size_t i = first_colour; i < 4; ++i) {
      for (std::size_t k = 0; k < colours_; ++k) {
        colours[i][k] = decoded(bits.read(layout_.component_bits), layout_.component_bits, d[4 + 2 * k], d[5 + 2 * k]);
      }
    }
    Patch patch;
    for (std::size_t i = 0; i < 12; ++i) {
      patch.p[static_cast<std::size_t>(kPatchOrder[i][0])][static_cast<std::size_t>(kPatchOrder[i][1])] = points[i];
    }
    if (tensor) {
      for (std::size_t i = 12; i < 16; ++i) {
        patch.p[static_cast<std::size_t>(kPatchOrder[i][0])][static_cast<std::size_t>(kPatchOrder[i][1])] = points[i];
      }
    } else {
      patch.p = coons_points(patch.p);
    }
    patch.c = colours;
    started = true;
    last_points = points;
    last_colours = colours;
    if (!cut(patch, 0)) return false;
  }
}

template <typename Points>
Cutter::Look Cutter::look(const Points& points, int depth) const {
  double left = INFINITY, bottom = INFINITY, right = -INFINITY, top = -INFINITY;
  for (const Point& point : points) {
    const auto [x, y] = to_page_.apply(point[0], point[1]);
    left = std::min(left, x), right = std::max(right, x);
    bottom = std::min(bottom, y), top = std::max(top, y);
  }
  Look out;
  out.width = right - left, out.height = top - bottom;
  if (!std::isfinite(left + right + bottom + top)) {
    out.fate = Fate::drop;
    return out;
  }
  bool meets = false;
  for (const ZoneBox& zone : zones_) {
    const auto& [x0, y0, x1, y1] = zone.box;
    if (right - kMeshGrazing <= x0 || left + kMeshGrazing >= x1 || top - kMeshGrazing <= y0 ||
        bottom + kMeshGrazing >= y1) {
      continue;
    }
    meets = true;
    // Within the zone, or no farther out of it than a strip along its sides.
    if (left >= x0 - kMeshPiece && right <= x1 + kMeshPiece && bottom >= y0 - kMeshPiece && top <= y1 + kMeshPiece) {
      out.fate = Fate::drop;
      return out;
    }
  }
  if (meets) out.fate = depth >= kMaxMeshDepth ? Fate::drop : Fate::split;
  return out;
}

Colour mix(const Colour& a, const Colour& b) {
  Colour out;
  for (std::size_t k = 0; k < kMaxColours; ++k) out[k] = (a[k] + b[k]) / 2;
  return out;
}

Vertex middle(const Vertex& a, const Vertex& b) {
  return {{(a.p[0] + b.p[0]) / 2, (a.p[1] + b.p[1]) / 2}, mix(a.c, b.c)};
}

bool Cutter::cut(const Triangle& t, int depth) {
  if (++pieces_ > kMaxMeshPieces) return false;
  const std::array<Point, 3> points{t[0].p, t[1].p, t[2].p};
  switch (look(points, depth).fate) {
    case Fate::keep:
      for (const Vertex& v : t) write(v);
      return true;
    case Fate::drop:
      dropped_ = true;
      return true;
    case Fate::split:
      break;
  }
  const Vertex a = middle(t[0], t[1]), b = middle(t[1], t[2]), c = middle(t[2], t[0]);
  return cut(Triangle{t[0], a, c}, depth + 1) && cut(Triangle{a, t[1], b}, depth + 1) &&
         cut(Triangle{c, b, t[2]}, depth + 1) && cut(Triangle{a, b, c}, depth + 1);
}

Colour mix(const Colour& a, const Colour& b, double t) {
  Colour out;
  for (std::size_t k = 0; k < kMaxColours; ++k) out[k] = a[k] + (b[k] - a[k]) * t;
  return out;
}

// The parts of a cubic before and after `t`.
void split_curve(const std::array<Point, 4>& q, double t, std::array<Point, 4>& first, std::array<Point, 4>& second) {
  const auto at = [t](const Point& a, const Point& b) {
    return Point{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t};
  };
  const Point ab = at(q[0], q[1]), bc = at(q[1], q[2]), cd = at(q[2], q[3]);
  const Point abc = at(ab, bc), bcd = at(bc, cd), m = at(abc, bcd);
  first = {q[0], ab, abc, m};
  second = {m, bcd, cd, q[3]};
}

// A patch's parts before and after `t` along u (`along_u`) or v; the
// colours between as the patch blends them.
std::array<Patch, 2> halves(const Patch& p, bool along_u, double t = 0.5) {
  std::array<Patch, 2> out;
  for (std::size_t k = 0; k < 4; ++k) {
    std::array<Point, 4> curve, first, second;
    for (std::size_t i = 0; i < 4; ++i) curve[i] = along_u ? p.p[i][k] : p.p[k][i];
    split_curve(curve, t, first, second);
    for (std::size_t i = 0; i < 4; ++i) {
      (along_u ? out[0].p[i][k] : out[0].p[k][i]) = first[i];
      (along_u ? out[1].p[i][k] : out[1].p[k][i]) = second[i];
    }
  }
  // Corners (0,0), (0,1), (1,1), (1,0).
  const auto& c = p.c;
  if (along_u) {
    const Colour low = mix(c[0], c[3], t), high = mix(c[1], c[2], t);
    out[0].c = {c[0], c[1], high, low};
    out[1].c = {low, high, c[2], c[3]};
  } else {
    const Colour left = mix(c[0], c[1], t), right = mix(c[3], c[2], t);
    out[0].c = {c[0], left, right, c[3]};
    out[1].c = {left, c[1], c[2], right};
  }
  const std::size_t from = along_u ? 0 : 2;
  const double at = p.span[from] + (p.span[from + 1] - p.span[from]) * t;
  out[0].span = out[1].span = p.span;
  out[0].span[from + 1] = at;
  out[1].span[from] = at;
  return out;
}

// The same surface over [a, b] of its own u (`along_u`) or v, a <= 0 and
// b >= 1: a piece grown over its neighbours.
Patch grown(const Patch& p, bool along_u, double a, double b) {
  const Patch to_b = b > 1 ? halves(p, along_u, b)[0] : p;
  return a < 0 ? halves(to_b, along_u, a / b)[1] : to_b;
}

std::array<Point, 16> points_of(const Patch& p) {
  std::array<Point, 16> points;
  for (std::size_t i = 0; i < 16; ++i) points[i] = p.p[i / 4][i % 4];
  return points;
}

// `p` grown over its neighbours within the patch it was cut from, where that
// meets no zone.
Patch Cutter::overlapping(const Patch& p) const {
  if (p.span == std::array<double, 4>{0, 1, 0, 1}) return p;
  Patch out = p;
  for (const bool along_u : {true, false}) {
    double length = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const Point& a = along_u ? p.p[0][k] : p.p[k][0];
      const Point& b = along_u ? p.p[3][k] : p.p[k][3];
      const auto pa = to_page_.apply(a[0], a[1]), pb = to_page_.apply(b[0], b[1]);
      length = std::max(length, std::hypot(pb[0] - pa[0], pb[1] - pa[1]));
    }
    if (!(length > 0)) continue;
    const std::size_t from = along_u ? 0 : 2;
    const double range = p.span[from + 1] - p.span[from];
    const double reach = std::min(0.25, kMeshOverlap / length);
    const double before = std::min(reach, p.span[from] / range),
                 after = std::min(reach, (1 - p.span[from + 1]) / range);
    if (before > 0 || after > 0) out = grown(out, along_u, -before, 1 + after);
  }
  std::array<Point, 16> points;
  for (std::size_t i = 0; i < 16; ++i) points[i] = out.p[i / 4][i % 4];
  return look(points, 0).fate == Fate::keep ? out : p;
}

bool Cutter::cut(const Patch& p, int depth) {
  if (++pieces_ > kMaxMeshPieces) return false;
  const Look seen = look(points_of(p), depth);
  switch (seen.fate) {
    case Fate::keep:
      write(overlapping(p));
      return true;
    case Fate::drop:
      dropped_ = true;
      return true;
    case Fate::split:
      break;
  }
  // Split where a zone's side crosses it, as near as its corners tell, the
  // way that leaves least of it about the zones; halved where that is no
  // better. Along a side, pieces then stay long strips rather than many
  // small ones.
  const auto about = [&](const std::array<Patch, 2>& two) {
    double area = 0;
    for (const Patch& half : two) {
      const Look l = look(points_of(half), depth + 1);
      if (l.fate == Fate::split) area += l.width * l.height;
    }
    return area;
  };
  std::array<Patch, 2> best;
  double least = INFINITY;
  const auto consider = [&](bool along_u, double t) {
    if (!(t > 0.02 && t < 0.98)) return;
    auto two = halves(p, along_u, t);
    const double area = about(two);
    if (area < least) least = area, best = two;
  };
  for (const bool along_u : {true, false}) {
    // Where the patch's sides start and end along this way, in page space.
    Point from{}, to{};
    for (std::size_t k = 0; k < 4; ++k) {
      const Point& a = along_u ? p.p[0][k] : p.p[k][0];
      const Point& b = along_u ? p.p[3][k] : p.p[k][3];
      const auto pa = to_page_.apply(a[0], a[1]), pb = to_page_.apply(b[0], b[1]);
      for (std::size_t i = 0; i < 2; ++i) from[i] += pa[i] / 4, to[i] += pb[i] / 4;
    }
    consider(along_u, 0.5);
    for (const ZoneBox& zone : zones_) {
      for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t axis = i % 2;
        if (to[axis] == from[axis]) continue;
        consider(along_u, (zone.box[i] - from[axis]) / (to[axis] - from[axis]));
      }
    }
  }
  if (least <= 0.75 * seen.width * seen.height) {
    for (const Patch& part : best) {
      if (!cut(part, depth + 1)) return false;
    }
    return true;
  }
  for (const Patch& half : halves(p, true)) {
    for (const Patch& quarter : halves(half, false)) {
      if (!cut(quarter, depth + 1)) return false;
    }
  }
  return true;
}

void Cutter::write(const Vertex& v) {
  const auto& d = layout_.decode;
  put(out_, 0, kCutFlagBits);
  put(out_, encoded(v.p[0], kCutCoordinateBits, d[0], d[1]), kCutCoordinateBits);
  put(out_, encoded(v.p[1], kCutCoordinateBits, d[2], d[3]), kCutCoordinateBits);
  for (std::size_t k = 0; k < colours_; ++k) {
    put(out_, encoded(v.c[k], kCutComponentBits, d[4 + 2 * k], d[5 + 2 * k]), kCutComponentBits);
  }
}

void Cutter::write(const Patch& p) {
  const auto& d = layout_.decode;
  put(out_, 0, kCutFlagBits);
  const std::size_t count = layout_.type == 7 ? 16 : 12;
  for (std::size_t i = 0; i < count; ++i) {
    const Point& point = p.p[static_cast<std::size_t>(kPatchOrder[i][0])][static_cast<std::size_t>(kPatchOrder[i][1])];
    put(out_, encoded(point[0], kCutCoordinateBits, d[0], d[1]), kCutCoordinateBits);
    put(out_, encoded(point[1], kCutCoordinateBits, d[2], d[3]), kCutCoordinateBits);
  }
  for (const Colour& c : p.c) {
    for (std::size_t k = 0; k < colours_; ++k) {
      put(out_, encoded(c[k], kCutComponentBits, d[4 + 2 * k], d[5 + 2 * k]), kCutComponentBits);
    }
  }
}

// How many colour values a colour space gives; nothing for one not known.
std::optional<std::size_t> space_colours(QPDFObjectHandle space) {
  if (space.isNameAndEquals("/DeviceGray")) return 1;
  if (space.isNameAndEquals("/DeviceRGB")) return 3;
  if (space.isNameAndEquals("/DeviceCMYK")) return 4;
  if (!space.isArray() || space.getArrayNItems() < 1 || !space.getArrayItem(0).isName()) return std::nullopt;
  const std::string family = space.getArrayItem(0).getName();
  if (family == "/CalGray" || family == "/Indexed" || family == "/Separation") return 1;
  if (family == "/CalRGB" || family == "/Lab") return 3;
  if (family == "/ICCBased" && space.getArrayNItems() == 2) {
    QPDFObjectHandle profile = space.getArrayItem(1);
    QPDFObjectHandle n = profile.isStream() ? profile.getDict().getKey("/N") : QPDFObjectHandle::newNull();
    if (n.isInteger() && n.getIntValue() >= 1 && n.getIntValue() <= 4) return static_cast<std::size_t>(n.getIntValue());
  }
  if (family == "/DeviceN" && space.getArrayNItems() >= 2 && space.getArrayItem(1).isArray()) {
    return static_cast<std::size_t>(space.getArrayItem(1).getArrayNItems());
  }
  return std::nullopt;
}

}  // namespace

PatchPoints coons_points(PatchPoints p) {
  for (std::size_t k = 0; k < 2; ++k) {
    const auto at = [&](std::size_t i, std::size_t j) { return p[i][j][k]; };
    p[1][1][k] =
        (-4 * at(0, 0) + 6 * (at(0, 1) + at(1, 0)) - 2 * (at(0, 3) + at(3, 0)) + 3 * (at(3, 1) + at(1, 3)) - at(3, 3)) /
        9;
    p[1][2][k] =
        (-4 * at(0, 3) + 6 * (at(0, 2) + at(1, 3)) - 2 * (at(0, 0) + at(3, 3)) + 3 * (at(3, 2) + at(1, 0)) - at(3, 0)) /
        9;
    p[2][1][k] =
        (-4 * at(3, 0) + 6 * (at(3, 1) + at(2, 0)) - 2 * (at(3, 3) + at(0, 0)) + 3 * (at(0, 1) + at(2, 3)) - at(0, 3)) /
        9;
    p[2][2][k] =
        (-4 * at(3, 3) + 6 * (at(3, 2) + at(2, 3)) - 2 * (at(3, 0) + at(0, 3)) + 3 * (at(0, 2) + at(2, 0)) - at(0, 0)) /
        9;
  }
  return p;
}

std::optional<MeshLayout> mesh_layout(QPDFObjectHandle shading) {
  if (!shading.isStream()) return std::nullopt;
  QPDFObjectHandle dict = shading.getDict();
  QPDFObjectHandle type = dict.getKey("/ShadingType");
  if (!type.isInteger() || type.getIntValue() < 4 || type.getIntValue() > 7) return std::nullopt;
  MeshLayout layout;
  layout.type = static_cast<int>(type.getIntValue());
  const auto integer = [&](const char* key) {
    QPDFObjectHandle value = dict.getKey(key);
    return value.isInteger() && value.getIntValue() > 0 && value.getIntValue() <= 1 << 20
               ? static_cast<int>(value.getIntValue())
               : 0;
  };
  layout.coordinate_bits = integer("/BitsPerCoordinate");
  layout.component_bits = integer("/BitsPerComponent");
  layout.flag_bits = layout.type == 5 ? 0 : integer("/BitsPerFlag");
  layout.per_row = layout.type == 5 ? integer("/VerticesPerRow") : 0;
  constexpr std::array kCoordinateBits{1, 2, 4, 8, 12, 16, 24, 32};
  constexpr std::array kComponentBits{1, 2, 4, 8, 12, 16};
  if (std::find(kCoordinateBits.begin(), kCoordinateBits.end(), layout.coordinate_bits) == kCoordinateBits.end() ||
      std::find(kComponentBits.begin(), kComponentBits.end(), layout.component_bits) == kComponentBits.end() ||
      (layout.type != 5 && layout.flag_bits != 2 && layout.flag_bits != 4 && layout.flag_bits != 8)) {
    return std::nullopt;
  }
  QPDFObjectHandle decode = dict.getKey("/Decode");
  if (!decode.isArray()) return std::nullopt;
  for (auto item : decode.aitems()) {
    if (!item.isNumber() || !std::isfinite(item.getNumericValue())) return std::nullopt;
    layout.decode.push_back(item.getNumericValue());
  }
  // A colour value a vertex with a function, else one a colour space's
  // component: the Decode ranges must say as many.
  const bool function = !dict.getKey("/Function").isNull();
  const auto colours = function ? std::optional<std::size_t>(1) : space_colours(dict.getKey("/ColorSpace"));
  if (layout.decode.size() < 6 || layout.decode.size() % 2 != 0 || (layout.decode.size() - 4) / 2 > kMaxColours ||
      (colours && (layout.decode.size() - 4) / 2 != *colours)) {
    return std::nullopt;
  }
  return layout;
}

std::optional<MeshCut> cut_mesh_data(const MeshLayout& layout, std::string_view data, const Affine& to_page,
                                     const std::vector<ZoneBox>& zones) {
  if (layout.type < 4 || layout.type > 7 || layout.decode.size() < 6 || (layout.decode.size() - 4) / 2 > kMaxColours) {
    return std::nullopt;
  }
  Cutter cutter(layout, to_page, zones);
  if (!cutter.read(data)) return std::nullopt;
  if (!cutter.meets()) return MeshCut{};
  return MeshCut{true, cutter.type(), cutter.data()};
}

std::optional<MeshCut> cut_mesh(QPDFObjectHandle shading, const Affine& to_page, const std::vector<ZoneBox>& zones) {
  const auto layout = mesh_layout(shading);
  if (!layout) return std::nullopt;
  const auto data = decoded_stream_data_within(shading, kMaxMeshBytes);
  if (!data) return std::nullopt;
  return cut_mesh_data(*layout, *data, to_page, zones);
}

std::optional<QPDFObjectHandle> cut_shading_object(QPDF& qpdf, QPDFObjectHandle original, const MeshCut& cut) {
  auto deflated = base::deflate(cut.data, kCutLevel);
  if (!deflated) return std::nullopt;
  QPDFObjectHandle shading = QPDFObjectHandle::newStream(&qpdf);
  QPDFObjectHandle dict = shading.getDict();
  for (const auto& [key, value] : original.getDict().ditems()) {
    if (key != "/Length" && key != "/Filter" && key != "/DecodeParms" && key != "/VerticesPerRow") {
      dict.replaceKey(key, value);
    }
  }
  dict.replaceKey("/ShadingType", QPDFObjectHandle::newInteger(cut.type));
  dict.replaceKey("/BitsPerCoordinate", QPDFObjectHandle::newInteger(kCutCoordinateBits));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(kCutComponentBits));
  dict.replaceKey("/BitsPerFlag", QPDFObjectHandle::newInteger(kCutFlagBits));
  shading.replaceStreamData(*deflated, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  return shading;
}

bool put_mesh_copy(QPDF& qpdf, QPDFObjectHandle resources, QPDFObjectHandle outer, const MeshCopy& copy) {
  const char* kind = copy.pattern ? "/Pattern" : "/Shading";
  QPDFObjectHandle listed = resources.getKey(kind);
  if (!listed.isDictionary() && outer.isDictionary()) listed = outer.getKey(kind);
  if (!listed.isDictionary()) return false;
  QPDFObjectHandle original = listed.getKey(copy.original);
  QPDFObjectHandle made;
  if (copy.pattern) {
    if (!original.isDictionary()) return false;
    QPDFObjectHandle shading = original.getKey("/Shading");
    if (!shading.isStream()) return false;
    const auto cut = cut_shading_object(qpdf, shading, copy.cut);
    if (original.isStream() || !cut) return false;
    made = original.shallowCopy();
    made.replaceKey("/Shading", *cut);
    made = qpdf.makeIndirectObject(made);
  } else {
    const auto cut = original.isStream() ? cut_shading_object(qpdf, original, copy.cut) : std::nullopt;
    if (!cut) return false;
    made = *cut;
  }
  listed = listed.shallowCopy();
  listed.replaceKey(copy.name, made);
  resources.replaceKey(kind, listed);
  return true;
}

}  // namespace kavro::pdf
