// Imposition through the real engine: which page lands in which cell of which
// sheet (read back with pdftotext -bbox), the exact sheet drawing, the
// annotation appearances carried onto the sheets, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>

#include "engine_harness.h"
#include "pdf_builder.h"
#include "raster.h"
#include "tool_output.h"

namespace kavro::test {
namespace {

constexpr float kA4W = 595.28f, kA4H = 841.89f;
const std::vector<std::string> kNames = {"Alpha", "Bravo", "Charlie", "Delta", "Echo"};

std::string impose_request(const std::string& mode, bool big, const std::string& dest) {
  return "{\"Impose\":{\"mode\":" + json_quote(mode) + ",\"big\":" + (big ? "true" : "false") +
         ",\"dest\":" + json_quote(dest) + "}}";
}

// Five A4 pages, each showing its name; the second is turned a quarter.
std::string five_pages() {
  std::vector<PageSpec> pages;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    pages.push_back(PageSpec{kA4W, kA4H, i == 1 ? 90 : 0, text_at(150, 400, 40, kNames[i]), ""});
  }
  return simple_pdf(pages);
}

// Where a page is expected on its sheet: column and row (0 = top).
struct Cell {
  std::string name;
  int column, row;
};

TEST(EngineImpose, PagesLandInTheirCells) {
  const std::string source = make_temp_dir() + "/five.pdf";
  write_file(source, five_pages());
  // Whether each page's name reads across (not down) as the source shows it.
  std::map<std::string, bool> across;
  for (const PageWords& page : words_by_page(source)) {
    for (const Word& word : page.words) across[word.text] = word.x1 - word.x0 > word.y1 - word.y0;
  }
  ASSERT_EQ(across.size(), kNames.size());
  ASSERT_FALSE(across["Bravo"]);  // its page is turned
  struct Case {
    std::string mode;
    bool big;
    double sheet_w, sheet_h;
    std::vector<std::vector<Cell>> sheets;
  };
  const Case cases[] = {
      {"2up",
       false,
       841.89,
       595.28,
       {{{"Alpha", 0, 0}, {"Bravo", 1, 0}}, {{"Charlie", 0, 0}, {"Delta", 1, 0}}, {{"Echo", 0, 0}}}},
      {"4up",
       false,
       595.28,
       841.89,
       {{{"Alpha", 0, 0}, {"Bravo", 1, 0}, {"Charlie", 0, 1}, {"Delta", 1, 1}}, {{"Echo", 0, 0}}}},
      // Eight page sides: [7|0] [1|6] [5|2] [3|4], pages 5 to 7 blank.
      {"booklet",
       false,
       841.89,
       595.28,
       {{{"Alpha", 1, 0}}, {{"Bravo", 0, 0}}, {{"Charlie", 1, 0}}, {{"Delta", 0, 0}, {"Echo", 1, 0}}}},
      {"2up",
       true,
       1190.55,
       841.89,
       {{{"Alpha", 0, 0}, {"Bravo", 1, 0}}, {{"Charlie", 0, 0}, {"Delta", 1, 0}}, {{"Echo", 0, 0}}}},
  };
  EngineProcess engine;
  ASSERT_EQ(engine.request(open_request(source)).rfind("{\"Opened\":", 0), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + (c.big ? " A3" : " A4"));
    const std::string out = engine.private_dir() + "/" + c.mode + (c.big ? "-a3" : "") + ".pdf";
    ASSERT_EQ(engine.request(impose_request(c.mode, c.big, out)), "\"Done\"");
    EXPECT_TRUE(qpdf_check_clean(out));
    const auto pages = words_by_page(out);
    ASSERT_EQ(pages.size(), c.sheets.size());
    for (std::size_t s = 0; s < pages.size(); ++s) {
      const PageWords& sheet = pages[s];
      EXPECT_NEAR(sheet.width, c.sheet_w, 0.01);
      EXPECT_NEAR(sheet.height, c.sheet_h, 0.01);
      EXPECT_EQ(sheet.words.size(), c.sheets[s].size()) << "sheet " << s;
      for (const Cell& cell : c.sheets[s]) {
        const Word* word = sheet.find(cell.name);
        ASSERT_NE(word, nullptr) << cell.name << " on sheet " << s;
        EXPECT_EQ(word->cx() < sheet.width / 2 ? 0 : 1, cell.column) << cell.name;
        if (c.mode == "4up") {
          EXPECT_EQ(word->cy() < sheet.height / 2 ? 0 : 1, cell.row) << cell.name;
        }
        // Each page is shown as displayed, the turned one included.
        EXPECT_EQ(word->x1 - word->x0 > word->y1 - word->y0, across[cell.name]) << cell.name;
      }
    }
  }
  // The open document is untouched and still open.
  EXPECT_EQ(engine.request("{\"Text\":{\"index\":0}}").find("Alpha") != std::string::npos, true);
}

