// Redaction burnt in by rendering, run in-process on small pages and checked
// with independent tools: the terms read under the zones, the text gone from
// the file, the pixels around the zones unchanged, turned pages, the limits.
#include "pdf/save/redact_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine_harness.h"
#include "pdf/document.h"
#include "pdf/engine_library.h"
#include "pdf/limits.h"
#include "pdf/save/redaction_parts.h"
#include "pdf_builder.h"
#include "traced_paths.h"

namespace kavro::pdf {
namespace {

using test::PageSpec;
using test::text_at;

class RedactRenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(load_engine_library(test::pdfium_dir() + "/libpdfium.so", reason)) << reason;
  }

  std::string file(const std::string& pdf) {
    const std::string path = dir_ + "/in" + std::to_string(serial_++) + ".pdf";
    test::write_file(path, pdf);
    return path;
  }

  std::string out_path() { return dir_ + "/out" + std::to_string(serial_++) + ".pdf"; }

  // Terms of the zones over a one-page file, read from the whole page; the
  // burning reads them from what it takes off the page, and must agree.
  std::vector<std::string> terms(const std::string& content, const std::vector<RedactZone>& zones, int rotate = 0) {
    const std::string in = file(test::simple_pdf({PageSpec{612, 792, rotate, content, ""}}));
    auto doc = open_with_pdfium(in, std::nullopt);
    EXPECT_TRUE(doc.has_value());
    auto read = collect_redaction_terms(*doc, zones);
    EXPECT_TRUE(read.has_value()) << ipc::error_wire_text(read.error());
    auto burnt = redact_by_rendering(in, out_path(), zones);
    EXPECT_TRUE(burnt.has_value()) << ipc::error_wire_text(burnt.error());
    EXPECT_EQ(burnt.value_or(ReadUnder{}).terms, read.value_or(std::vector<std::string>{}));
    return read.value_or(std::vector<std::string>{});
  }

  std::string dir_ = test::make_temp_dir();
  int serial_ = 0;
};

// A PPM (P6) as pdftoppm writes it.
struct Image {
  int width = 0, height = 0;
  std::string rgb;
  const unsigned char* at(int x, int y) const {
    return reinterpret_cast<const unsigned char*>(rgb.data()) + static_cast<std::ptrdiff_t>((y * width + x) * 3);
  }
};

Image render(const std::string& pdf, const std::string& stem) {
  test::command_output("pdftoppm -r 72 -singlefile '" + pdf + "' '" + stem + "'");
  std::ifstream in(stem + ".ppm", std::ios::binary);
  std::string magic;
  int max = 0;
  Image image;
  in >> magic >> image.width >> image.height >> max;
  in.get();
  image.rgb.assign(std::istreambuf_iterator<char>(in), {});
  return image;
}

