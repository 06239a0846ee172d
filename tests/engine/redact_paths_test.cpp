// Redaction of what pages draw with paths, through the real engine, read
// back with mutool and poppler: a path a zone crosses keeps nothing under the
// zone (no point, even once its clips and the zone's box are taken out), what
// it drew around the zone stays as drawn and stays vector, pattern fills keep
// their patterns, a mesh shading keeps no patch under the zone, and a
// redacted file stays about as large as its input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "mesh_data.h"
#include "pdf_builder.h"
#include "raster.h"
#include "tool_output.h"
#include "traced_paths.h"

namespace kavro::test {
namespace {

std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// A zone on the displayed page, in points from its top-left corner.
struct Zone {
  double x = 0, y = 0, w = 0, h = 0;
};

// Pictures pdfimages lists in the file.
int picture_count(const std::string& pdf) {
  std::istringstream lines(command_output("pdfimages -list '" + pdf + "'"));
  int n = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    const std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    if (f.size() >= 16 && f[2] == "image") ++n;
  }
  return n;
}

// Whether pixel (ax, ay) of `a` is within `tolerance` of pixel (bx, by) of
// `b` in each channel.
bool close_to_at(const Raster& a, int ax, int ay, const Raster& b, int bx, int by, int tolerance = 40) {
  const auto at = [](const Raster& r, int x, int y) {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(r.width) + static_cast<std::size_t>(x)) * 3;
  };
  for (std::size_t c = 0; c < 3; ++c) {
    const int one = static_cast<unsigned char>(a.rgb[at(a, ax, ay) + c]);
    const int other = static_cast<unsigned char>(b.rgb[at(b, bx, by) + c]);
    if (std::abs(one - other) > tolerance) return false;
  }
  return true;
}

bool close_to(const Raster& a, const Raster& b, int x, int y) { return close_to_at(a, x, y, b, x, y); }

class RedactPathsTest : public ::testing::Test {
 protected:
  // Saves `source` with black zones on its first page.
  std::string save(const std::string& source, const std::vector<Zone>& zones) {
    const std::string opened = engine_.request(open_request(source));
    EXPECT_EQ(opened.rfind("{\"Opened\":", 0), 0u) << opened;
    std::string add;
    for (const Zone& z : zones) {
      add += std::string(add.empty() ? "" : ",") + R"({"k":"rd","page":0,"x":)" + number(z.x) + R"(,"y":)" +
             number(z.y) + R"(,"w":)" + number(z.w) + R"(,"h":)" + number(z.h) + R"(,"mode":"black"})";
    }
    return engine_.request("{\"Save\":{\"out\":" + json_quote(out_) + ",\"add\":[" + add +
                           R"(],"remove":[],"fields":[],"images":[],"texts":[]}})");
  }

  // What the zone leaves: no point of a path or a clip under it, no ink
  // under it once clips and boxes are taken out (a picture's samples under
  // it, painted over, aside), the page around it as it was beyond `margin`
  // points: twice the reach of a stroke's ink, whose parts that reached the
  // zone went.
  //
  // With `shift`, a pixel drawn as one within `shift` pixels of it was drawn
  // is as it was: poppler draws a mesh of many pieces a pixel over the
  // right and bottom edges of the region it fills, which one piece it does
  // not.
  void expect_cut_out(const std::string& source, const Zone& z, double margin = 2, bool picture = false,
                      int shift = 0) {
    EXPECT_EQ(points_inside(traced_path_points(out_, 1), z.x, z.y, z.w, z.h), 0);
    const std::string bare = dir_ + "/bare.pdf";
    without_clips_and_boxes(out_, bare);
    const Raster before = render_page(source, 1), after = render_page(out_, 1), open = render_page(bare, 1);
    ASSERT_EQ(after.width, before.width);
    ASSERT_EQ(open.width, before.width);
    const auto x0 = static_cast<int>(z.x), y0 = static_cast<int>(z.y);
    const auto x1 = static_cast<int>(std::ceil(z.x + z.w)), y1 = static_cast<int>(std::ceil(z.y + z.h));
    EXPECT_GT(before.count(x0 + 1, y0 + 1, x1 - 1, y1 - 1, &Raster::is_ink), 0);
    if (!picture) {
      EXPECT_EQ(open.count(x0 + 1, y0 + 1, x1 - 1, y1 - 1, &Raster::is_ink), 0);
    }
    int changed = 0;
    for (int y = 0; y < before.height; ++y) {
      for (int x = 0; x < before.width; ++x) {
        const bool near =
            x + 1 >= z.x - margin && x <= z.x + z.w + margin && y + 1 >= z.y - margin && y <= z.y + z.h + margin;
        if (near) continue;
        bool same = false;
        for (int dy = -shift; dy <= shift && !same; ++dy) {
          for (int dx = -shift; dx <= shift && !same; ++dx) {
            const int bx = x + dx, by = y + dy;
            if (bx < 0 || by < 0 || bx >= before.width || by >= before.height) continue;
            same = close_to_at(before, bx, by, after, x, y);
          }
        }
        if (!same) ++changed;
      }
    }
    // A curve split where it crosses the zone is the same curve, which a
    // renderer may follow a hair otherwise: a pixel or two.
    EXPECT_LE(changed, 2);
  }

