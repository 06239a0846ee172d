// What a page reads as PDFium reads it, held to PDFium itself: where an
// inline image ends (the forms PDFium builds after it), where a name is
// looked up (whether PDFium draws what the walk reaches), and what loading
// and drawing a page costs.
#define POINTERHOLDER_TRANSITION 4
#include "pdf/content_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <qpdf/QPDF.hh>
#include <random>

#include "engine_harness.h"
#include "pdf/content_scan.h"
#include "pdf/document.h"
#include "pdf/engine_library.h"
#include "pdf/limits.h"
#include "pdf/page_cost.h"
#include "pdf/pdfium.h"
#include "pdf/render.h"
#include "pdf_builder.h"

namespace kavro::pdf {
namespace {

std::string stream_object(const std::string& data, const std::string& entries = "") {
  return "<< /Length " + std::to_string(data.size()) + " " + entries + " >>\nstream\n" + data + "\nendstream";
}

std::string form_object(const std::string& body, const std::string& entries = "") {
  return stream_object(body, "/Type /XObject /Subtype /Form /BBox [0 0 300 300] " + entries);
}

class ContentWalk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(load_engine_library(test::pdfium_dir() + "/libpdfium.so", reason)) << reason;
  }

  std::string write(const std::string& pdf) {
    const std::string path = dir_ + "/case.pdf";
    test::write_file(path, pdf);
    return path;
  }

  std::string dir_ = test::make_temp_dir();
};

// ---- Inline images

// A 300-point page of `content` whose forms /Im1 to /Im4 each paint as many
// squares as their number.
std::string numbered_forms_pdf(const std::string& content) {
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R "
      "/Im2 6 0 R /Im3 7 0 R /Im4 8 0 R >> /ColorSpace << /CS0 /DeviceGray >> >> >>",
      stream_object(content),
  };
  for (int squares = 1; squares <= 4; ++squares) {
    std::string body;
    for (int i = 0; i < squares; ++i) body += "0 0 1 1 re f ";
    objects.push_back(form_object(body));
  }
  return test::build_pdf(objects);
}

// The numbers of the forms PDFium builds on the page, in order.
std::vector<int> forms_pdfium_builds(const std::string& path) {
  auto doc = open_with_pdfium(path, std::nullopt);
  if (!doc) return {-1};
  auto page = load_page(*doc, 0);
  if (!page) return {-1};
  std::vector<int> out;
  auto api = pdfium();
  for (int i = 0; i < api->FPDFPage_CountObjects(page->get()); ++i) {
    FPDF_PAGEOBJECT object = api->FPDFPage_GetObject(page->get(), i);
    if (api->FPDFPageObj_GetType(object) == kPageObjectForm) out.push_back(api->FPDFFormObj_CountObjects(object));
  }
  return out;
}

// The numbers of the forms the scanner reads a Do of, in order.
std::vector<int> forms_read(const std::string& content) {
  std::vector<int> out;
  ContentScanner scanner(content);
  std::string name;
  for (ContentObject object; scanner.next(object);) {
    if (object.kind == ContentObject::Kind::op && object.text == "Do" && name.starts_with("/Im")) {
      out.push_back(name[3] - '0');
    }
    name = object.kind == ContentObject::Kind::name ? object.text : std::string();
  }
  return out;
}