TEST_F(RedactRenderTest, TermsUnderTheZone) {
  struct Case {
    const char* name;
    std::string content;
    RedactZone zone;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"two words",
       text_at(72, 700, 12, "Total Amount"),
       {60, 80, 200, 20, 0, false},
       {"amount", "total", "total amount"}},
      {"a short word gives nothing", text_at(72, 700, 12, "ab"), {60, 80, 200, 20, 0, false}, {}},
      {"marks stripped from the word, kept in the zone text",
       text_at(72, 700, 12, "\"Budget\","),
       {60, 80, 200, 20, 0, false},
       {"\"budget\",", "budget"}},
      {"two lines joined by one space",
       text_at(72, 700, 12, "Alpha") + text_at(72, 680, 12, "Beta"),
       {60, 80, 200, 40, 0, false},
       {"alpha", "alpha beta", "beta"}},
      // A heading set with wide letter spacing reads one letter a word.
      {"letters set apart spell a word",
       text_at(72, 700, 12, "L i n d q v i s t file"),
       {60, 80, 300, 20, 0, false},
       {"file", "l i n d q v i s t file", "lindqvist", "lindqvist file"}},
      {"only characters centred inside count",
       text_at(72, 700, 12, "Keep") + text_at(300, 700, 12, "Gone"),
       {290, 80, 100, 20, 0, false},
       {"gone"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(terms(c.content, {c.zone}), c.want);
  }
  // On a turned page the zone is where the text shows, and its lines are
  // still told apart by the words' own direction.
  for (int rotate : {90, 180, 270}) {
    SCOPED_TRACE(rotate);
    const RedactZone zone = rotate == 90    ? RedactZone{660, 60, 70, 130, 0, false}
                            : rotate == 180 ? RedactZone{430, 660, 130, 60, 0, false}
                                            : RedactZone{70, 430, 60, 130, 0, false};
    const auto read = terms(text_at(72, 700, 12, "Total Amount") + text_at(72, 680, 12, "Due"), {zone}, rotate);
    for (const char* word : {"total", "amount", "due"}) {
      EXPECT_NE(std::find(read.begin(), read.end(), word), read.end()) << word;
    }
    EXPECT_EQ(read.size(), 4u) << ::testing::PrintToString(read);
  }
}

// No term is ever dropped, for the number of them or for its length (a long
// token is redacted as a word is): past what the scrub takes, in number or
// in bytes, the save fails; duplicates do not count.
TEST(SettleTerms, KeepsEveryTermOrRefusesThem) {
  struct Many {
    const char* name;
    std::size_t count, length;
    bool kept;
  };
  for (const Many& c :
       {Many{"the most terms", kMaxRedactTerms, 8, true}, Many{"one more", kMaxRedactTerms + 1, 8, false},
        Many{"too many bytes", kMaxRedactTermBytes / 150 + 1, 150, false}}) {
    SCOPED_TRACE(c.name);
    const std::string token(260, 'y');
    RedactionTerms terms{token};
    for (std::size_t i = 1; i < c.count; ++i) {
      std::string term = std::to_string(i);
      terms.push_back(term.insert(0, c.length - term.size(), 'x'));
    }
    terms.push_back(terms.back());  // a duplicate
    const auto settled = settle_terms(terms);
    EXPECT_EQ(settled.has_value(), c.kept);
    if (c.kept) {
      EXPECT_EQ(terms.size(), c.count);
      EXPECT_TRUE(std::is_sorted(terms.begin(), terms.end()));
      EXPECT_EQ(terms.back(), token);
    } else {
      EXPECT_EQ(settled.error().code, ErrorCode::too_large);
    }
  }
}

TEST_F(RedactRenderTest, BurntWordLeavesTheFileAndThePixelsAroundStay) {
  const std::string content = text_at(72, 700, 14, "Public") + text_at(300, 700, 14, "Secret") +
                              "0 0 1 rg 72 500 300 100 re f\n" + text_at(72, 400, 14, "Footer");
  const std::string in = file(test::simple_pdf({PageSpec{612, 792, 0, content, ""}}));
  const std::string out = out_path();
  // Over "Secret" and reaching into the blue rectangle's top edge.
  const RedactZone zone{290, 80, 80, 230, 0, false};
  auto terms = redact_by_rendering(in, out, {zone});
  ASSERT_TRUE(terms.has_value()) << ipc::error_wire_text(terms.error());
  EXPECT_EQ(terms->terms, (std::vector<std::string>{"secret"}));

  const std::string text = test::command_output("pdftotext '" + out + "' -");
  EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
  EXPECT_NE(text.find("Public"), std::string::npos) << text;
  EXPECT_NE(text.find("Footer"), std::string::npos) << text;
  EXPECT_NE(test::command_output("qpdf --check '" + out + "'").find("No syntax or stream encoding errors"),
            std::string::npos);
  test::command_output("qpdf --qdf --object-streams=disable '" + out + "' '" + out + ".qdf'");
  EXPECT_EQ(test::read_file(out + ".qdf").find("Secret"), std::string::npos);

  // At 72 dpi a pixel is a point: inside the zone black, outside as before
  // (the blue rectangle, cut by the zone, now partly drawn from pixels).
  const Image before = render(in, dir_ + "/before"), after = render(out, dir_ + "/after");
  ASSERT_EQ(before.width, after.width);
  ASSERT_EQ(before.height, after.height);
  long differing = 0;
  for (int y = 0; y < after.height; ++y) {
    for (int x = 0; x < after.width; ++x) {
      const bool inside = x >= 291 && x < 369 && y >= 81 && y < 309;
      const bool near_edge = x >= 288 && x < 372 && y >= 78 && y < 312;
      const unsigned char* a = after.at(x, y);
      if (inside) {
        ASSERT_TRUE(a[0] < 40 && a[1] < 40 && a[2] < 40) << x << "," << y;
      } else if (!near_edge) {
        // Regenerated content may move a glyph edge by a pixel: compare with
        // the nearest match among the neighbours.
        int best = 255;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = std::clamp(x + dx, 0, before.width - 1), ny = std::clamp(y + dy, 0, before.height - 1);
            const unsigned char* b = before.at(nx, ny);
            best = std::min(best, std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])}));
          }
        }
        differing += best > 48 ? 1 : 0;
      }
    }
  }
  // Text that PDFium writes anew may rasterise a glyph edge differently;
  // the blue rectangle, deleted and put back as pixels, must not.
  EXPECT_LT(differing, 100);
  const unsigned char* blue = after.at(200, 250);
  EXPECT_TRUE(blue[0] < 30 && blue[1] < 30 && blue[2] > 220);
}