  EngineProcess engine_;
  std::string dir_ = make_temp_dir();
  std::string out_ = engine_.private_dir() + "/out.pdf";
};

// A signature drawn as one polyline of 131 points, 49 of them under the zone.
std::string signature(int points, double x, double y) {
  std::string out = number(x) + " " + number(y + 10) + " m ";
  for (int i = 1; i < points; ++i) {
    const double t = i / static_cast<double>(points - 1);
    out += number(x + 400 * t) + " " + number(y + 30 * std::sin(t * 25) + 10 * std::cos(t * 7)) + " l ";
  }
  return out;
}

// A word set as outlines, one path: a bar and foot per letter, a bowl with
// its counter.
std::string outlines(double x, double y, const char* fill) {
  std::string out;
  for (int g = 0; g < 8; ++g) {
    const double x0 = x + g * 50;
    out += number(x0) + " " + number(y) + " 8 60 re " + number(x0 + 8) + " " + number(y) + " 22 10 re ";
    // A bowl, and its counter turned the other way for the non-zero rule.
    const double cx = x0 + 25, cy = y + 40, r = 12, k = 0.55 * r, s = 6, ks = 0.55 * s;
    out += number(cx + r) + " " + number(cy) + " m " + number(cx + r) + " " + number(cy + k) + " " + number(cx + k) +
           " " + number(cy + r) + " " + number(cx) + " " + number(cy + r) + " c " + number(cx - k) + " " +
           number(cy + r) + " " + number(cx - r) + " " + number(cy + k) + " " + number(cx - r) + " " + number(cy) +
           " c " + number(cx - r) + " " + number(cy - k) + " " + number(cx - k) + " " + number(cy - r) + " " +
           number(cx) + " " + number(cy - r) + " c " + number(cx + k) + " " + number(cy - r) + " " + number(cx + r) +
           " " + number(cy - k) + " " + number(cx + r) + " " + number(cy) + " c h ";
    out += number(cx + s) + " " + number(cy) + " m " + number(cx + s) + " " + number(cy - ks) + " " + number(cx + ks) +
           " " + number(cy - s) + " " + number(cx) + " " + number(cy - s) + " c " + number(cx - ks) + " " +
           number(cy - s) + " " + number(cx - s) + " " + number(cy - ks) + " " + number(cx - s) + " " + number(cy) +
           " c " + number(cx - s) + " " + number(cy + ks) + " " + number(cx - ks) + " " + number(cy + s) + " " +
           number(cx) + " " + number(cy + s) + " c " + number(cx + ks) + " " + number(cy + s) + " " + number(cx + s) +
           " " + number(cy + ks) + " " + number(cx + s) + " " + number(cy) + " c h ";
  }
  return out + fill + "\n";
}

