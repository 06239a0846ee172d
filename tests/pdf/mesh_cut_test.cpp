// Mesh shadings cut out of a zone, read back piece by piece: nothing the cut
// keeps meets the zone, what lay apart from it is kept, and data that cannot
// be read, or would split into too many pieces, is refused.
#include "pdf/save/mesh_cut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mesh_data.h"
#include "pdf/save/kept_content.h"

namespace kavro::pdf {
namespace {

using test::MeshData;

const std::vector<double> kDecode{0, 1000, 0, 1000, 0, 1, 0, 1, 0, 1};

MeshLayout layout(int type, int per_row = 0) { return {type, 16, 8, type == 5 ? 0 : 8, per_row, kDecode}; }

// The layout the cut writes in.
MeshLayout written(const MeshCut& cut) { return {cut.type, 24, 16, 8, 0, kDecode}; }

std::vector<ZoneBox> zone(float x0, float y0, float x1, float y1) { return {ZoneBox{{x0, y0, x1, y1}, false}}; }

constexpr std::array<double, 3> kRed{1, 0, 0}, kGreen{0, 1, 0}, kBlue{0, 0, 1}, kWhite{1, 1, 1};

// A Coons patch's point at (u, v), as the patch blends its four sides.
std::array<double, 2> coons_at(const PatchPoints& p, double u, double v) {
  const auto bezier = [](const std::array<std::array<double, 2>, 4>& q, double t) {
    const double s = 1 - t;
    std::array<double, 2> out{};
    for (std::size_t k = 0; k < 2; ++k) {
      out[k] = s * s * s * q[0][k] + 3 * s * s * t * q[1][k] + 3 * s * t * t * q[2][k] + t * t * t * q[3][k];
    }
    return out;
  };
  const auto v0 = bezier({p[0][0], p[1][0], p[2][0], p[3][0]}, u), v1 = bezier({p[0][3], p[1][3], p[2][3], p[3][3]}, u);
  const auto u0 = bezier(p[0], v), u1 = bezier(p[3], v);
  std::array<double, 2> out{};
  for (std::size_t k = 0; k < 2; ++k) {
    out[k] =
        (1 - v) * v0[k] + v * v1[k] + (1 - u) * u0[k] + u * u1[k] -
        ((1 - u) * (1 - v) * p[0][0][k] + (1 - u) * v * p[0][3][k] + u * (1 - v) * p[3][0][k] + u * v * p[3][3][k]);
  }
  return out;
}

TEST(MeshCut, ACoonsPatchIsTheTensorPatchOfItsInteriorPoints) {
  PatchPoints p{};
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      const auto u = static_cast<double>(i), v = static_cast<double>(j);
      p[i][j] = {u * 100 + (j % 2 == 1 ? 17 : 0), v * 80 + (i == 3 ? 25 : 0)};
    }
  }
  const PatchPoints t = coons_points(p);
  const auto b = [](std::size_t k, double s) {
    const double c[] = {1, 3, 3, 1};
    return c[k] * std::pow(s, static_cast<double>(k)) * std::pow(1 - s, static_cast<double>(3 - k));
  };
  for (const double u : {0.2, 0.5, 0.9}) {
    for (const double v : {0.1, 0.6}) {
      std::array<double, 2> tensor{};
      for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < 4; ++j) {
          for (std::size_t k = 0; k < 2; ++k) tensor[k] += t[i][j][k] * b(i, u) * b(j, v);
        }
      }
      const auto coons = coons_at(p, u, v);
      EXPECT_NEAR(tensor[0], coons[0], 1e-9);
      EXPECT_NEAR(tensor[1], coons[1], 1e-9);
    }
  }
}