// PDFium writes a page's content again with grey and RGB colours only, and
// without its shadings: the objects it would lose come back as pictures, so
// the page outside the zone looks as before.
TEST_F(RedactRenderTest, WhatTheContentWriterWouldLoseComesBackAsPixels) {
  const std::string content = text_at(300, 700, 14, "Secret") +
                              "q 0 1 1 0 k 72 500 200 100 re f Q\n"                  // CMYK
                              "q /Spot cs 0.6 scn 72 300 100 100 re f Q\n"           // a separation
                              "q 300 300 150 150 re W n /Ramp sh Q\n"                // a shading
                              "BT /F1 20 Tf 1 0 0 rg 72 200 Td (Red text) Tj ET\n";  // plain RGB
  const std::string in = file(test::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
      "/ColorSpace << /Spot [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
      "/C1 [0.6 0 0 0] /N 1 >>] >> /Shading << /Ramp << /ShadingType 2 /ColorSpace /DeviceRGB "
      "/Coords [300 0 450 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  }));
  const std::string out = out_path();
  auto burnt = redact_by_rendering(in, out, {{290, 80, 80, 20, 0, false}});
  ASSERT_TRUE(burnt.has_value()) << ipc::error_wire_text(burnt.error());
  const Image before = render(in, dir_ + "/lossy-before"), after = render(out, dir_ + "/lossy-after");
  ASSERT_EQ(before.rgb.size(), after.rgb.size());
  // The middle of each shape (x, y from the top-left at 72 dpi).
  for (const auto& [x, y] : {std::pair{172, 242}, {122, 442}, {330, 417}, {420, 417}, {80, 585}}) {
    const unsigned char *a = after.at(x, y), *b = before.at(x, y);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 24) << x << "," << y;
  }
  EXPECT_EQ(test::command_output("pdftotext '" + out + "' -").find("Secret"), std::string::npos);
}

// Only content drawn in grey and RGB, of paths and text alone, is written
// again as it was; anything else, or damage, asks for the check.
TEST(WrittenAsDrawn, ColoursAndObjectsTheWriterKeeps) {
  const std::pair<const char*, bool> cases[] = {
      {"0 g 0 G BT /F1 12 Tf 72 700 Td (a k b) Tj ET 1 0 0 rg 0 0 1 RG 0 0 9 9 re B", true},
      {"BT /F1 12 Tf [(sh) 5 (Do)] TJ ET q 0.5 g 0 0 9 9 re f Q", true},
      {"0 1 1 0 k 0 0 9 9 re f", false},
      {"0 0 0 1 K 0 0 m 9 9 l S", false},
      {"/CS0 cs 0.5 sc 0 0 9 9 re f", false},
      {"/Pattern cs /P0 scn 0 0 9 9 re f", false},
      {"/CS0 CS 1 0 0 SC 0 0 m 9 9 l S", false},
      {"/DeviceRGB CS 1 0 0 SCN 0 0 m 9 9 l S", false},
      {"/Sh0 sh", false},
      {"q 9 0 0 9 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q", false},
      {"q 9 0 0 9 0 0 cm /Im0 Do Q", false},
      {"/GS0 gs 0 0 9 9 re f", false},
      {"BT (unterminated Tj ET", false},
  };
  for (const auto& [content, kept] : cases) EXPECT_EQ(written_as_drawn(content), kept) << content;
}