// Paths a zone crosses, each on a page with a heading no zone touches: the
// path keeps nothing under the zone, what it drew around it stays, and the
// page stays vector (a picture it drew stays one picture).
TEST_F(RedactPathsTest, PathsAZoneCrossesKeepNothingUnderIt) {
  const std::string picture =
      stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8",
             std::string(64, '\x60'));
  struct Case {
    const char* name;
    std::string content;
    Zone zone;
    double margin = 2;
    int pictures = 0;
    bool points_under = false;  // the path has points under the zone
  };
  const Case cases[] = {
      {"a drawn signature, one polyline",
       "0 0 0.5 RG 1.5 w 1 J 1 j " + signature(131, 100, 500) + "S\n",
       {250, 250, 100, 100},
       2,
       0,
       true},
      {"a signature of curves, drawn under a stretched transformation with miters",
       "q 1.5 0 0 0.6 20 100 cm 0 0.4 0 RG 3 w 0 j 100 500 m 150 700 200 300 250 500 c 300 700 350 300 400 450 c "
       "300 550 200 400 100 500 c S Q\n",
       {250, 380, 100, 60},
       10},
      {"a word set as outlines, non-zero", "0.2 g " + outlines(100, 300, "f"), {240, 420, 120, 80}, 2, 0, true},
      {"a word set as outlines, even-odd", "0.2 g " + outlines(100, 300, "f*"), {260, 440, 100, 40}, 2, 0, true},
      {"a clip painting a picture",
       "q " + signature(60, 100, 400) + "h W n 400 0 0 100 100 350 cm /Im Do Q\n",
       {250, 350, 100, 100},
       2,
       1,
       true},
      {"a dashed line and a dashed closed outline",
       "0 0 1 RG 2 w [9 4] 3 d 72 420 m 540 420 l S 1 0 0 RG [5 5] 1 d 150 250 303 100 re S\n",
       {250, 300, 100, 250}},
      {"a background, a tinted box and a rule",
       "1 1 1 rg 0 0 612 792 re f 0.9 0.9 0.95 rg 50 500 512 120 re f 0 0 1 RG 2 w 72 560 m 540 560 l S\n",
       {250, 200, 60, 80}},
      {"a stroked and filled outline that closes",
       "0.8 0.9 1 rg 0 0 0 RG 4 w 0 j 150 300 300 150 re B 1 0 0 RG 200 320 m 400 320 l 300 420 l b\n",
       {220, 340, 80, 200},
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir_ + "/paths.pdf";
    write_file(source, build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                  "/Resources << /Font << /F1 5 0 R >> /XObject << /Im 6 0 R >> >> /Contents 4 0 R >>",
                                  stream("", c.content + "0 g BT /F1 12 Tf 72 740 Td (Public heading stays) Tj ET\n"),
                                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", picture}));
    if (c.points_under) {
      EXPECT_GT(points_inside(traced_path_points(source, 1), c.zone.x, c.zone.y, c.zone.w, c.zone.h), 0);
    }
    ASSERT_EQ(save(source, {c.zone}), "\"Done\"");
    expect_cut_out(source, c.zone, c.margin, c.pictures > 0);
    EXPECT_NE(command_output("pdftotext '" + out_ + "' -").find("Public heading stays"), std::string::npos);
    EXPECT_EQ(picture_count(out_), c.pictures);
    EXPECT_LE(read_file(out_).size(), read_file(source).size() * 6 / 5);
    EXPECT_NE(command_output("qpdf --check '" + out_ + "'").find("No syntax or stream encoding errors"),
              std::string::npos);
  }
}

// Pixels of the zone (a pixel in from its edge) that the shadings of page 1
// of `pdf` paint, each drawn alone on the page (patterns filling it whole,
// shadings painted by `sh` in the page's space): none where it has none.
int shading_pixels_in(const std::string& pdf, const std::string& dir, const Zone& z) {
  const std::string alone = dir + "/alone.pdf";
  std::remove(alone.c_str());
  const int status = std::system(("/usr/bin/python3 '" + std::string(KAVRO_SOURCE_DIR) +
                                  "/tests/engine/shadings_alone.py' '" + pdf + "' '" + alone + "' 2>/dev/null")
                                     .c_str());
  if (status != 0) return 0;
  const Raster drawn = render_page(alone, 1);
  return drawn.count(static_cast<int>(z.x) + 1, static_cast<int>(z.y) + 1, static_cast<int>(z.x + z.w) - 1,
                     static_cast<int>(z.y + z.h) - 1, &Raster::is_ink);
}

// Mesh shadings a zone crosses, drawn by `sh` and as the fill of a shading
// pattern, on the page and in a form: drawn alone, the saved file's shadings paint nothing in the zone,
// and the page draws as before around it. A mesh that cannot be read goes
// with what it filled under the zone, the page drawn back around it.
TEST_F(RedactPathsTest, MeshShadingsKeepNoPatchUnderTheZone) {
  using test::MeshData;
  constexpr std::array<double, 3> red{1, 0, 0}, green{0, 0.8, 0}, blue{0, 0, 1}, yellow{1, 1, 0};
  MeshData triangles;
  triangles.vertex(0, 100, 300, red).vertex(0, 500, 300, green).vertex(0, 100, 600, blue);
  triangles.vertex(1, 500, 600, yellow);
  MeshData lattice;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) lattice.point(100 + col * 200, 300 + row * 150).colour(col == 1 ? red : blue);
  }
  MeshData coons, stacked;
  coons.coons(200, 300, 800, 900, 40, {red, green, blue, yellow});
  for (int i = 0; i < 150; ++i) stacked.coons(200, 300, 800, 900, 40, {red, green, blue, yellow});
  const std::string rgb = std::string(" /ColorSpace /DeviceRGB ") + test::kMeshBits + " " + test::kMeshDecodeRgb;
  struct Case {
    const char* name;
    std::string file;  // else a page drawing `content` with shading /Sh and pattern /P
    std::string content, shading;
    std::string pattern_matrix = "[1 0 0 1 0 0]";
    Zone zone;
    bool picture = false;  // the page is drawn back around the zone as pictures
    double margin = 2;     // around the zone, where the page may draw otherwise
    // Where the zone falls on the shading drawn alone, by `sh` in the page's
    // space, where that is not the zone itself.
    std::optional<Zone> alone;
  };
  const Case cases[] = {
      {"Inkscape's mesh gradient (tensor patches), a pattern fill",
       std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/redaction/inkscape-mesh.pdf",
       "",
       "",
       "",
       {250, 350, 100, 100}},
      {"free-form triangles by sh",
       "",
       "q 0 0 612 792 re W n /Sh sh Q\n",
       stream("/ShadingType 4" + rgb, triangles.data()),
       "[1 0 0 1 0 0]",
       {200, 250, 100, 100}},
      {"a lattice by sh, drawn stretched",
       "",
       "q 0.5 0 0 0.5 100 100 cm /Sh sh Q\n",
       stream("/ShadingType 5 /VerticesPerRow 3 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 " +
                  std::string(test::kMeshDecodeRgb),
              lattice.data()),
       "[1 0 0 1 0 0]",
       {250, 450, 60, 60},
       false,
       2,
       Zone{300, 308, 120, 120}},
      {"Coons patches as a pattern fill, through the pattern's matrix",
       "",
       "q /Pattern cs /P scn 100 150 400 400 re f Q\n",
       stream("/ShadingType 6" + rgb, coons.data()),
       "[0.5 0 0 0.5 50 100]",
       {250, 300, 100, 100}},
      {"Coons patches as a pattern fill and by sh, in a form cut inside",
       "",
       "q 1 0 0 1 20 30 cm /Fm Do Q\n",
       stream("/ShadingType 6" + rgb, coons.data()),
       "[0.5 0 0 0.5 50 100]",
       {250, 300, 100, 100}},
      // Drawn back as PDFium draws it, which poppler does not quite: the
      // page around the zone is not compared.
      {"Coons patches too many to cut, stacked",
       "",
       "q /Pattern cs /P scn 100 150 400 400 re f Q\n",
       stream("/ShadingType 6" + rgb, stacked.data()),
       "[0.5 0 0 0.5 50 100]",
       {250, 300, 100, 100},
       true,
       1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = c.file;
    if (source.empty()) {
      source = dir_ + "/mesh-" + std::to_string(&c - cases) + ".pdf";
      // A page that draws form /Fm has its shading and pattern in the form's
      // resources only.
      const bool in_form = c.content.find("/Fm") != std::string::npos;
      write_file(source,
                 build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R "
                            ">> " +
                                std::string(in_form ? "/XObject << /Fm 8 0 R >>"
                                                    : "/Shading << /Sh 6 0 R >> /Pattern << /P 7 0 R >>") +
                                " >> /Contents 4 0 R >>",
                            stream("", c.content + "0 g BT /F1 12 Tf 72 740 Td (Public heading stays) Tj ET\n"),
                            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", c.shading,
                            "<< /PatternType 2 /Shading 6 0 R /Matrix " + c.pattern_matrix + " >>",
                            stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Matrix [1 0 0 1 -20 -30] "
                                   "/Resources << /Pattern << /P 7 0 R >> /Shading << /Sh 6 0 R >> >>",
                                   "q /Pattern cs /P scn 100 150 400 400 re f Q /Sh sh\n")}));
    }
    EXPECT_GT(shading_pixels_in(source, dir_, c.alone.value_or(c.zone)), 0);
    ASSERT_EQ(save(source, {c.zone}), "\"Done\"");
    EXPECT_EQ(shading_pixels_in(out_, dir_, c.alone.value_or(c.zone)), 0);
    expect_cut_out(source, c.zone, c.margin, c.picture, 1);
    EXPECT_NE(command_output("qpdf --check '" + out_ + "'").find("No syntax or stream encoding errors"),
              std::string::npos);
  }
}