TEST(EngineImpose, OnePageBookletFillsTheRightHalfOfTheFirstSide) {
  const std::string source = make_temp_dir() + "/one.pdf";
  write_file(source, simple_pdf({PageSpec{kA4W, kA4H, 0, text_at(150, 400, 40, "Seule"), ""}}));
  EngineProcess engine;
  ASSERT_EQ(engine.request(open_request(source)).rfind("{\"Opened\":", 0), 0u);
  const std::string out = engine.private_dir() + "/booklet.pdf";
  ASSERT_EQ(engine.request(impose_request("booklet", false, out)), "\"Done\"");
  const auto pages = words_by_page(out);
  ASSERT_EQ(pages.size(), 2u);
  const Word* word = pages[0].find("Seule");
  ASSERT_NE(word, nullptr);
  EXPECT_GT(word->x0, pages[0].width / 2);
  EXPECT_TRUE(pages[1].words.empty());
}

// The content stream of the first page, as qpdf decodes it.
std::string first_sheet_content(const std::string& path) {
  const std::string pages = tool_output("qpdf --show-pages '" + path + "'");
  std::smatch m;
  static const std::regex content_re(R"(content:\s+(\d+) 0 R)");
  if (!std::regex_search(pages, m, content_re)) return "<no content in: " + pages + ">";
  return tool_output("qpdf --show-object=" + m[1].str() + " --filtered-stream-data '" + path + "'");
}

TEST(EngineImpose, TwoPortraitPagesOnALandscapeSheet) {
  const std::string source = make_temp_dir() + "/two.pdf";
  write_file(source, simple_pdf({PageSpec{kA4W, kA4H, 0, text_at(72, 700, 12, "Un"), ""},
                                 PageSpec{kA4W, kA4H, 0, text_at(72, 700, 12, "Deux"), ""}}));
  EngineProcess engine;
  ASSERT_EQ(engine.request(open_request(source)).rfind("{\"Opened\":", 0), 0u);
  const std::string out = engine.private_dir() + "/two-up.pdf";
  ASSERT_EQ(engine.request(impose_request("2up", false, out)), "\"Done\"");
  // The cells are 406.945 x 567.28; the height limits the scale.
  EXPECT_EQ(first_sheet_content(out),
            "q 0.67382 0 0 0.67382 16.92 14.00 cm /P0 Do Q\n"
            "q 0.67382 0 0 0.67382 423.86 14.00 cm /P1 Do Q\n");
  // Nothing of the old document's information or page tree survives.
  const std::string json = tool_output("qpdf --json '" + out + "'");
  EXPECT_EQ(json.find("/Info"), std::string::npos);
  EXPECT_EQ(json.find("/Annots"), std::string::npos);
}