// The stage writes the zone pages alone, in page order, whatever the order
// of the zones and however many burning batches they take.
TEST_F(RedactRenderTest, TheBurntFileHoldsTheZonePagesAlone) {
  std::vector<PageSpec> pages;
  for (int i = 0; i < 9; ++i) {
    pages.push_back(PageSpec{
        612, 792, 0,
        text_at(72, 700, 14, "Sheet" + std::to_string(i)) + text_at(300, 700, 14, "Secret" + std::to_string(i)), ""});
  }
  const std::string in = file(test::simple_pdf(pages));
  const std::string out = out_path();
  std::vector<RedactZone> zones;
  for (int page : {7, 1, 3, 5, 6, 1, 8}) zones.push_back({290, 80, 100, 20, static_cast<std::uint16_t>(page), false});
  auto burnt = redact_by_rendering(in, out, zones);
  ASSERT_TRUE(burnt.has_value()) << ipc::error_wire_text(burnt.error());
  const std::string text = test::command_output("pdftotext '" + out + "' -");
  EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
  std::string sheets;
  for (std::size_t at = text.find("Sheet"); at != std::string::npos; at = text.find("Sheet", at + 1)) {
    sheets += text[at + 5];
  }
  EXPECT_EQ(sheets, "135678");
}

// The left edge of each word pdftotext reads, in reading order.
std::vector<std::pair<std::string, float>> word_lefts(const std::string& pdf) {
  std::vector<std::pair<std::string, float>> words;
  const std::string xml = test::command_output("pdftotext -bbox '" + pdf + "' -");
  for (std::size_t at = xml.find("<word xMin=\""); at != std::string::npos; at = xml.find("<word xMin=\"", at + 1)) {
    const std::size_t text = xml.find('>', at) + 1;
    words.emplace_back(xml.substr(text, xml.find('<', text) - text), std::stof(xml.substr(at + 12)));
  }
  return words;
}