// A path of a million points, a zone across it: cut in a few seconds.
TEST_F(RedactPathsTest, AMillionPointsAreCutInBoundedTime) {
  std::string content = "0 0 1 RG 0.5 w 100 400 m\n";
  content.reserve(16 << 20);
  for (int i = 1; i < 1'000'000; ++i) {
    const double t = i / 1e6;
    content += number(100 + 400 * t) + " " + number(400 + 100 * std::sin(t * 3000)) + " l\n";
  }
  content += "S\n";
  const std::string source = dir_ + "/million.pdf";
  write_file(source, build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                                stream("", content)}));
  const Zone zone{250, 250, 100, 250};
  ASSERT_EQ(save(source, {zone}), "\"Done\"");
  EXPECT_EQ(points_inside(traced_path_points(out_, 1), zone.x, zone.y, zone.w, zone.h), 0);
  EXPECT_EQ(picture_count(out_), 0);
}

// Files of other producers, each made from the source beside it in
// tests/fixtures/redaction:
//   ps2pdf ghostscript-patterns.ps (Ghostscript 10.0: a shfill written as a
//     shading pattern, a tiling pattern)
//   /usr/bin/python3 matplotlib-lines.py (matplotlib 3.6: lines, a dashed
//     line, a filled area, the axes' clip)
TEST_F(RedactPathsTest, OtherProducersPathsAndPatterns) {
  const std::string fixtures = std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/redaction/";
  {
    SCOPED_TRACE("Ghostscript's patterns");
    const std::string source = fixtures + "ghostscript-patterns.pdf";
    const Zone zone{250, 80, 100, 560};
    ASSERT_EQ(save(source, {zone}), "\"Done\"");
    expect_cut_out(source, zone);
    // The shading's ends and the tiles on either side of the zone.
    const Raster after = render_page(out_, 1);
    EXPECT_TRUE(after.is_reddish(80, 150));
    EXPECT_TRUE(after.is_bluish(530, 150));
    int green = 0;
    for (int y = 400; y < 580; ++y) {
      for (int x = 360; x < 540; ++x) {
        const std::size_t at =
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(after.width) + static_cast<std::size_t>(x)) * 3;
        if (static_cast<unsigned char>(after.rgb[at + 1]) > 120 && static_cast<unsigned char>(after.rgb[at]) < 60)
          ++green;
      }
    }
    EXPECT_GT(green, 180 * 180 / 3);
    EXPECT_EQ(picture_count(out_), 0);
  }
  {
    SCOPED_TRACE("matplotlib's chart");
    const std::string source = fixtures + "matplotlib-lines.pdf";
    const Zone zone{140, 40, 60, 160};
    ASSERT_EQ(save(source, {zone}), "\"Done\"");
    expect_cut_out(source, zone);
    const std::string text = command_output("pdftotext '" + out_ + "' -");
    for (const char* kept : {"Quarterly figures", "balance", "forecast"}) {
      EXPECT_NE(text.find(kept), std::string::npos) << kept;
    }
    EXPECT_EQ(picture_count(out_), 0);
    EXPECT_LE(read_file(out_).size(), read_file(source).size() * 6 / 5);
  }
}

