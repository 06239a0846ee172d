// What the pages of a written file keep of their resources, on small
// hand-written files: each page, drawing and appearance lists only what it
// draws, whatever shares or gives it a list, and content that cannot be read
// to its end keeps its list whole. Results are read back with qpdf.
#include "pdf/used_resources.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "pdf/objects.h"
#include "pdf_builder.h"

namespace kavro::pdf {
namespace {

std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A picture whose one row of grey pixels spells `data`.
std::string picture(const std::string& data) {
  return stream("/Type /XObject /Subtype /Image /Width " + std::to_string(data.size()) +
                    " /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                data);
}

const std::string kForm = "/Type /XObject /Subtype /Form /BBox [0 0 10 10] ";
const std::string kTiles = "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4 ";

std::string page(const std::string& entries) {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + entries + " >>";
}

// Loads `pdf`, keeps what its pages use, and gives qpdf's uncompressed
// rewrite of the result written without what nothing reaches.
std::string kept_of(const std::string& pdf) {
  const std::string dir = test::make_temp_dir();
  test::write_file(dir + "/in.pdf", pdf);
  auto doc = load_pdf_limited(dir + "/in.pdf");
  EXPECT_TRUE(doc.has_value());
  if (!doc) return {};
  EXPECT_TRUE(keep_used_resources(*doc).has_value());
  EXPECT_TRUE(write_pdf_pruned(*doc, dir + "/out.pdf").has_value());
  test::command_output("qpdf --qdf --object-streams=disable '" + dir + "/out.pdf' '" + dir + "/out.qdf' 2>/dev/null");
  return test::read_file(dir + "/out.qdf");
}

TEST(UsedResources, EachListsWhatItDraws) {
  struct Case {
    const char* name;
    std::vector<std::string> objects;  // the catalog and page tree come first
    std::vector<const char*> kept, gone;
  };
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  const Case cases[] = {
      {"every kind of resource goes unused, but what a form without resources of its own borrows stays",
       {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        page("/Contents 4 0 R /Resources << /XObject << /Fm1 5 0 R /ImGone 6 0 R >> "
             "/Font << /F1 7 0 R /FGone 8 0 R >> /ExtGState << /GS1 << /CA 0.5 >> /GSGone << /CA 0.2 >> >> "
             "/Pattern << /PGone 9 0 R >> /Shading << /ShGone << /ShadingType 2 >> >> "
             "/ColorSpace << /CS1 [/ICCBased 10 0 R] /CSGone /DeviceRGB >> "
             "/Properties << /MC1 << /Name (layer) >> /MCGone << >> >> /ProcSet [/PDF /Text] >>"),
        stream("", "/GS1 gs /CS1 cs 1 sc /OC /MC1 BDC /Fm1 Do EMC BI /W 1 /H 1 /CS /CS1 ID A EI"),
        stream(kForm, "BT /F1 9 Tf (a) Tj ET /ImKept Do"), picture("GONE"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>", stream(kTiles, ""), stream("/N 1", "")},
       {"/Fm1", "/F1", "/GS1", "/CS1", "/MC1", "/ProcSet", "/Helvetica"},
       {"/ImGone", "/FGone", "/GSGone", "/PGone", "/ShGone", "/CSGone", "/MCGone", "/Courier", "/PatternType", "GONE"}},
      {"three pages and a form name one list: none keeps what it does not draw",
       {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>", page("/Resources 6 0 R /Contents 9 0 R"),
        page("/Resources 6 0 R /Contents 10 0 R"), page("/Resources 6 0 R /Contents 11 0 R"),
        "<< /XObject << /Gone 7 0 R /Kept 8 0 R /Fm 12 0 R >> >>", picture("GONE"), picture("KEPT"),
        stream("", "q /Fm Do Q"), stream("", "q /Kept Do Q"), stream("", "BT ET"),
        stream(kForm + "/Resources 6 0 R", "/Kept Do")},
       {"KEPT", "/Kept", "/Fm"},
       {"GONE", "/Gone"}},
      // As LibreOffice 5 writes them.
      {"the page tree node lists as much as the pages",
       {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources 4 0 R >>", page("/Resources 4 0 R /Contents 7 0 R"),
        "<< /XObject << /ImA 5 0 R /ImB 6 0 R >> >>", picture("DRAWN"), picture("LISTED"), stream("", "q /ImA Do Q")},
       {"DRAWN"},
       {"LISTED"}},
      {"pages inherit one list from their node",
       {catalog,
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /XObject << /ImA 5 0 R /ImB 6 0 R "
        "/ImC 7 0 R >> >> >>",
        page("/Contents 8 0 R"), page("/Contents 9 0 R"), picture("AAAA"), picture("BBBB"), picture("CCCC"),
        stream("", "/ImA Do"), stream("", "/ImB Do")},
       {"AAAA", "BBBB"},
       {"CCCC"}},
      {"a tiling pattern, a soft mask and a Type 3 font list what they draw",
       {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        page("/Contents 4 0 R /Resources << /Pattern << /P1 5 0 R /PGone 5 0 R >> "
             "/ExtGState << /G1 << /SMask << /S /Luminosity /G 6 0 R >> >> >> /Font << /T3 7 0 R >> >>"),
        stream("", "/Pattern cs /P1 scn 0 0 9 9 re f /G1 gs BT /T3 9 Tf (a) Tj ET"),
        stream(kTiles + "/Resources << /XObject << /ImA 9 0 R /ImB 10 0 R >> >>", "/ImA Do"),
        stream(kForm + "/Group << /S /Transparency >> /Resources << /XObject << /ImC 11 0 R /ImD 12 0 R >> >>",
               "/ImC Do"),
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << /a 8 0 R >> "
        "/Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1] "
        "/Resources << /XObject << /ImE 13 0 R /ImF 14 0 R >> >> >>",
        stream("", "1 0 0 0 1 1 d1 /ImE Do"), picture("PATTERN-KEPT"), picture("PATTERN-GONE"), picture("MASK-KEPT"),
        picture("MASK-GONE"), picture("GLYPH-KEPT"), picture("GLYPH-GONE")},
       {"PATTERN-KEPT", "MASK-KEPT", "GLYPH-KEPT", "/P1"},
       {"PATTERN-GONE", "MASK-GONE", "GLYPH-GONE", "/PGone"}},
      // Viewers look a name up in the page's resources when the form's own
      // lack it.
      {"what a form with resources of its own lacks is looked up where it is drawn",
       {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        page("/Contents 4 0 R /Resources << /XObject << /Fm 5 0 R /ImP 6 0 R /ImU 7 0 R >> >>"), stream("", "/Fm Do"),
        stream(kForm + "/Resources << /XObject << >> >>", "/ImP Do"), picture("LOOKED-UP"), picture("UNUSED")},
       {"LOOKED-UP"},
       {"UNUSED"}},
      // PDFium looks a kind a form's own resources hold no dictionary of up
      // in the page's, other viewers where the form is drawn; a soft mask's
      // group without resources reads with the page's in PDFium.
      {"what PDFium looks up in the page's resources stays there",
       {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        page("/Contents 4 0 R /Resources << /XObject << /Fm 5 0 R /ImP 7 0 R /ImM 9 0 R /ImU 12 0 R >> >>"),
        stream("", "/Fm Do"),
        stream(kForm + "/Resources << /XObject << /In 6 0 R /ImP 8 0 R /ImM 10 0 R >> /ExtGState << /GS << /SMask << "
                       "/S /Luminosity /G 11 0 R >> >> >> >>",
               "/In Do /GS gs 0 0 9 9 re f"),
        stream(kForm + "/Resources << /Font << >> >>", "/ImP Do"), picture("PAGE-LOOKED-UP"), picture("FORM-LOOKED-UP"),
        picture("PAGE-MASK"), picture("FORM-MASK"), stream(kForm + "/Group << /S /Transparency >>", "/ImM Do"),
        picture("UNUSED")},
       {"PAGE-LOOKED-UP", "FORM-LOOKED-UP", "PAGE-MASK", "FORM-MASK"},
       {"UNUSED"}},
      {"a Do after an inline image whose samples EI follows",
       {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        page("/Contents 4 0 R /Resources << /XObject << /ImA 5 0 R /ImU 6 0 R >> >>"),
        stream("", "BI /W 1 /H 1 /BPC 8 /CS /G ID A EI /ImA Do q1 EI"), picture("AFTER-IMAGE"), picture("UNUSED")},
       {"AFTER-IMAGE"},
       {"UNUSED"}},
      {"annotation appearances list what they draw, and keep on the page what they borrow from it",
       {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        page("/Contents 4 0 R /Resources << /XObject << /ImP 5 0 R /ImQ 6 0 R >> >> /Annots [7 0 R "
             "<< /Type /Annot /Subtype /Stamp /Rect [0 0 9 9] /AP << /N << /On 9 0 R >> >> >>]"),
        stream("", "BT ET"), picture("BORROWED"), picture("NOT-BORROWED"),
        "<< /Type /Annot /Subtype /Stamp /Rect [0 0 9 9] /AP << /N 8 0 R >> >>",
        stream(kForm + "/Resources << /XObject << /ImA 10 0 R /ImB 11 0 R >> >>", "/ImA Do"), stream(kForm, "/ImP Do"),
        picture("OWN-KEPT"), picture("OWN-GONE")},
       {"BORROWED", "OWN-KEPT"},
       {"NOT-BORROWED", "OWN-GONE"}},
      {"a form that draws itself",
       {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        page("/Contents 4 0 R /Resources << /XObject << /Fm 5 0 R >> >>"), stream("", "/Fm Do"),
        stream(kForm + "/Resources << /XObject << /Fm 5 0 R /ImU 6 0 R >> >>", "/Fm Do"), picture("UNUSED")},
       {"/Fm"},
       {"UNUSED"}},
      // What a viewer makes of a stray token is not known, but it draws
      // only what the content names; of data that does not inflate, not
      // even that.
      {"damaged content keeps what it names, content that cannot be read all it lists",
       {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        page("/Contents 8 0 R /Resources << /XObject << /ImA 5 0 R /ImC 7 0 R >> >>"),
        page("/Contents 9 0 R /Resources << /XObject << /ImB 6 0 R >> >>"), picture("AAAA"), picture("BBBB"),
        picture("CCCC"), stream("", "q 9 0 0 9 0 0 cm ] /Im#41 Do Q"),
        stream("/Filter /FlateDecode", "x\x9c not deflated at all")},
       {"AAAA", "BBBB"},
       {"CCCC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string qdf = kept_of(test::build_pdf(c.objects));
    ASSERT_NE(qdf.find("%% Page 1"), std::string::npos);
    for (const char* kept : c.kept) EXPECT_NE(qdf.find(kept), std::string::npos) << kept;
    for (const char* gone : c.gone) EXPECT_EQ(qdf.find(gone), std::string::npos) << gone;
  }
}

// Pages that each draw one picture of a list of all of them, shared or
// given by their node, come out listing one picture each: the file grows
// with the pages, not with their square.
TEST(UsedResources, PagesSharingAListOfEveryPictureListOneEach) {
  constexpr std::size_t kPages = 60;
  for (const bool inherited : {false, true}) {
    SCOPED_TRACE(inherited ? "given by the node" : "named by every page");
    std::vector<std::string> objects(3);
    std::string kids, pictures;
    for (std::size_t i = 0; i < kPages; ++i) {
      const std::size_t at = 4 + 3 * i;
      kids += std::to_string(at) + " 0 R ";
      pictures += "/Im" + std::to_string(i) + " " + std::to_string(at + 2) + " 0 R ";
      objects.push_back(
          page((inherited ? "" : "/Resources 3 0 R ") + std::string("/Contents ") + std::to_string(at + 1) + " 0 R"));
      objects.push_back(stream("", "/Im" + std::to_string(i) + " Do"));
      objects.push_back(picture("P" + std::to_string(i)));
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) +
                 (inherited ? " /Resources 3 0 R" : "") + " >>";
    objects[2] = "<< /XObject << " + pictures + ">> >>";
    const std::string qdf = kept_of(test::build_pdf(objects));
    // Listings, not the drawings in the content streams.
    static const std::regex listing(R"(\s*/Im\d+ \d+ 0 R)");
    std::istringstream lines(qdf);
    std::size_t listed = 0;
    for (std::string line; std::getline(lines, line);) listed += std::regex_match(line, listing) ? 1u : 0u;
    EXPECT_EQ(listed, kPages);
  }
}

}  // namespace
}  // namespace kavro::pdf