// A zone page keeps its own content where no zone touches it: the
// operators around what goes stay as written, the glyphs after a text taken
// out (whole, or of some glyphs) stay where they were, a clip stays a clip,
// and a content left open is closed before the zone's picture is drawn.
TEST_F(RedactRenderTest, ZonePagesKeepWhatNoZoneTouchesAsWritten) {
  // Helvetica with widths: its texts are cut glyph by glyph.
  std::string widths;
  for (int code = 32; code < 127; ++code) widths += code == 32 ? "278 " : "556 ";
  const std::string fonts =
      "/Font << /F1 5 0 R /F3 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 "
      "/Widths [" +
      widths + "] >> >>";
  struct Case {
    const char* name;
    std::string content, resources;
    RedactZone zone;                   // over "Secret"
    std::vector<std::string> written;  // kept byte for byte
    std::vector<std::string> read;     // words read afterwards, in order
  };
  const RedactZone right{290, 80, 120, 20, 0, false};
  const Case cases[] = {
      {"a text after one taken out whole",
       "BT /F1 14 Tf 72 700 Td (Public ) Tj (Secret) Tj ( Kept) Tj ET\n",
       fonts,
       {115, 80, 38, 20, 0, false},
       {"(Public ) Tj", "( Kept) Tj"},
       {"Public", "Kept"}},
      {"glyphs under the zone cut out of a text, in a font with widths",
       "BT /F3 14 Tf 72 700 Td [(Public Secret Kept) -500 (After)] TJ ET\n",
       fonts,
       {125, 80, 40, 20, 0, false},
       {},
       {"Public", "Kept", "After"}},
      {"a text in a Type 3 font, CMYK and a shading around the zone",
       "BT /F1 14 Tf 300 700 Td (Secret) Tj ET\nBT /T3 40 Tf 72 450 Td (A) Tj ET\n0 1 1 0 k 72 300 100 100 re f\n"
       "q 300 300 150 150 re W n /Sh1 sh Q\n",
       fonts + " /Font << /F1 5 0 R /T3 6 0 R >> /Shading << /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB "
               "/Coords [300 0 450 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>",
       right,
       {"BT /T3 40 Tf 72 450 Td (A) Tj ET", "0 1 1 0 k 72 300 100 100 re f", "q 300 300 150 150 re W n /Sh1 sh Q"},
       {"A"}},
      // Both cut out of the zone, what they fill and what they clip.
      {"a path that clips and paints under the zone, a picture under it",
       "q 300 650 100 60 re W f BT /F1 14 Tf 300 700 Td (Secret) Tj ET Q\n"
       "q 50 0 0 20 300 660 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q\nBT /F1 14 Tf 72 700 Td (Public) Tj ET\n",
       fonts,
       right,
       {" W n ", "BT /F1 14 Tf 72 700 Td (Public) Tj ET"},
       {"Public"}},
      {"a span named in the resources that lost its text",
       "/Span /MC0 BDC BT /F1 14 Tf 300 700 Td (Secret) Tj ET BT /F1 14 Tf 72 600 Td (Kept) Tj ET EMC\n",
       fonts + " /Properties << /MC0 << /ActualText (Secret Kept) /MCID 3 >> >>",
       right,
       {"<< /MCID 3 >>"},
       {"Kept"}},
      // Drawing nothing, they would keep what they hold in the file unseen.
      {"a comment, an unknown operator and a text shown in no font",
       "% Secret plans\nBT 72 650 Td (Secret) Tj ET (Secret) Tsx\nBT /F1 14 Tf 72 700 Td (Public) Tj ET\n",
       fonts,
       right,
       {"BT /F1 14 Tf 72 700 Td (Public) Tj ET"},
       {"Public"}},
      {"a content left open, with a restore too many",
       "Q q 1 0 0 1 10 10 cm BT /F1 14 Tf 62 690 Td (Secret) Tj\n",
       fonts,
       {65, 80, 60, 20, 0, false},
       {"q 1 0 0 1 10 10 cm"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = file(test::build_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << " + c.resources + " >> >>",
        "<< /Length " + std::to_string(c.content.size()) + " >>\nstream\n" + c.content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/CharProcs << /square 7 0 R >> /Encoding << /Type /Encoding /Differences [65 /square] >> "
        "/FirstChar 65 /LastChar 65 /Widths [1000] /Resources << >> >>",
        "<< /Length 42 >>\nstream\n1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f\nendstream",
    }));
    const std::string out = out_path();
    const RedactZone& zone = c.zone;
    auto burnt = redact_by_rendering(in, out, {zone});
    ASSERT_TRUE(burnt.has_value()) << ipc::error_wire_text(burnt.error());
    test::command_output("qpdf --qdf --object-streams=disable '" + out + "' '" + out + ".qdf'");
    const std::string qdf = test::read_file(out + ".qdf");
    EXPECT_EQ(qdf.find("(Secret)"), std::string::npos);
    EXPECT_EQ(qdf.find("Secret plans"), std::string::npos);
    EXPECT_EQ(test::command_output("mutool draw -q -F txt '" + out + "' 2>/dev/null").find("Secret"),
              std::string::npos);
    for (const std::string& kept : c.written) EXPECT_NE(qdf.find(kept), std::string::npos) << kept;
    // No path, and no clip, has a point under the zone.
    EXPECT_EQ(test::points_inside(test::traced_path_points(out, 1), zone.x, zone.y, zone.w, zone.h), 0);
    // Each word left reads where it did.
    const auto before = word_lefts(in), after = word_lefts(out);
    std::vector<std::string> read;
    for (const auto& [word, left] : after) {
      read.push_back(word);
      const auto was = std::find_if(before.begin(), before.end(), [&](const auto& w) { return w.first == word; });
      ASSERT_NE(was, before.end()) << word;
      EXPECT_NEAR(left, was->second, 0.05) << word;
    }
    EXPECT_EQ(read, c.read);
    // The zone is black, whatever the content left open.
    const Image image = render(out, dir_ + "/kept");
    const int zx = static_cast<int>(zone.x) + 2, zy = static_cast<int>(zone.y) + 2;
    const unsigned char* black = image.at(zx, zy);
    EXPECT_TRUE(black[0] < 40 && black[1] < 40 && black[2] < 40);
    EXPECT_NE(test::command_output("qpdf --check '" + out + "'").find("No syntax or stream encoding errors"),
              std::string::npos);
  }
}