// A form cut inside is drawn as a copy that holds what the form held, not
// copies of it: a pdfTeX page that includes another PDF page whose font
// program both share (pdflatex pdftex-included-page.tex, then pdflatex
// pdftex-included.tex, in tests/fixtures/redaction) keeps that one program,
// and a LibreOffice page whose transparency group holds direct values
// (libreoffice-transparency.fodt beside it) saves. The zones are boxes, not
// pictures, and the files stay within a fifth of their size.
TEST_F(RedactPathsTest, AFormCutInsideKeepsWhatItSharesOnce) {
  struct Case {
    const char* file;
    Zone zone;
    const char* gone;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"pdftex-included.pdf",
       {358, 166, 50, 14},
       "Kowalczyk",
       {"keeps this line readable", "A second line of the included page"}},
      {"libreoffice-transparency.pdf", {100, 100, 150, 40}, "", {"Public", "Zanzibar"}},
  };
  const auto programs = [](const std::string& pdf) {
    command_output("qpdf --qdf --object-streams=disable '" + pdf + "' '" + pdf + ".qdf'");
    const std::string qdf = read_file(pdf + ".qdf");
    int n = 0;
    for (std::size_t at = qdf.find("/FontFile"); at != std::string::npos; at = qdf.find("/FontFile", at + 1)) ++n;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string source = std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/redaction/" + c.file;
    ASSERT_EQ(save(source, {c.zone}), "\"Done\"");
    const std::string copy = dir_ + "/source.pdf";
    write_file(copy, read_file(source));
    EXPECT_EQ(programs(out_), programs(copy));
    EXPECT_EQ(picture_count(out_), picture_count(copy));
    EXPECT_LE(read_file(out_).size(), read_file(source).size() * 6 / 5);
    const std::string text = command_output("pdftotext '" + out_ + "' -");
    if (*c.gone != '\0') {
      EXPECT_EQ(text.find(c.gone), std::string::npos) << text;
    }
    for (const std::string& kept : c.kept) EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
  }
}