TEST_F(ContentWalk, InlineImagesEndWherePdfiumEndsThem) {
  const std::string image = "BI /W 1 /H 1 /BPC 8 /CS /G ID ";
  const std::pair<const char*, std::string> cases[] = {
      {"samples, EI, then a Do", image + "A EI /Im1 Do"},
      {"what follows the samples up to EI is passed over", image + "A /Im1 Do EI /Im2 Do"},
      {"a Do after the EI that bad words follow", image + "A EI /Im1 Do q1 EI /Im2 Do"},
      {"samples that hold an EI", "BI /W 4 /H 1 /BPC 8 /CS /G ID a EI EI /Im3 Do"},
      {"one white-space character after ID", "BI /W 1 /H 1 /BPC 8 /CS /G ID\r\nEI /Im1 Do EI /Im2 Do"},
      {"bits and components: 2 x 2 at 1 bit", "BI /W 2 /H 2 /BPC 1 /CS /G ID ab EI /Im1 Do q1 EI /Im2 Do"},
      {"a mask of 9 pixels", "BI /W 9 /H 1 /IM true ID ab EI /Im1 Do q1 EI /Im2 Do"},
      {"RGB at 16 bits",
       "BI /Width 1 /Height 1 /BitsPerComponent 16 /ColorSpace /DeviceRGB ID abcdef EI /Im3 Do q1 EI"},
      {"CMYK", "BI /W 1 /H 1 /BPC 8 /CS /CMYK ID abcd EI /Im1 Do q1 EI /Im2 Do"},
      {"an indexed space", "BI /W 1 /H 1 /BPC 8 /CS [/I /RGB 1 <000000ffffff>] ID a EI /Im1 Do q1 EI /Im2 Do"},
      {"hexadecimal data ends at >", "BI /W 1 /H 1 /BPC 8 /CS /G /F /AHx ID 41> /Im1 Do EI /Im2 Do"},
      {"hexadecimal filter in an array", "BI /W 1 /H 1 /BPC 8 /CS /G /F [/AHx /Fl] ID 41> EI /Im1 Do q1 EI /Im2 Do"},
      {"base-85 data ends at ~>", "BI /W 1 /H 1 /BPC 8 /CS /G /F /A85 ID 5l~> /Im1 Do EI /Im2 Do q1 EI /Im3 Do"},
      {"a string holding EI is passed over", image + "A (EI) /Im1 Do EI /Im2 Do"},
      {"EI ended by a delimiter", image + "A EI(x)/Im1 Do EI /Im2 Do"},
      {"samples past the end", "BI /W 100 /H 100 /BPC 8 /CS /G ID A EI /Im1 Do"},
      {"no EI after the samples", image + "A /Im1 Do"},
      {"two images", image + "A EI /Im1 Do " + image + "B EI /Im2 Do"},
      // Where only the resources or decoding tell the end, the first EI word
      // ends it: nothing PDFium draws is passed over.
      {"a colour space of the resources", "BI /W 1 /H 1 /BPC 8 /CS /CS0 ID A EI /Im1 Do q1 EI /Im2 Do"},
      {"no bits per component", "BI /W 1 /H 1 /CS /G ID A EI /Im1 Do"},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(forms_read(content), forms_pdfium_builds(write(numbered_forms_pdf(content))));
  }
}

// Images of every sort amid Do's and words that break a reading, with
// samples that hold what content holds.
TEST_F(ContentWalk, GeneratedInlineImagesEndWherePdfiumEndsThem) {
  const std::vector<std::string> samples = {"EI", " ", "/Im1 Do", "(", ")", "q1", "\n", "x", "EI ", "Q"};
  const std::vector<std::string> between = {"/Im1 Do", "/Im2 Do",       "q1", "EI", "(EI)", "Q", "q",
                                            "/Im3 Do", "1 0 0 1 0 0 cm"};
  std::mt19937 random(20261217);
  for (int round = 0; round < 150; ++round) {
    std::string content;
    for (int i = 2 + static_cast<int>(random() % 6); i > 0; --i) {
      if (random() % 2 == 0) {
        content += between[random() % between.size()] + " ";
        continue;
      }
      std::string data;
      while (data.size() < 2 + random() % 6) data += samples[random() % samples.size()];
      if (random() % 3 == 0) {
        content += "BI /W 1 /H 1 /BPC 8 /CS /G /F /AHx ID 41 4> ";
      } else {
        content += "BI /W " + std::to_string(data.size()) + " /H 1 /BPC 8 /CS /G ID " + data;
      }
      content += random() % 4 == 0 ? " /Im4 Do EI " : " EI ";
    }
    SCOPED_TRACE(content);
    ASSERT_EQ(forms_read(content), forms_pdfium_builds(write(numbered_forms_pdf(content))));
  }
}

// ---- Names looked up where PDFium looks them up

// The form G (object 6) is in the page's resources, with F (object 5); the
// page draws, through object 5 and 7, a content that draws /G. Whether
// PDFium draws G (the middle of the page turns blue) and whether the walk
// reaches it.
struct Lookup {
  const char* name;
  std::string via_page;        // the page's content
  std::string page_resources;  // besides its XObjects
  std::string object5;         // what the page reaches
  std::string object7;         // and what that may reach
  bool drawn;
  // G paints blue; through a soft mask it lets the blue page through.
  std::string g = "0 0 1 rg 0 0 1000 1000 re f";
};