TEST_F(RedactRenderTest, EraseZonePaintsWhiteAndTurnedPagesStandUpright) {
  struct Case {
    int rotate;
    bool erase;
  };
  for (const Case c : {Case{0, true}, Case{90, false}, Case{180, false}, Case{270, false}}) {
    SCOPED_TRACE(c.rotate);
    // A grey page-wide rectangle touches the zone and stays, drawn around it:
    // the zone must land on the displayed page's upper-left quarter.
    const std::string in = file(test::simple_pdf({PageSpec{400, 700, c.rotate, "0.5 g 0 0 400 700 re f\n", ""}}));
    const bool quarter = c.rotate == 90 || c.rotate == 270;
    const int wd = quarter ? 700 : 400, hd = quarter ? 400 : 700;
    const RedactZone zone{0, 0, float(wd) / 2, float(hd) / 2, 0, c.erase};
    const std::string out = out_path();
    auto burnt = redact_by_rendering(in, out, {zone});
    ASSERT_TRUE(burnt.has_value()) << ipc::error_wire_text(burnt.error());
    const Image image = render(out, dir_ + "/turned" + std::to_string(c.rotate));
    ASSERT_EQ(image.width, wd);
    ASSERT_EQ(image.height, hd);
    // poppler scales the zone's picture down to a shade off white.
    EXPECT_NEAR(image.at(wd / 4, hd / 4)[0], c.erase ? 255 : 0, 2);
    for (const auto& [x, y] : {std::pair{3 * wd / 4, hd / 4}, {wd / 4, 3 * hd / 4}, {3 * wd / 4, 3 * hd / 4}}) {
      EXPECT_NEAR(image.at(x, y)[0], 127, 3) << x << "," << y;
    }
  }
}