// Two zones on the first page of another producer's file: nothing under
// them is left (no point of a path, no glyph), the words beside them read as
// before, no picture is added where the page can stay vector, and the file
// stays within a fifth of its size. The files, from the sources beside them
// in tests/fixtures:
//   groff -ms -t -Tpdf groff-tables-columns.ms (groff 1.22: a Type 1 subset
//     whose CharSet names glyphs "two" and "one", as the zones' words read)
//   soffice --headless --convert-to pdf redaction/libreoffice-form.fodt and
//     libreoffice-rtl-lines.fodt (LibreOffice 7.4: a form whose second
//     field holds the value a zone takes with the first; right-to-left lines,
//     which PDFium reads in the order they are read, not drawn)
//   libreoffice-placed-pdf.pdf (LibreOffice 7.4 placing a PDF page: a form,
//     stretched by its own matrix, that draws the page's text as a form
//     within it; its source is told in the privacy tests)
TEST_F(RedactPathsTest, OtherProducersPagesStayVectorAndSmall) {
  const std::string fixtures = std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/";
  struct Case {
    const char* name;
    std::string file;
    std::vector<Zone> zones;
    std::vector<std::string> kept;  // read by poppler before and after
    std::vector<std::string> gone;  // read by poppler afterwards
  };
  const Case cases[] = {
      {"groff's tables",
       fixtures + "groff-tables-columns.pdf",
       {{193, 323, 17, 12}, {242, 198, 44, 12}},
       {"This paragraph is set in", "columns by the", "1,234.50", "Region"},
       {}},
      {"LibreOffice's form",
       fixtures + "redaction/libreoffice-form.pdf",
       {{55, 55, 41, 18}, {55, 92, 62, 16}},
       {"Filler line"},
       {"Public", "Timbuktu"}},
      {"LibreOffice's right-to-left lines",
       fixtures + "libreoffice-rtl-lines.pdf",
       {{393, 132, 82, 20}, {405, 101, 52, 20}},
       {"مرحبا بكم في", "המחיר של", "250", "שקלים", "Plain English line stays as it is"},
       {"Blue", "Ocean", "المدرسة"}},
      {"LibreOffice's placed page",
       fixtures + "libreoffice-placed-pdf.pdf",
       {{170, 75, 65, 30}},
       {"Shown", "White inner words", "Ghost inner words"},
       {"Shown inner"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(save(c.file, c.zones), "\"Done\"");
    const auto glyphs = traced_glyph_middles(out_, 1);
    const auto points = traced_path_points(out_, 1);
    EXPECT_FALSE(glyphs.empty());
    for (const Zone& z : c.zones) {
      EXPECT_EQ(points_inside(glyphs, z.x, z.y, z.w, z.h), 0) << z.x << " " << z.y;
      EXPECT_EQ(points_inside(points, z.x, z.y, z.w, z.h), 0) << z.x << " " << z.y;
    }
    const std::string before = command_output("pdftotext '" + c.file + "' -");
    const std::string after = command_output("pdftotext '" + out_ + "' -");
    for (const std::string& word : c.kept) {
      EXPECT_NE(before.find(word), std::string::npos) << word;
      EXPECT_NE(after.find(word), std::string::npos) << word << "\n" << after;
    }
    for (const std::string& word : c.gone) EXPECT_EQ(after.find(word), std::string::npos) << word << "\n" << after;
    EXPECT_LE(picture_count(out_), picture_count(c.file));
    EXPECT_LE(read_file(out_).size(), read_file(c.file).size() * 6 / 5);
  }
}

// What a page draws through resources PDFium lists no object of, a zone
// over it: a tiling pattern whose one cell holds the whole drawing, a
// soft mask's group, a form drawn under a soft mask (`q /s7 gs /x8 Do Q`),
// the procedures of a Type 3 font. After the save no path point of the
// cell or group lies under a zone (mutool traces them, drawn alone or not),
// the page outside the zones draws as before (the masked panels stay
// masked), and a Type 3 font keeps only the procedures of the glyphs its
// text still shows (a glyph whose ink the zone meets goes, as any glyph
// does, its box around the zone drawn back as a picture). Files in tests/fixtures/redaction: inkmask.pdf (Inkscape
// 1.2 from inkmask.svg beside it: a one-tile pattern, two panels seen
// through alpha masks cairo drew as pictures); the others crafted.
TEST_F(RedactPathsTest, PatternCellsMasksAndGlyphsKeepNothingUnderTheZone) {
  struct Case {
    const char* file;
    std::vector<Zone> zones;
    int points_before = 0;        // path points under the zones before the save, at the least
    const char* gone = nullptr;   // a glyph procedure that leaves the Type 3 font
    const char* stays = nullptr;  // one that stays
    double margin = 4;            // past a stroke's reach beside the zones
    std::vector<Zone> also;       // a glyph the zone met, drawn back as a grey picture of its box
  };
  const Case cases[] = {
      {"pattern-one-cell.pdf", {{250, 342, 100, 100}}, 20},
      {"smask-signature.pdf", {{250, 342, 100, 100}}, 20},
      {"smask-before-form.pdf", {{250, 342, 100, 100}}, 20},
      {"type3-drawing.pdf", {{250, 342, 100, 100}}, 0, "/b", "/a", 4, {{195, 300, 410, 145}}},
      {"inkmask.pdf", {{200, 240, 120, 120}, {250, 505, 90, 70}, {200, 600, 120, 120}}, 100, nullptr, nullptr, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string source = std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/redaction/" + c.file;
    int before_points = 0;
    for (const Zone& z : c.zones) before_points += points_inside(traced_path_points(source, 1), z.x, z.y, z.w, z.h);
    EXPECT_GE(before_points, c.points_before);
    ASSERT_EQ(save(source, c.zones), "\"Done\"");
    const auto points = traced_path_points(out_, 1);
    // Its clips and the zones' boxes taken out, nothing is drawn under them.
    const std::string bare = dir_ + "/bare.pdf";
    without_clips_and_boxes(out_, bare);
    const Raster open = render_page(bare, 1);
    for (const Zone& z : c.zones) {
      EXPECT_EQ(points_inside(points, z.x, z.y, z.w, z.h), 0) << z.x << " " << z.y;
      EXPECT_EQ(open.count(static_cast<int>(z.x) + 1, static_cast<int>(z.y) + 1, static_cast<int>(z.x + z.w) - 1,
                           static_cast<int>(z.y + z.h) - 1, &Raster::is_ink),
                0)
          << z.x << " " << z.y;
    }
    // Outside the zones, by more than a stroke's reach, the page is as it was.
    const Raster before = render_page(source, 1), after = render_page(out_, 1);
    ASSERT_EQ(after.width, before.width);
    std::vector<Zone> spared = c.zones;
    spared.insert(spared.end(), c.also.begin(), c.also.end());
    int changed = 0;
    for (int y = 0; y < before.height; ++y) {
      for (int x = 0; x < before.width; ++x) {
        const bool near = std::any_of(spared.begin(), spared.end(), [&](const Zone& z) {
          return x + 1 >= z.x - c.margin && x <= z.x + z.w + c.margin && y + 1 >= z.y - c.margin &&
                 y <= z.y + z.h + c.margin;
        });
        if (!near && !close_to(before, after, x, y)) ++changed;
      }
    }
    EXPECT_LE(changed, 4);
    EXPECT_NE(command_output("qpdf --check '" + out_ + "'").find("No syntax or stream encoding errors"),
              std::string::npos);
    if (c.gone != nullptr) {
      command_output("qpdf --qdf --object-streams=disable '" + out_ + "' '" + out_ + ".qdf'");
      const std::string qdf = read_file(out_ + ".qdf");
      const std::size_t at = qdf.find("/CharProcs <<");
      ASSERT_NE(at, std::string::npos);
      const std::string procs = qdf.substr(at, qdf.find(">>", at) - at);
      EXPECT_EQ(procs.find(std::string(c.gone) + " "), std::string::npos) << procs;
      EXPECT_NE(procs.find(std::string(c.stays) + " "), std::string::npos) << procs;
      EXPECT_EQ(qdf.find("/CharProcs <<", at + 1), std::string::npos);
    }
  }
}

// A one-cell pattern, a luminosity and an alpha mask's group whose text
// clips what it paints under the zone: its glyphs cannot go alone, so the
// cell or group cannot be cut. It goes as a picture of its box, drawn alone
// with the zone painted: the save ends, nothing blue is drawn under the
// zone even with clips and boxes taken out, the words are gone from the
// file, and the page around the zone draws as before.
TEST_F(RedactPathsTest, ACellOrGroupThatCannotBeCutGoesAsAPicture) {
  const std::string clipping = "BT 7 Tr /F1 40 Tf 120 380 Td (Clipping secret words) Tj ET ";
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const auto masked = [&](const char* kind, const char* paint) {
    return build_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /ExtGState << /M1 5 0 R >> "
         "/Font << /F1 6 0 R >> >> /Contents 4 0 R >>",
         stream("", "BT /F1 12 Tf 60 740 Td (Heading stays) Tj ET q /M1 gs 0 0 1 rg 100 300 400 200 re f Q"),
         std::string("<< /Type /ExtGState /SMask << /Type /Mask /S ") + kind + " /G 7 0 R >> >>", font,
         stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency /CS "
                "/DeviceGray >> /Resources << /Font << /F1 6 0 R >> >>",
                clipping + paint + " 0 0 612 792 re f")});
  };
  struct Case {
    const char* name;
    std::string pdf;
  };
  const Case cases[] = {
      {"cell",
       build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Pattern << /P1 5 0 R >> "
                  "/Font << /F1 6 0 R >> >> /Contents 4 0 R >>",
                  stream("", "BT /F1 12 Tf 60 740 Td (Heading stays) Tj ET /Pattern cs /P1 scn 100 300 400 200 re f"),
                  stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 2000 2000] /XStep "
                         "2000 /YStep 2000 /Resources << /Font << /F1 6 0 R >> >>",
                         clipping + "0 0 1 rg 0 0 2000 2000 re f"),
                  font})},
      {"luminosity", masked("/Luminosity", "1 g")},
      {"alpha", masked("/Alpha", "0 g")},
  };
  const Zone zone{250, 342, 100, 100};
  const auto zone_count = [&](const Raster& r, bool (Raster::*test)(int, int) const) {
    return r.count(static_cast<int>(zone.x) + 1, static_cast<int>(zone.y) + 1, static_cast<int>(zone.x + zone.w) - 1,
                   static_cast<int>(zone.y + zone.h) - 1, test);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir_ + "/clip-" + c.name + ".pdf";
    write_file(source, c.pdf);
    EXPECT_GT(zone_count(render_page(source, 1), &Raster::is_bluish), 0);
    ASSERT_EQ(save(source, {zone}), "\"Done\"");
    EXPECT_EQ(points_inside(traced_path_points(out_, 1), zone.x, zone.y, zone.w, zone.h), 0);
    // Outside the zone the page draws as before, but for the smoothing of
    // the 300-dpi picture drawn at 72: a pixel changes when none beside it
    // in the picture's drawing is near it (a glyph's edge a shade lighter
    // or darker is near).
    const Raster before = render_page(source, 1), after = render_page(out_, 1);
    ASSERT_EQ(after.width, before.width);
    int changed = 0;
    for (int y = 1; y + 1 < before.height; ++y) {
      for (int x = 1; x + 1 < before.width; ++x) {
        if (x + 3 >= zone.x && x <= zone.x + zone.w + 2 && y + 3 >= zone.y && y <= zone.y + zone.h + 2) continue;
        bool near = false;
        for (int dy = -1; dy <= 1 && !near; ++dy) {
          for (int dx = -1; dx <= 1 && !near; ++dx) near = close_to_at(before, x, y, after, x + dx, y + dy, 100);
        }
        if (!near) ++changed;
      }
    }
    EXPECT_LE(changed, 20);
    const std::string bare = dir_ + "/bare.pdf";
    without_clips_and_boxes(out_, bare);
    EXPECT_EQ(zone_count(render_page(bare, 1), &Raster::is_bluish), 0);
    command_output("qpdf --qdf --object-streams=disable '" + out_ + "' '" + out_ + ".qdf'");
    EXPECT_EQ(read_file(out_ + ".qdf").find("words"), std::string::npos);
    EXPECT_NE(command_output("pdftotext '" + out_ + "' -").find("Heading stays"), std::string::npos);
  }
}