std::string lookup_pdf(const Lookup& c) {
  const std::string annots = c.via_page.empty() ? " /Annots [5 0 R]" : "";
  return test::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /XObject << /G 6 0 R /F 5 "
      "0 R >> " +
          c.page_resources + " >>" + annots + " >>",
      stream_object(c.via_page),
      c.object5,
      stream_object(c.g, "/Type /XObject /Subtype /Form /BBox [0 0 1000 1000]"),
      c.object7,
  });
}

TEST_F(ContentWalk, LooksNamesUpWherePdfiumDoes) {
  const std::string pattern =
      "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 "
      "/YStep 20";
  const std::string type3 =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
      "0] /CharProcs << /a 7 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
      "/FirstChar 97 /LastChar 97 /Widths [1000] ";
  const std::string group = "/Group << /S /Transparency /CS /DeviceGray >> ";
  const std::string fill = "/Pattern cs /P scn 0 0 300 300 re f";
  const std::string show = "BT /T3 100 Tf 100 100 Td (a) Tj ET";
  const std::string masked = "/GS gs 0 0 1 rg 0 0 300 300 re f";
  const std::string annot = "<< /Type /Annot /Subtype /Square /Rect [0 0 300 300] /AP << /N 7 0 R >> >>";
  const std::string white_mask = "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 7 0 R >> >>";
  const Lookup cases[] = {
      {"a form whose resources hold no XObjects: the page's", "/F Do", "", form_object("/G Do", "/Resources << >>"),
       "<< >>", true},
      {"a form whose XObjects lack the name: none", "/F Do", "",
       form_object("/G Do", "/Resources << /XObject << /Z 6 0 R >> >>"), "<< >>", false},
      {"a form without resources: its drawer's", "/F Do", "", form_object("/G Do"), "<< >>", true},
      {"a pattern whose resources hold no XObjects: none", fill, "/Pattern << /P 5 0 R >>",
       stream_object("/G Do", pattern + " /Resources << >>"), "<< >>", false},
      {"a pattern without resources: none", fill, "/Pattern << /P 5 0 R >>", stream_object("/G Do", pattern), "<< >>",
       false},
      {"a pattern's own", fill, "/Pattern << /P 5 0 R >>",
       stream_object("/G Do", pattern + " /Resources << /XObject << /G 6 0 R >> >>"), "<< >>", true},
      {"a glyph of a font whose resources hold no XObjects: none", show, "/Font << /T3 5 0 R >>",
       type3 + "/Resources << >> >>", stream_object("1000 0 d0 /G Do"), false},
      {"a glyph of a font without resources: its drawer's", show, "/Font << /T3 5 0 R >>", type3 + ">>",
       stream_object("1000 0 d0 /G Do"), true},
      {"an appearance whose resources hold no XObjects: the page's", "", "", annot,
       form_object("/G Do", "/Resources << >>"), true},
      {"an appearance without resources: the page's", "", "", annot, form_object("/G Do"), true},
      {"a soft mask's group whose resources hold no XObjects: the page's", masked, "/ExtGState << /GS 5 0 R >>",
       white_mask, form_object("/G Do", group + "/Resources << >>"), true, "1 g 0 0 1000 1000 re f"},
      {"a soft mask's group without resources: the page's", masked, "/ExtGState << /GS 5 0 R >>", white_mask,
       form_object("/G Do", group), true, "1 g 0 0 1000 1000 re f"},
      {"a soft mask's group whose XObjects lack the name: none", masked, "/ExtGState << /GS 5 0 R >>", white_mask,
       form_object("/G Do", group + "/Resources << /XObject << >> >>"), false, "1 g 0 0 1000 1000 re f"},
  };
  for (const Lookup& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(lookup_pdf(c));
    // Drawn by PDFium: the middle of the page is blue.
    auto doc = open_with_pdfium(path, std::nullopt);
    ASSERT_TRUE(doc.has_value());
    auto bitmap = render_page_bitmap(*doc, 0, 300, 72);
    ASSERT_TRUE(bitmap.has_value());
    const std::size_t middle = (150 * bitmap->width + 150) * 3;
    const bool blue = bitmap->pixels[middle] < 100 && bitmap->pixels[middle + 2] > 200;
    EXPECT_EQ(blue, c.drawn);
    // Reached by the walk.
    QPDF model;
    model.processFile(path.c_str());
    ContentReadings readings;
    const auto walk = walk_page(model.getAllPages().front(), readings, {1000, 1 << 20});
    ASSERT_TRUE(walk.has_value());
    const bool reached = std::ranges::any_of(*walk, [](const WalkedContent& content) { return content.object == 6; });
    EXPECT_EQ(reached, c.drawn);
  }
}