// Each kind of mesh, a zone across it: the cut meets the zone, and its data
// read again meets it no more; a zone apart from the mesh leaves it as it is.
TEST(MeshCut, EveryKindOfMeshKeepsNothingUnderTheZone) {
  struct Case {
    const char* name;
    MeshLayout layout;
    std::string data;
    Affine to_page;
  };
  // Two triangles that share an edge each way the flags tell, then one of
  // its own.
  const std::string triangles = MeshData()
                                    .vertex(0, 100, 100, kRed)
                                    .vertex(0, 500, 100, kGreen)
                                    .vertex(0, 100, 500, kBlue)
                                    .vertex(1, 500, 500, kWhite)
                                    .vertex(2, 700, 700, kRed)
                                    .vertex(0, 800, 100, kRed)
                                    .vertex(0, 900, 100, kGreen)
                                    .vertex(0, 900, 200, kBlue)
                                    .data();
  MeshData lattice;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 4; ++col) lattice.point(100 + col * 150, 100 + row * 200).colour(row == 1 ? kRed : kBlue);
  }
  // Two Coons patches, the second sharing the first's right side (flag 2).
  MeshData coons;
  coons.coons(100, 100, 400, 500, 30, {kRed, kGreen, kBlue, kWhite});
  coons.flag(2);
  coons.point(420, 400).point(500, 600).point(700, 500).point(800, 500);
  coons.point(820, 300).point(800, 100).point(700, 80).point(500, 120);
  coons.colour(kGreen).colour(kRed);
  // A tensor patch: the Coons patch with its interior points pulled.
  MeshData tensor;
  tensor.flag(0);
  for (int i = 0; i < 12; ++i) tensor.point(100 + 60 * (i % 6), 100 + 70 * (i / 2));
  tensor.point(300, 300).point(320, 500).point(500, 520).point(480, 310);
  tensor.colour(kRed).colour(kGreen).colour(kBlue).colour(kWhite);
  const Case cases[] = {
      {"free-form triangles", layout(4), triangles, {}},
      {"a lattice", layout(5, 4), lattice.data(), {}},
      {"Coons patches", layout(6), coons.data(), {}},
      {"a tensor patch, through a turned matrix", layout(7), tensor.data(), {0, 1, -1, 0, 1000, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The zone in page space, where the shading's (300, 300) falls.
    const auto [zx, zy] = c.to_page.apply(300, 300);
    const auto z = zone(static_cast<float>(zx) - 40, static_cast<float>(zy) - 40, static_cast<float>(zx) + 40,
                        static_cast<float>(zy) + 40);
    const auto cut = cut_mesh_data(c.layout, c.data, c.to_page, z);
    ASSERT_TRUE(cut.has_value());
    EXPECT_TRUE(cut->meets);
    EXPECT_EQ(cut->type, c.layout.type == 5 ? 4 : c.layout.type);
    const auto again = cut_mesh_data(written(*cut), cut->data, c.to_page, z);
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->meets);
    // What lies a few points away from the zone is still drawn: a zone
    // there and the cut meet.
    const auto beside = zone(static_cast<float>(zx) + 43, static_cast<float>(zy) - 10, static_cast<float>(zx) + 45,
                             static_cast<float>(zy) + 10);
    const auto kept = cut_mesh_data(written(*cut), cut->data, c.to_page, beside);
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(kept->meets);
    const auto apart = cut_mesh_data(c.layout, c.data, c.to_page, zone(5000, 5000, 5100, 5100));
    ASSERT_TRUE(apart.has_value());
    EXPECT_FALSE(apart->meets);
  }
}

// Data that does not read, or a cut that would take too many pieces, is
// refused in bounded work; data cut short ends the mesh where it stops.
TEST(MeshCut, DamagedOrCostlyMeshesAreRefused) {
  const auto z = zone(250, 250, 350, 350);
  // An edge shared with no triangle or patch before it.
  EXPECT_FALSE(cut_mesh_data(layout(4), MeshData().vertex(1, 100, 100, kRed).data(), {}, z).has_value());
  EXPECT_FALSE(cut_mesh_data(layout(6), std::string(1, '\x01') + std::string(200, '\0'), {}, z).has_value());
  // A lattice of rows of one vertex.
  EXPECT_FALSE(cut_mesh_data(layout(5, 1), std::string(64, '\0'), {}, z).has_value());
  // Cut short inside its third vertex: nothing drawn, nothing to cut.
  const std::string whole =
      MeshData().vertex(0, 100, 100, kRed).vertex(0, 500, 100, kRed).vertex(0, 300, 500, kRed).data();
  const auto short_cut = cut_mesh_data(layout(4), whole.substr(0, whole.size() - 2), {}, z);
  ASSERT_TRUE(short_cut.has_value());
  EXPECT_FALSE(short_cut->meets);
  // Thousands of large patches across the zone's edge.
  MeshData many;
  for (int i = 0; i < 2000; ++i) many.coons(100, 100, 300 + (i % 7), 700, 20, {kRed, kGreen, kBlue, kWhite});
  EXPECT_FALSE(cut_mesh_data(layout(6), many.data(), {}, z).has_value());
}

}  // namespace
}  // namespace kavro::pdf