// A stream object with the given dictionary entries and data.
std::string stream(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

TEST(EngineImpose, VisibleAppearancesAreCarriedOntoTheSheet) {
  const std::string res = "/Resources << /Font << /F1 3 0 R >> >>";
  const std::string source = make_temp_dir() + "/annotated.pdf";
  write_file(
      source,
      build_pdf({
          "<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Contents 5 0 R"
          " /Resources << /Font << /F1 3 0 R >> >> /Annots [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R] >>",
          stream("", "BT /F1 30 Tf 100 700 Td (Body) Tj ET"),
          // Shown; hidden; a popup; no appearance; a check box showing its on state.
          "<< /Type /Annot /Subtype /FreeText /Rect [100 500 300 540] /AP << /N 11 0 R >> >>",
          "<< /Type /Annot /Subtype /FreeText /F 2 /Rect [100 400 300 440] /AP << /N 12 0 R >> >>",
          "<< /Type /Annot /Subtype /Popup /Rect [100 300 300 340] /AP << /N 13 0 R >> >>",
          "<< /Type /Annot /Subtype /Square /Rect [100 200 300 240] >>",
          "<< /Type /Annot /Subtype /Widget /FT /Btn /Rect [100 100 300 140] /AS /Yes"
          " /AP << /N << /Yes 14 0 R /Off 15 0 R >> >> >>",
          stream("/Type /XObject /Subtype /Form /BBox [0 0 200 40] " + res, "BT /F1 20 Tf 5 10 Td (Shown) Tj ET"),
          stream("/Type /XObject /Subtype /Form /BBox [0 0 200 40] " + res, "BT /F1 20 Tf 5 10 Td (Hidden) Tj ET"),
          stream("/Type /XObject /Subtype /Form /BBox [0 0 200 40] " + res, "BT /F1 20 Tf 5 10 Td (Popup) Tj ET"),
          stream("/Type /XObject /Subtype /Form /BBox [0 0 200 40] " + res, "BT /F1 20 Tf 5 10 Td (Chosen) Tj ET"),
          stream("/Type /XObject /Subtype /Form /BBox [0 0 200 40] " + res, "BT /F1 20 Tf 5 10 Td (Unset) Tj ET"),
      }));
  EngineProcess engine;
  ASSERT_EQ(engine.request(open_request(source)).rfind("{\"Opened\":", 0), 0u);
  const std::string out = engine.private_dir() + "/sheet.pdf";
  ASSERT_EQ(engine.request(impose_request("4up", false, out)), "\"Done\"");
  EXPECT_TRUE(qpdf_check_clean(out));
  const auto pages = words_by_page(out);
  ASSERT_EQ(pages.size(), 1u);
  for (const char* shown : {"Body", "Shown", "Chosen"}) EXPECT_NE(pages[0].find(shown), nullptr) << shown;
  for (const char* gone : {"Hidden", "Popup", "Unset"}) EXPECT_EQ(pages[0].find(gone), nullptr) << gone;
  // Each appearance keeps its place on the page, top to bottom.
  const Word* body = pages[0].find("Body");
  const Word* shown = pages[0].find("Shown");
  const Word* chosen = pages[0].find("Chosen");
  ASSERT_TRUE(body && shown && chosen);
  EXPECT_LT(body->cy(), shown->cy());
  EXPECT_LT(shown->cy(), chosen->cy());
  EXPECT_EQ(tool_output("qpdf --json '" + out + "'").find("/Annots"), std::string::npos);
}

// The words of each sheet of the form imposed two to a sheet.
std::vector<std::string> imposed_words(const std::string& source) {
  EngineProcess engine;
  EXPECT_EQ(engine.request(open_request(source)).rfind("{\"Opened\":", 0), 0u);
  const std::string out = engine.private_dir() + "/sheet.pdf";
  EXPECT_EQ(engine.request(impose_request("2up", false, out)), "\"Done\"");
  EXPECT_TRUE(qpdf_check_clean(out));
  std::vector<std::string> words;
  for (const PageWords& page : words_by_page(out)) {
    for (const Word& word : page.words) words.push_back(word.text);
  }
  return words;
}

// A page drawing in a layer hidden when the file opens ("answerkey" on a
// black band, and a black square annotation in the same layer) and in one
// shown ("notes"): the sheets keep both layers in their states, so the
// hidden one is not drawn.
TEST(EngineImpose, HiddenLayersStayHiddenOnTheSheets) {
  const std::string source = make_temp_dir() + "/layers.pdf";
  write_file(source,
             build_pdf({
                 "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [6 0 R 7 0 R] /D << /OFF [6 0 R] >> >> >>",
                 "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 5 0 R /Annots [8 0 R]"
                 " /Resources << /Font << /F1 3 0 R >> /Properties << /Key 6 0 R /Notes 7 0 R >> >> >>",
                 stream("", "/OC /Key BDC 0 g 0 150 300 150 re f " + text_at(50, 200, 20, "answerkey") +
                                "EMC /OC /Notes BDC " + text_at(50, 120, 20, "notes") + "EMC " +
                                text_at(50, 50, 20, "question")),
                 "<< /Type /OCG /Name (Key) >>",
                 "<< /Type /OCG /Name (Notes) >>",
                 "<< /Type /Annot /Subtype /Square /Rect [160 0 260 100] /OC 6 0 R /AP << /N 9 0 R >> >>",
                 stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 g 0 0 100 100 re f"),
             }));
  EngineProcess engine;
  ASSERT_EQ(engine.request(open_request(source)).rfind("{\"Opened\":", 0), 0u);
  for (const char* mode : {"2up", "booklet"}) {
    SCOPED_TRACE(mode);
    const std::string out = engine.private_dir() + "/" + mode + ".pdf";
    ASSERT_EQ(engine.request(impose_request(mode, false, out)), "\"Done\"");
    EXPECT_TRUE(qpdf_check_clean(out));
    const std::string text = tool_output("pdftotext '" + out + "' -");
    EXPECT_NE(text.find("question"), std::string::npos);
    EXPECT_NE(text.find("notes"), std::string::npos);
    EXPECT_EQ(text.find("answerkey"), std::string::npos);
    EXPECT_EQ(tool_output("mutool draw -F txt -o - '" + out + "' 2>/dev/null").find("answerkey"), std::string::npos);
    // Drawn, the band and the square would blacken a fifth of the sheet.
    const Raster sheet = render_page(out, 1);
    ASSERT_GT(sheet.width, 0);
    const int ink = sheet.count(0, 0, sheet.width, sheet.height, &Raster::is_ink);
    EXPECT_LT(ink, sheet.width * sheet.height / 100);
    static const std::regex hidden(R"re("/OFF": \[\s*"\d+ \d+ R"\s*\])re");
    EXPECT_TRUE(std::regex_search(tool_output("qpdf --json --json-key=qpdf '" + out + "'"), hidden));
  }
}

TEST(EngineImpose, FieldValuesThatViewersDrawShowOnTheSheet) {
  // As some producers write a filled form: every appearance empty, viewers
  // asked to draw the values. Without that request only the widgets that
  // have no appearance get one; a stored one stays as it is drawn.
  const std::string empty = stream("/Type /XObject /Subtype /Form /BBox [0 0 200 20]", "/Tx BMC\nEMC");
  const std::string stored =
      stream("/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /F1 3 0 R >> >>",
             "/Tx BMC BT /F1 12 Tf 2 5 Td (Stored) Tj ET EMC");
  const auto form = [&](bool need_appearances) {
    return build_pdf({
        std::string("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R] ") +
            (need_appearances ? "/NeedAppearances true " : "") + ">> >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Contents 5 0 R"
        " /Resources << /Font << /F1 3 0 R >> >> /Annots [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R] >>",
        stream("", "BT /F1 30 Tf 100 750 Td (Body) Tj ET"),
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V <FEFF0041006400610020004C006F00760065006C006100630065>"
        " /Rect [100 600 300 620] /AP << /N 11 0 R >> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 4096 /T (notes) /V (First line\r\nSecond line)"
        " /Rect [100 500 300 560] /AP << /N 12 0 R >> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (country) /Opt [[(fr) (France)]] /V (fr)"
        " /Rect [100 400 300 420] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 8192 /T (secret) /V (hunter2) /Rect [100 300 300 320] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (kept) /V (Replaced) /Rect [100 200 300 220]"
        " /AP << /N 13 0 R >> >>",
        empty,
        empty,
        stored,
    });
  };
  struct Case {
    bool need_appearances;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {true, {"Body", "Ada", "Lovelace", "First", "line", "Second", "line", "France", "Replaced"}},
      {false, {"Body", "France", "Stored"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.need_appearances);
    const std::string source = make_temp_dir() + "/form.pdf";
    write_file(source, form(c.need_appearances));
    EXPECT_EQ(imposed_words(source), c.words);
  }
}

TEST(EngineImpose, AFormExportedByAnOfficeSuiteShowsItsValues) {
  // tests/fixtures/office_form.pdf: tests/fixtures/office_form.html
  // converted by LibreOffice 7.4 (soffice --headless --convert-to pdf): three
  // filled text fields, one of several lines, each with an empty appearance
  // and NeedAppearances true, on two pages.
  const std::vector<std::string> words =
      imposed_words(std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/office_form.pdf");
  for (const char* value : {"Ada", "Lovelace", "K7Q2", "First", "Second"}) {
    EXPECT_NE(std::find(words.begin(), words.end(), value), words.end()) << value;
  }
}

TEST(EngineImpose, RefusalsWriteNothing) {
  const std::string dir = make_temp_dir();
  const std::string plain = dir + "/plain.pdf";
  write_file(plain, five_pages());
  ASSERT_EQ(std::system(("qpdf --encrypt '' owner 256 -- " + plain + " " + dir + "/locked.pdf").c_str()), 0);
  struct Case {
    std::string source, mode, reply;
  };
  const Case cases[] = {
      {plain, "3up", "{\"Err\":\"unsupported\"}"},
      {plain, "2UP", "{\"Err\":\"unsupported\"}"},
      {dir + "/locked.pdf", "2up", "{\"Err\":\"unsupported:protected\"}"},
  };
  for (const Case& c : cases) {
    EngineProcess engine;
    ASSERT_EQ(engine.request(open_request(c.source)).rfind("{\"Opened\":", 0), 0u) << c.source;
    const std::string out = engine.private_dir() + "/out.pdf";
    const std::string listing = "ls -A '" + engine.private_dir() + "'";
    const std::string before = tool_output(listing);
    EXPECT_EQ(engine.request(impose_request(c.mode, false, out)), c.reply) << c.mode;
    EXPECT_EQ(tool_output(listing), before) << c.mode;
  }
}

}  // namespace
}  // namespace kavro::test