// A stream is one content for each place it looks its names up in: a
// pattern (which looks up in its own resources alone) painted from three
// forms, or from the cell of another pattern that it fills itself, once.
TEST_F(ContentWalk, ReadsAStreamOnceForEachPlaceItLooksNamesUp) {
  const std::string tiles =
      "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 "
      "/YStep 20 ";
  const std::string fill = "/Pattern cs /P scn 0 0 300 300 re f";
  const std::string pdf = test::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /XObject << /A 5 0 R /B 6 "
      "0 R /C 7 0 R >> >> >>",
      stream_object("/A Do /B Do /C Do /A Do"),
      form_object(fill, "/Resources << /Pattern << /P 8 0 R >> >>"),
      form_object(fill, "/Resources << /Pattern << /P 8 0 R >> >>"),
      form_object(fill, "/Resources << /Pattern << /P 8 0 R >> >>"),
      stream_object(fill, tiles + "/Resources << /Pattern << /P 9 0 R >> >>"),
      stream_object(fill, tiles + "/Resources << /Pattern << /P 8 0 R >> >>"),
  });
  QPDF model;
  model.processFile(write(pdf).c_str());
  ContentReadings readings;
  const auto walk = walk_page(model.getAllPages().front(), readings, {1000, 1 << 20});
  ASSERT_TRUE(walk.has_value());
  EXPECT_EQ(walk->size(), 6u);
  EXPECT_EQ(walk->front().edges.size(), 3u);  // A twice, B, C
  EXPECT_TRUE(page_cost(*walk).endless);
}

// ---- What loading and drawing a page costs

// A walk of contents whose operators and objects are given, and edges.
struct Node {
  std::uint64_t operators = 1, objects = 0;
  std::vector<WalkedContent::Edge> edges;
  Reach how = Reach::form;
  bool font = false;
};

std::vector<WalkedContent> walk_of(const std::vector<Node>& nodes) {
  std::vector<WalkedContent> walk;
  for (const Node& node : nodes) {
    WalkedContent content;
    content.how = node.how;
    if (!node.font) {
      ContentDraws draws;
      draws.operators = node.operators;
      draws.objects = node.objects;
      content.draws = std::make_shared<const ContentDraws>(draws);
    }
    content.edges = node.edges;
    walk.push_back(std::move(content));
  }
  return walk;
}