// A picture with a soft mask drawn by a form within a form, the outer one
// stretched by its own matrix, a zone across the picture: the picture is
// painted under the zone in a copy drawn in its place, the mask shared, and
// the text beside it stays; the file keeps one copy of the picture's data.
TEST_F(RedactPathsTest, APictureInAFormWithinAFormIsPaintedInPlace) {
  std::string noise(100 * 75 * 3, '\0');
  std::uint32_t seed = 12345;
  for (char& sample : noise) {
    seed = seed * 1664525u + 1013904223u;
    sample = static_cast<char>(seed >> 24);
  }
  const std::string source = dir_ + "/nested.pdf";
  write_file(source,
             build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Fm1 5 0 R >> "
                        ">> /Contents 4 0 R >>",
                        stream("", "q 1 0 0 1 100 300 cm /Fm1 Do Q\n"),
                        stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [2 0 0 2 0 0] "
                               "/Resources << /XObject << /Fm2 6 0 R >> >>",
                               "/Fm2 Do\n"),
                        stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                               "/Resources << /XObject << /Im 7 0 R >> /Font << /F1 9 0 R >> >>",
                               "q 100 0 0 75 0 0 cm /Im Do Q BT /F1 6 Tf 0 80 Td (Public caption) Tj ET\n"),
                        stream("/Type /XObject /Subtype /Image /Width 100 /Height 75 /ColorSpace /DeviceRGB "
                               "/BitsPerComponent 8 /SMask 8 0 R",
                               noise),
                        stream("/Type /XObject /Subtype /Image /Width 100 /Height 75 /ColorSpace /DeviceGray "
                               "/BitsPerComponent 8",
                               std::string(100 * 75, '\xF0')),
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  const Zone zone{150, 360, 60, 60};
  ASSERT_EQ(save(source, {zone}), "\"Done\"");
  expect_cut_out(source, zone, 3, true);
  // Its samples under the zone (two points each, from the page's 100, 450)
  // are black in its own data.
  command_output("pdfimages -f 1 -l 1 '" + out_ + "' '" + dir_ + "/kept'");
  const std::string samples = read_file(dir_ + "/kept-000.ppm");
  const std::string header = "P6\n100 75\n255\n";
  ASSERT_EQ(samples.substr(0, header.size()), header);
  int light = 0;
  for (std::size_t y = 11; y < 38; ++y) {
    for (std::size_t x = 27; x < 54; ++x) {
      for (std::size_t c = 0; c < 3; ++c) light += samples[header.size() + (y * 100 + x) * 3 + c] != '\0' ? 1 : 0;
    }
  }
  EXPECT_EQ(light, 0);
  EXPECT_NE(command_output("pdftotext '" + out_ + "' -").find("Public caption"), std::string::npos);
  EXPECT_EQ(picture_count(out_), 1);
  EXPECT_LE(read_file(out_).size(), read_file(source).size() * 6 / 5);
}

}  // namespace
}  // namespace kavro::test