TEST_F(RedactRenderTest, MergingOverlapsOnly) {
  struct Case {
    const char* name;
    std::vector<SpaceRect> rects;
    std::size_t want;
  };
  std::vector<SpaceRect> many;
  for (int i = 0; i < 2001; ++i) many.push_back({float(i * 10), 0, float(i * 10 + 5), 5});
  std::vector<SpaceRect> at_limit(many.begin(), many.begin() + 2000);
  const Case cases[] = {
      {"overlapping pair", {{0, 0, 10, 10}, {5, 5, 20, 20}}, 1},
      {"touching along an edge", {{0, 0, 10, 10}, {10, 0, 20, 10}}, 2},
      {"a chain merged through its hull", {{0, 0, 10, 10}, {30, 0, 40, 10}, {8, 0, 32, 10}}, 1},
      {"2000 apart stay apart", at_limit, 2000},
      {"2001 become their bounding box", many, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rects = c.rects;
    merge_overlapping(rects);
    EXPECT_EQ(rects.size(), c.want);
  }
  auto rects = many;
  merge_overlapping(rects);
  EXPECT_EQ(rects[0].left, 0);
  EXPECT_EQ(rects[0].right, 20005);
}

TEST_F(RedactRenderTest, Refusals) {
  const std::string one_page = file(test::simple_pdf({PageSpec{}}));
  std::vector<RedactZone> spread;
  std::vector<PageSpec> pages(201);
  for (std::uint16_t p = 0; p < 201; ++p) spread.push_back({10, 10, 10, 10, p, false});
  struct Case {
    const char* name;
    std::string input;
    std::vector<RedactZone> zones;
    ErrorCode code;
    std::string label;
  };
  const Case cases[] = {
      {"zone beyond the last page", one_page, {{10, 10, 10, 10, 3, false}}, ErrorCode::corrupted, ""},
      {"201 zone pages", file(test::simple_pdf(pages)), spread, ErrorCode::too_large, "pages biffées"},
      {"a picture above 40 million pixels",
       file(test::simple_pdf({PageSpec{1200, 14400, 0, "", ""}})),
       {{10, 10, 10, 10, 0, false}},
       ErrorCode::too_large,
       "résolution de rendu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = out_path();
    auto result = redact_by_rendering(c.input, out, c.zones);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(result.error().detail, c.label);
  }
}

// The check of a saved redaction reads a zone page's characters only when
// this says text may lie under a zone: it must say so for text however it
// is drawn, and may say no only where no text is near.
TEST_F(RedactRenderTest, ZonesMayCoverTextWhereverTextIsDrawn) {
  const std::string hello = test::text_at(100, 700, 12, "Hello");
  const std::string form = "BT /F1 12 Tf 100 700 Td (Hello) Tj ET";
  const std::string in_form = test::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /XObject << /Fm 5 0 R >> >> >>",
      "<< /Length 7 >>\nstream\n/Fm Do\n\nendstream",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> >> /Length " +
          std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
  struct Case {
    const char* name;
    std::string pdf;
    RedactZone zone;
    bool covers;
  };
  const Case cases[] = {
      {"text under the zone", test::simple_pdf({PageSpec{612, 792, 0, hello, ""}}), {90, 80, 100, 30, 0, false}, true},
      {"text far from the zone",
       test::simple_pdf({PageSpec{612, 792, 0, hello, ""}}),
       {300, 300, 50, 50, 0, false},
       false},
      {"text just beside the zone",
       test::simple_pdf({PageSpec{612, 792, 0, hello, ""}}),
       {60, 80, 38, 30, 0, false},
       true},
      {"text under the zone, page turned",
       test::simple_pdf({PageSpec{612, 792, 90, hello, ""}}),
       {690, 85, 60, 30, 0, false},
       true},
      {"text away from the zone, page turned",
       test::simple_pdf({PageSpec{612, 792, 90, hello, ""}}),
       {90, 80, 100, 30, 0, false},
       false},
      {"text in a form under the zone", in_form, {90, 80, 100, 30, 0, false}, true},
      {"a filled box under the zone",
       test::simple_pdf({PageSpec{612, 792, 0, "0 g 90 690 100 30 re f", ""}}),
       {90, 80, 100, 30, 0, false},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = open_with_pdfium(file(c.pdf), std::nullopt);
    ASSERT_TRUE(doc.has_value());
    auto page = load_page(*doc, 0);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(zones_may_cover_text(page->get(), {&c.zone}), c.covers);
  }
}

// One line of pdfinfo's report, without its name and the spaces after it.
std::string pdfinfo_field(const std::string& info, const std::string& name) {
  const std::size_t at = info.find(name + ":");
  if (at == std::string::npos) return {};
  const std::size_t start = info.find_first_not_of(' ', at + name.size() + 1);
  return info.substr(start, info.find('\n', start) - start);
}

// A page tree whose node names itself as its parent: the burnt copy of a
// page that inherits its boxes or turn, or has none, must still be made,
// and show as the page did.
TEST_F(RedactRenderTest, PagesUnderAParentLoopAreBurnt) {
  struct Case {
    const char* name;
    std::string node, page;  // more entries of the looping node and of the page
    std::string size;        // as pdfinfo shows the burnt page
    int rotate;
  };
  const Case cases[] = {
      {"boxes on the page", "", "/MediaBox [0 0 400 500]", "400 x 500 pts", 0},
      {"the turn on the node", "/Rotate 90", "/MediaBox [0 0 400 500]", "400 x 500 pts", 90},
      {"the media box on the node", "/MediaBox [0 0 300 420]", "", "300 x 420 pts", 0},
      {"the crop box on the node", "/CropBox [10 10 200 300]", "/MediaBox [0 0 400 500]", "190 x 290 pts", 0},
      {"no media box anywhere", "", "", "612 x 792 pts (letter)", 0},
  };
  const std::string secret = text_at(72, 300, 14, "Secret");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = file(test::build_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 2 0 R " + c.node + " >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> " + c.page + " >>",
        "<< /Length " + std::to_string(secret.size()) + " >>\nstream\n" + secret + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    }));
    const std::string out = out_path();
    auto burnt = redact_by_rendering(in, out, {{20, 20, 100, 40, 0, false}});
    ASSERT_TRUE(burnt.has_value()) << ipc::error_wire_text(burnt.error());
    const std::string info = test::command_output("pdfinfo '" + out + "'");
    EXPECT_EQ(pdfinfo_field(info, "Page size"), c.size);
    EXPECT_EQ(pdfinfo_field(info, "Page rot"), std::to_string(c.rotate));
  }

  // A LibreOffice export (its boxes on the page, the resources on the node)
  // with the same loop put in by qpdf's editable form.
  const std::string qdf = dir_ + "/looped.qdf";
  const std::string looped = dir_ + "/looped.pdf";
  test::command_output("qpdf --qdf --object-streams=disable '" + std::string(KAVRO_SOURCE_DIR) +
                       "/tests/fixtures/libreoffice-text-scaled.pdf' '" + qdf +
                       "' && sed -i 's|^  /Type /Pages$|  /Type /Pages " + "/Parent 4 0 R|' '" + qdf +
                       "' && fix-qdf '" + qdf + "' > '" + looped + "'");
  ASSERT_NE(test::read_file(looped).find("/Type /Pages /Parent 4 0 R"), std::string::npos);
  const std::string out = out_path();
  auto burnt = redact_by_rendering(looped, out, {{20, 20, 200, 60, 0, false}});
  ASSERT_TRUE(burnt.has_value()) << ipc::error_wire_text(burnt.error());
  EXPECT_EQ(pdfinfo_field(test::command_output("pdfinfo '" + out + "'"), "Page size"), "595.304 x 841.89 pts (A4)");
}

}  // namespace
}  // namespace kavro::pdf