TEST(PageCost, CountsWhatPdfiumBuildsAndDraws) {
  // A page drawing a form twice, the form drawing a second one three times.
  const auto nested = page_cost(walk_of({
      {2, 2, {{1, Reach::form, 2}}, Reach::page},
      {4, 3, {{2, Reach::form, 3}}},
      {5, 1, {}},
  }));
  const std::uint64_t inner = 5 * kBuiltOperatorBytes + kBuiltObjectBytes;
  const std::uint64_t middle = 4 * kBuiltOperatorBytes + 3 * kBuiltObjectBytes + 3 * (kBuiltFormBytes + inner);
  EXPECT_EQ(nested.load_bytes, 2 * kBuiltOperatorBytes + 2 * kBuiltObjectBytes + 2 * (kBuiltFormBytes + middle));
  EXPECT_EQ(nested.draw_bytes, nested.load_bytes);
  EXPECT_EQ(nested.drawn_operators, 2 + 2 * (4 + 3 * 5));
  EXPECT_FALSE(nested.endless);

  // A form drawing itself twice: built 40 forms deep, 2^41 - 2 forms.
  const auto doubling = page_cost(walk_of({{1, 0, {{1, Reach::form, 1}}, Reach::page}, {1, 0, {{1, Reach::form, 2}}}}));
  EXPECT_GT(doubling.load_bytes, (std::uint64_t{1} << 40) * kBuiltFormBytes);
  EXPECT_FALSE(doubling.endless);
  // Drawing itself once: 40 forms.
  const auto once = page_cost(walk_of({{1, 0, {{1, Reach::form, 1}}, Reach::page}, {1, 0, {{1, Reach::form, 1}}}}));
  EXPECT_EQ(once.load_bytes, kBuiltOperatorBytes + 40 * (kBuiltFormBytes + kBuiltOperatorBytes));

  // A pattern painted 1000 times is built once and drawn each time; loading
  // builds none of it.
  const auto painted =
      page_cost(walk_of({{1, 1000, {{1, Reach::pattern, 1000}}, Reach::page}, {7, 2, {}, Reach::pattern}}));
  EXPECT_EQ(painted.load_bytes, kBuiltOperatorBytes + 1000 * kBuiltObjectBytes);
  EXPECT_EQ(painted.draw_bytes, painted.load_bytes + 7 * kBuiltOperatorBytes + 2 * kBuiltObjectBytes);
  EXPECT_EQ(painted.drawn_operators, 1 + 1000 * 7);

  // 50,000 annotations of one appearance build it 50,000 times.
  const auto shown =
      page_cost(walk_of({{1, 0, {{1, Reach::appearance, 50'000}}, Reach::page}, {3, 1, {}, Reach::appearance}}));
  EXPECT_EQ(shown.draw_bytes,
            kBuiltOperatorBytes + 50'000 * (kBuiltFormBytes + 3 * kBuiltOperatorBytes + kBuiltObjectBytes));
  EXPECT_EQ(shown.drawn_operators, 1 + 50'000 * 3);

  // A Type 3 font draws its dearest glyph at most for each byte shown, and
  // builds each glyph once as the page loads.
  const auto glyphs = page_cost(walk_of({
      {1, 1, {{1, Reach::glyph, 100}}, Reach::page},
      {0, 0, {{2, Reach::glyph, 1}, {3, Reach::glyph, 1}}, Reach::glyph, true},
      {10, 0, {}, Reach::glyph},
      {3, 0, {}, Reach::glyph},
  }));
  EXPECT_EQ(glyphs.drawn_operators, 1 + 100 * 10);
  EXPECT_EQ(glyphs.load_bytes, kBuiltOperatorBytes + kBuiltObjectBytes + 13 * kBuiltOperatorBytes);
}

TEST(PageCost, DrawingThatReachesItselfThroughMoreThanFormsIsEndless) {
  struct Case {
    const char* name;
    std::vector<Node> nodes;
    bool endless;
  };
  const Case cases[] = {
      {"a pattern whose cell draws the form it fills",
       {{1, 1, {{1, Reach::form, 1}}, Reach::page},
        {1, 1, {{2, Reach::pattern, 1}}},
        {1, 0, {{1, Reach::form, 1}}, Reach::pattern}},
       true},
      {"a soft mask whose group sets it",
       {{1, 1, {{1, Reach::soft_mask, 1}}, Reach::page}, {1, 1, {{1, Reach::soft_mask, 1}}, Reach::soft_mask}},
       true},
      {"a glyph showing its own font",
       {{1, 1, {{1, Reach::glyph, 1}}, Reach::page},
        {0, 0, {{2, Reach::glyph, 1}}, Reach::glyph, true},
        {1, 1, {{1, Reach::glyph, 1}}, Reach::glyph}},
       true},
      {"forms alone", {{1, 0, {{1, Reach::form, 1}}, Reach::page}, {1, 0, {{1, Reach::form, 1}}}}, false},
      {"a chain of patterns",
       {{1, 1, {{1, Reach::pattern, 1}}, Reach::page},
        {1, 1, {{2, Reach::pattern, 2}}, Reach::pattern},
        {1, 1, {}, Reach::pattern}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PageCost cost = page_cost(walk_of(c.nodes));
    EXPECT_EQ(cost.endless, c.endless);
    // What loading builds is still known.
    EXPECT_LT(cost.load_bytes, kMaxPageBuildBytes);
  }
}

// 40 patterns each painting with the next twice: 2^40 cells drawn.
TEST(PageCost, ChainsMultiplyWhatIsDrawn) {
  std::vector<Node> nodes{{1, 1, {{1, Reach::pattern, 1}}, Reach::page}};
  for (std::size_t i = 1; i <= 40; ++i) {
    nodes.push_back({3, 2, {}, Reach::pattern});
    if (i < 40) nodes.back().edges.push_back({i + 1, Reach::pattern, 2});
  }
  const PageCost cost = page_cost(walk_of(nodes));
  EXPECT_FALSE(cost.endless);
  EXPECT_GT(cost.drawn_operators, std::uint64_t{1} << 40);
  EXPECT_LT(cost.draw_bytes, 100'000u);
}

}  // namespace
}  // namespace kavro::pdf
