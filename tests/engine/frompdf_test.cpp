// FromPdf against the real engine: fixtures with two columns, a typed table,
// a picture and a running header and footer, and corpus documents, converted
// to Word, Excel and PowerPoint and read back by independent readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <tuple>

#include "base/unicode.h"
#include "base/utf8.h"
#include "corpus.h"
#include "engine_harness.h"
#include "pdf_builder.h"

namespace kavro::test {
namespace {

const std::string kSummary = std::string(KAVRO_SOURCE_DIR) + "/tests/frompdf/office_summary.py";
std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string text(float x, float y, float size, const std::string& s) {
  std::ostringstream out;
  out << "BT /F1 " << size << " Tf " << x << ' ' << y << " Td (" << s << ") Tj ET\n";
  return out.str();
}

// Three A4 pages, each with the same header line and a "Page n / 3" footer:
// two columns under a title, a table on a grey band, a picture.
std::string report_pdf() {
  std::vector<std::string> contents(3);
  for (int p = 0; p < 3; ++p) {
    contents[static_cast<std::size_t>(p)] =
        text(72, 800, 9, "Rapport annuel") + text(500, 30, 9, "Page " + std::to_string(p + 1) + " / 3");
  }
  contents[0] += text(72, 740, 18, "Deux colonnes de texte sur toute la largeur");
  for (int i = 0; i < 8; ++i) {
    const float y = 700 - static_cast<float>(i) * 14;
    contents[0] += text(72, y, 10, "gauche ligne " + std::to_string(i) + " du texte de la colonne");
    contents[0] += text(320, y, 10, "droite ligne " + std::to_string(i) + " du texte de la colonne");
  }
  contents[1] += "0.85 g 60 560 460 60 re f 0 g\n";
  const std::vector<std::array<std::string, 4>> table{{"Produit", "Date", "Montant", "Taux"},
                                                      {"Pommes", "12.03.2024", "1 234,50", "15 %"},
                                                      {"Poires", "13.03.2024", "98,25", "7,5 %"},
                                                      {"Prunes", "14.03.2024", "12 000", "100 %"}};
  for (std::size_t r = 0; r < table.size(); ++r) {
    const float y = 700 - static_cast<float>(r) * 16;
    const float xs[] = {72, 200, 320, 440};
    for (std::size_t c = 0; c < 4; ++c) contents[1] += text(xs[c], y, 10, table[r][c]);
  }
  contents[1] += text(72, 600, 10, "Ligne sur fond gris");
  contents[2] += text(72, 740, 12, "Une image ci-dessous") + "q 200 0 0 100 72 600 cm /Im1 Do Q\n";
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"};
  for (int p = 0; p < 3; ++p) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + std::to_string(6 + p) +
                      " 0 R /Resources << /Font << /F1 9 0 R >> /XObject << /Im1 10 0 R >> >> >>");
  }
  for (const auto& c : contents) objects.push_back(stream("", c));
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  std::string pixels;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) pixels += {static_cast<char>(x * 6), static_cast<char>(y * 12), '\x80'};
  }
  objects.push_back(
      stream("/Type /XObject /Subtype /Image /Width 40 /Height 20 /ColorSpace /DeviceRGB /BitsPerComponent 8", pixels));
  return build_pdf(objects);
}

std::string from_pdf(const std::string& kind, const std::string& dest) {
  return "{\"FromPdf\":{\"kind\":" + json_quote(kind) + ",\"dest\":" + json_quote(dest) + "}}";
}

std::vector<std::string> summary(const std::string& kind, const std::string& path) {
  std::istringstream in(command_output(kSummary + " " + kind + " '" + path + "' 2>&1"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t position(const std::vector<std::string>& lines, const std::string& prefix) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(prefix, 0) == 0) return i;
  }
  return lines.size();
}

bool has(const std::vector<std::string>& lines, const std::string& prefix) {
  return position(lines, prefix) < lines.size();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// `pdf` opened by a real engine and converted to `kind`; the file written is
// kept in a folder of the test's own.
std::string converted(const std::string& pdf, const std::string& kind) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/source.pdf", pdf);
  EngineProcess engine;
  EXPECT_NE(engine.request(open_request(dir + "/source.pdf")).find("Opened"), std::string::npos);
  const std::string dest = engine.private_dir() + "/out." + kind;
  EXPECT_EQ(engine.request(from_pdf(kind, dest)), "\"Done\"");
  std::error_code error;
  std::filesystem::copy_file(dest, dir + "/out." + kind, error);
  EXPECT_FALSE(error) << error.message();
  return dir + "/out." + kind;
}

// A file of another producer kept in tests/fixtures.
std::string fixture(const std::string& name) {
  return read_file(std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/" + name);
}

class FromPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    source_ = dir_ + "/rapport.pdf";
    write_file(source_, report_pdf());
    ASSERT_NE(engine_.request(open_request(source_)).find("Opened"), std::string::npos);
  }
  std::string convert(const std::string& kind) {
    const std::string dest = engine_.private_dir() + "/out." + kind;
    EXPECT_EQ(engine_.request(from_pdf(kind, dest)), "\"Done\"") << kind;
    return dest;
  }
  std::string dir_, source_;
  EngineProcess engine_;
};

TEST_F(FromPdf, WordKeepsOrderTablePictureAndRunningLines) {
  const auto lines = summary("docx", convert("docx"));
  const std::string all = joined(lines);
  ASSERT_TRUE(has(lines, "OK")) << all;
  EXPECT_TRUE(has(lines, "H:Rapport annuel")) << all;
  EXPECT_TRUE(has(lines, "FIELDS:PAGE,NUMPAGES")) << all;
  // The running lines left the body.
  EXPECT_FALSE(has(lines, "P:Rapport annuel")) << all;
  EXPECT_EQ(all.find("P:Page "), std::string::npos) << all;
  // Title, then the whole left column, then the right one (the left one's
  // text, its last line as wide as the column, runs on into it).
  const std::size_t title = position(lines, "P:Deux colonnes");
  const std::size_t left = position(lines, "P:gauche ligne 0");
  ASSERT_LT(left, lines.size()) << all;
  EXPECT_LT(title, left);
  EXPECT_NE(lines[left].find("gauche ligne 7"), std::string::npos) << all;
  EXPECT_LT(all.find("gauche ligne 7"), all.find("droite ligne 0")) << all;
  EXPECT_NE(all.find("droite ligne 7"), std::string::npos) << all;
  EXPECT_TRUE(has(lines, "T:4x4")) << all;
  EXPECT_TRUE(has(lines, "R:Pommes|12.03.2024|1 234,50|15 %")) << all;
  EXPECT_TRUE(has(lines, "I:1")) << all;
  EXPECT_EQ(dir_entries(engine_.private_dir()), (std::set<std::string>{"out.docx"}));
}

TEST_F(FromPdf, ExcelTypesNumbersPercentagesAndKeepsDatesAsText) {
  const auto lines = summary("xlsx", convert("xlsx"));
  const std::string all = joined(lines);
  ASSERT_TRUE(has(lines, "OK")) << all;
  EXPECT_TRUE(has(lines, "S:Page 3")) << all;
  for (const char* cell : {"=float:1234.5|#,##0.00", "=float:0.15|0%", "=float:98.25|0.00", "=float:0.075|0.0%",
                           "=int:12000|#,##0", "=str:12.03.2024|General", "=str:Produit|General"}) {
    EXPECT_NE(all.find(cell), std::string::npos) << cell << "\n" << all;
  }
}

TEST_F(FromPdf, PowerPointHasOneSlidePerPageWithTextOverAPicture) {
  const auto lines = summary("pptx", convert("pptx"));
  const std::string all = joined(lines);
  ASSERT_TRUE(has(lines, "OK")) << all;
  EXPECT_TRUE(has(lines, "SLIDES:3")) << all;
  EXPECT_TRUE(has(lines, "SHAPE:2:Fond 2")) << all;
  EXPECT_TRUE(has(lines, "SHAPE:1:Texte 3")) << all;
  EXPECT_TRUE(has(lines, "TXT:2:1 234,50")) << all;
  EXPECT_TRUE(has(lines, "MEDIA:1:1600x2264")) << all;
}

TEST_F(FromPdf, RefusalsLeaveNothingBehind) {
  const std::string out = engine_.private_dir();
  EXPECT_EQ(engine_.request(from_pdf("odt", out + "/out.odt")), "{\"Err\":\"unsupported\"}");
  EXPECT_EQ(engine_.request(from_pdf("docx", source_)), "{\"Err\":\"same_file\"}");
  EXPECT_EQ(engine_.request(from_pdf("docx", out + "/missing/out.docx")), "{\"Err\":\"io\"}");
  EXPECT_TRUE(dir_entries(out).empty());
  EXPECT_EQ(dir_entries(dir_), (std::set<std::string>{"rapport.pdf"}));
  // The document stays open and readable after the conversions.
  EXPECT_NE(engine_.request("{\"Text\":{\"index\":1}}").find("Pommes"), std::string::npos);
}

// Three pages of a report printed as pages 40 to 42: an amount carried
// forward heads every page, the page number ends it.
TEST(FromPdfRunningLines, CarriedAmountsStayInTheBodyAndNumberingStartsAtThePrintedPage) {
  const std::vector<std::string> amounts{"1 234,50", "5 678,00", "9 012,75"};
  std::vector<PageSpec> pages;
  for (std::size_t p = 0; p < amounts.size(); ++p) {
    pages.push_back({595, 842, 0,
                     text(72, 800, 10, "Report carried forward " + amounts[p]) +
                         text(72, 700, 10, "Body of the page, in words only.") +
                         text(72, 30, 9, "Annual report, page " + std::to_string(40 + p)),
                     ""});
  }
  const auto lines = summary("docx", converted(simple_pdf(pages), "docx"));
  const std::string all = joined(lines);
  ASSERT_TRUE(has(lines, "OK")) << all;
  std::size_t previous = 0;
  for (const auto& amount : amounts) {
    const std::size_t at = position(lines, "P:Report carried forward " + amount);
    ASSERT_LT(at, lines.size()) << amount << "\n" << all;
    EXPECT_LE(previous, at) << all;
    previous = at;
  }
  EXPECT_FALSE(has(lines, "H:Report")) << all;
  EXPECT_TRUE(has(lines, "F:Annual report, page")) << all;
  EXPECT_TRUE(has(lines, "FIELDS:PAGE")) << all;
  EXPECT_TRUE(has(lines, "START:40")) << all;
}

// Made by LibreOffice 7.4 from libreoffice-quarterly.fodt beside it: three
// pages printed as pages 7 to 9, each footer "Quarterly statement – page
// n", each page headed by a section numbered 2 to 4. The footer's page
// field counts from 7, as printed; the sections stay in the body.
TEST(FromPdfRunningLines, AFootersPageWordOutweighsANumberInAHeading) {
  const auto lines = summary("docx", converted(fixture("libreoffice-quarterly.pdf"), "docx"));
  const std::string all = joined(lines);
  EXPECT_TRUE(has(lines, "START:7")) << all;
  EXPECT_TRUE(has(lines, "FIELDS:PAGE")) << all;
  EXPECT_TRUE(has(lines, "F:Quarterly statement \u2013 page")) << all;
  EXPECT_FALSE(has(lines, "H:Section")) << all;
  for (const char* section : {"P:Section 2", "P:Section 3", "P:Section 4"}) EXPECT_TRUE(has(lines, section)) << all;
  EXPECT_EQ(all.find("P:Quarterly"), std::string::npos) << all;
}

// A table of labels and amounts under a wide title with a smaller aside of
// its own: the title's two pieces do not lay its width over the table.
TEST(FromPdfExcel, ATitleWithAnAsideLeavesTheTableItsColumns) {
  std::string content =
      text(72, 760, 12, "Bilan consolide au 31 decembre, en milliers") + "BT /F1 7 Tf 400 760 Td ((audited)) Tj ET\n";
  const std::vector<std::pair<std::string, std::string>> rows{
      {"Lab1", "1 234,50"}, {"Lab2", "5 678,00"}, {"Lab3", "12,25"}, {"Lab4", "90 000,00"}};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const float y = 730 - static_cast<float>(r) * 16;
    content += text(72, y, 10, rows[r].first) + text(300, y, 10, rows[r].second);
  }
  const auto lines = summary("xlsx", converted(simple_pdf({{595, 842, 0, content, ""}}), "xlsx"));
  const std::string all = joined(lines);
  for (const char* cell : {"=str:Lab1|", "=float:1234.5|", "=int:5678|", "=float:12.25|", "=str:Lab4|"}) {
    EXPECT_NE(all.find(cell), std::string::npos) << cell << "\n" << all;
  }
}

// Widths in Helvetica at 10 points of the characters these tables use.
float helvetica_width(const std::string& s) {
  float units = 0;
  for (const char c : s) {
    switch (c) {
      case ',':
      case '.':
      case ' ':
        units += 278;
        break;
      default:
        units += 556;  // digits, and the letters of the narrow words used below
    }
  }
  return units / 100;
}

// One page whose content uses /F1 Helvetica and /F3 Courier.
std::string page_with_courier(const std::string& content) {
  return build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << "
                    "/F1 5 0 R /F3 6 0 R >> >> >>",
                    stream("", content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                    "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"});
}

// Tables as HTML-to-PDF tools and typesetters set them, cells a few points
// apart: a number is never made of two cells, whether a drawn rule parts
// them (bordered cells padded by 1.5 points) or only a gap does (no vertical
// rules, columns 12 points apart); each heading stays over its own column.
TEST(FromPdfTables, EveryNumberLandsAloneInItsCell) {
  // Bordered: columns [70,150] [150,197] [197,230] [230,300], text left in
  // each cell after 1.5 points, every cell's sides drawn.
  const std::vector<std::array<std::string, 4>> bordered{{"Item", "Price", "Qty", "Total"},
                                                         {"Widget", "1,234.50", "77", "95,056.50"},
                                                         {"Total", "59,666.55", "105", "6,264,987.75"}};
  const float edges[] = {70, 150, 197, 230, 300};
  std::string content = "0.5 w\n";
  for (std::size_t r = 0; r < bordered.size(); ++r) {
    const float top = 760 - static_cast<float>(r) * 16, bottom = top - 16;
    for (const float x : edges)
      content += std::to_string(x) + " " + std::to_string(bottom) + " m " + std::to_string(x) + " " +
                 std::to_string(top) + " l S\n";
    content += "70 " + std::to_string(top) + " m 300 " + std::to_string(top) + " l S\n";
    for (std::size_t c = 0; c < 4; ++c) content += text(edges[c] + 1.5f, bottom + 4, 10, bordered[r][c]);
  }
  // Unruled, below: a name column, then columns 12 points after the widest
  // text of the one before.
  const std::vector<std::array<std::string, 3>> unruled{
      {"Name", "Age", "Score"}, {"Anna", "34", "91.5"}, {"Noah", "27", "78.25"}, {"Emma", "41", "88.0"}};
  float x = 72;
  std::array<float, 3> lefts{};
  for (std::size_t c = 0; c < 3; ++c) {
    lefts[c] = x;
    float widest = 0;
    for (const auto& row : unruled) widest = std::max(widest, helvetica_width(row[c]));
    x += widest + 12;
  }
  content += "0.5 w 70 600 m 200 600 l S\n";
  for (std::size_t r = 0; r < unruled.size(); ++r) {
    for (std::size_t c = 0; c < 3; ++c) {
      content += text(lefts[c], 580 - static_cast<float>(r) * 14, 10, unruled[r][c]);
    }
  }
  const std::string pdf = simple_pdf({{595, 842, 0, content, ""}});
  const std::string all = joined(summary("xlsx", converted(pdf, "xlsx")));
  for (const char* cell : {"=float:1234.5|", "=int:77|", "=float:95056.5|", "=float:59666.55|", "=int:105|",
                           "=float:6264987.75|", "=str:Qty|", "=str:Total|", "=str:Name|", "=str:Age|", "=str:Score|",
                           "=int:34|", "=float:91.5|", "=float:78.25|", "=str:Emma|"}) {
    EXPECT_NE(all.find(cell), std::string::npos) << cell << "\n" << all;
  }
  for (const char* fused : {"1234.5077", "59666.55105", "Item Price", "Name Age", "Anna 34"}) {
    EXPECT_EQ(all.find(fused), std::string::npos) << fused << "\n" << all;
  }
  const std::string word = joined(summary("docx", converted(pdf, "docx")));
  for (const char* row :
       {"R:Item|Price|Qty|Total", "R:Widget|1,234.50|77|95,056.50", "R:Name|Age|Score", "R:Anna|34|91.5"}) {
    EXPECT_NE(word.find(row), std::string::npos) << row << "\n" << word;
  }

  // Made by groff 1.22 from groff-tables-columns.ms beside it (groff -ms -t
  // -Tpdf): a tbl table without vertical rules and a boxed one, each row
  // set as one string whose cells lie apart.
  const std::string groff = read_file(std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/groff-tables-columns.pdf");
  const std::string typeset = joined(summary("docx", converted(groff, "docx")));
  EXPECT_NE(typeset.find("T:5x4\nR:Region|Revenue|Costs|Units\nR:North|1,234.50|877.25|77\n"), std::string::npos)
      << typeset;
  EXPECT_NE(typeset.find("T:3x4\nR:Region|Revenue|Costs|Units\nR:North|1,234.50|877.25|77\n"
                         "R:South|59,666.55|41,002.10|105\n"),
            std::string::npos)
      << typeset;
  const std::string sheet = joined(summary("xlsx", converted(groff, "xlsx")));
  std::size_t numbers = 0;
  for (std::size_t at = sheet.find("=float:"); at != std::string::npos; at = sheet.find("=float:", at + 1)) ++numbers;
  for (std::size_t at = sheet.find("=int:"); at != std::string::npos; at = sheet.find("=int:", at + 1)) ++numbers;
  EXPECT_EQ(numbers, 18U) << sheet;

  // Made by WeasyPrint 57 from weasyprint-table-columns.html beside it: a
  // bordered table, its cells padded by a point.
  const std::string html = read_file(std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/weasyprint-table-columns.pdf");
  const std::string rendered = joined(summary("docx", converted(html, "docx")));
  EXPECT_NE(rendered.find("R:Widget A|1,234.50|77|95,056.50\nR:Gadget B|12.00|5|60.00\n"
                          "R:Total|59,666.55|105|6,264,987.75\n"),
            std::string::npos)
      << rendered;
  const std::string cells = joined(summary("xlsx", converted(html, "xlsx")));
  for (const char* cell : {"=float:1234.5|", "=int:77|", "=float:59666.55|", "=int:105|", "=float:6264987.75|"}) {
    EXPECT_NE(cells.find(cell), std::string::npos) << cell << "\n" << cells;
  }
}

// Two columns of justified lines a gutter of one em apart, as typesetters
// set them: read as paragraphs, the left column then the right, no table.
TEST(FromPdfColumns, ANarrowGutterStillPartsTheColumns) {
  std::string content;
  for (int i = 1; i <= 24; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    const float y = 760 - static_cast<float>(i) * 12;
    // 36 characters of 6 points: [72, 288] and [298, 514].
    content += "BT /F3 10 Tf 72 " + std::to_string(y) + " Td (Left column line " + n + " reads on here ok) Tj ET\n";
    content += "BT /F3 10 Tf 298 " + std::to_string(y) + " Td (Right column line " + n + " reads on here) Tj ET\n";
  }
  const auto lines = summary("docx", converted(page_with_courier(content), "docx"));
  const std::string all = joined(lines);
  EXPECT_FALSE(has(lines, "T:")) << all;
  const std::size_t last_left = all.find("Left column line 24");
  const std::size_t first_right = all.find("Right column line 01");
  ASSERT_NE(last_left, std::string::npos) << all;
  ASSERT_NE(first_right, std::string::npos) << all;
  EXPECT_LT(last_left, first_right) << all;
  EXPECT_LT(all.find("Right column line 01"), all.find("Right column line 02")) << all;

  // Producers' columns under a title and tables set across the page: the
  // tables stay whole, then the left column reads before the right one.
  struct Made {
    const char* file;
    const char* first;   // a paragraph of the left column
    const char* second;  // one that starts in the right column
    long tables;
  };
  const Made made[] = {
      // groff's .2C (groff-tables-columns.pdf).
      {"groff-tables-columns.pdf", "P:This paragraph is set in two columns", "P:A last paragraph closes the page", 2},
      // CSS columns one em apart, justified (weasyprint-table-columns.pdf).
      {"weasyprint-table-columns.pdf", "P:This text runs in two columns", "P:A second paragraph carries on", 1},
  };
  for (const Made& m : made) {
    SCOPED_TRACE(m.file);
    const auto typeset =
        summary("docx", converted(read_file(std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/" + m.file), "docx"));
    const long tables =
        std::count_if(typeset.begin(), typeset.end(), [](const std::string& l) { return l.starts_with("T:"); });
    EXPECT_EQ(tables, m.tables) << joined(typeset);
    EXPECT_LT(position(typeset, "R:"), position(typeset, m.first)) << joined(typeset);
    EXPECT_LT(position(typeset, m.first), position(typeset, m.second)) << joined(typeset);
    EXPECT_LT(position(typeset, m.second), typeset.size()) << joined(typeset);
  }
}

// A two-column page whose left column ends with a footnote in smaller type,
// below the end of both columns.
TEST(FromPdfColumns, AFootnoteUnderTheColumnsComesAfterTheRightOne) {
  std::string content;
  for (int i = 0; i < 8; ++i) {
    const float y = 760 - static_cast<float>(i) * 14;
    content += text(72, y, 10, "gauche ligne " + std::to_string(i) + " du texte de la colonne");
    content += text(320, y, 10, "droite ligne " + std::to_string(i) + " du texte de la colonne");
  }
  content += text(72, 640, 8, "1. Une note de bas de page.");
  const auto lines = summary("docx", converted(simple_pdf({{595, 842, 0, content, ""}}), "docx"));
  const std::string all = joined(lines);
  const std::size_t note = position(lines, "P:1.");
  ASSERT_LT(note, lines.size()) << all;
  EXPECT_LT(all.find("gauche ligne 0"), all.find("droite ligne 0")) << all;
  EXPECT_LT(all.find("droite ligne 7"), all.find("P:1.")) << all;
}

// A line set as older typesetters set accents: each acute (\264 in WinAnsi,
// 333 units wide) moved back over its "e" (556 units).
TEST(FromPdfAccents, AccentsDrawnApartReadAsTheirLettersInWordTextAndSearch) {
  const std::string over_e = ") -111.5 (\\264) 444.5 (e";
  const std::string line =
      "BT /F1 12 Tf 72 700 Td [(La port" + over_e + "e d" + over_e + "plac" + over_e + ")] TJ ET\n";
  const std::string dir = make_temp_dir();
  write_file(dir + "/accents.pdf", simple_pdf({{595, 842, 0, line, ""}}));
  EngineProcess engine;
  ASSERT_NE(engine.request(open_request(dir + "/accents.pdf")).find("Opened"), std::string::npos);
  const std::string dest = engine.private_dir() + "/out.docx";
  ASSERT_EQ(engine.request(from_pdf("docx", dest)), "\"Done\"");
  const auto lines = summary("docx", dest);
  EXPECT_TRUE(has(lines,
                  "P:La port\xC3\xA9"
                  "e d\xC3\xA9plac\xC3\xA9"))
      << joined(lines);
  const std::string page_text = engine.request("{\"Text\":{\"index\":0}}");
  EXPECT_NE(page_text.find("La port\xC3\xA9"
                           "e d\xC3\xA9plac\xC3\xA9"),
            std::string::npos)
      << page_text;
  EXPECT_EQ(engine.request("{\"FindAll\":{\"query\":\"port\xC3\xA9"
                           "e\"}}"),
            "{\"Hits\":[[0,1]]}");
}

// A page of two paragraphs around a music example: a five-line staff with
// note glyphs of a music engraving face scattered over it, an instrument
// name beside it, a line set in the Symbol face under it, and further down
// a line of text with one note sign in it.
std::string music_pdf() {
  std::string content = text(72, 760, 11, "Le paragraphe avant l'exemple de musique.");
  for (int i = 0; i < 5; ++i) {
    const int y = 640 + 6 * i;
    content += "0.6 w 130 " + std::to_string(y) + " m 520 " + std::to_string(y) + " l S\n";
  }
  const std::vector<std::tuple<int, int, std::string>> glyphs{
      {140, 640, "&"}, {180, 649, "q"}, {220, 655, "h"}, {260, 643, "N"}, {300, 664, "q"},
      {340, 637, "w"}, {380, 652, "h"}, {420, 646, "Y"}, {460, 658, "q"}, {500, 640, "T"}};
  for (const auto& [x, y, glyph] : glyphs) {
    content += "BT /F2 20 Tf " + std::to_string(x) + ' ' + std::to_string(y) + " Td (" + glyph + ") Tj ET\n";
  }
  content += text(80, 649, 9, "Violon") + text(232, 646, 8, "dolce");
  content += "BT /F3 11 Tf 72 600 Td (abg) Tj ET\n";
  content += text(72, 570, 11, "Le paragraphe apres l'exemple.");
  content +=
      text(72, 520, 11, "Un signe") + "BT /F2 11 Tf 120 520 Td (b) Tj ET\n" + text(130, 520, 11, "dans le texte.");
  return build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << "
                    "/F1 5 0 R /F2 6 0 R /F3 7 0 R >> >> >>",
                    stream("", content),
                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                    "<< /Type /Font /Subtype /Type1 /BaseFont /Emmentaler-20 >>",
                    "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"});
}

// An instrument's name set just before its staff, as close as a line's
// words, goes with the example: its picture takes it in, and the name reads
// on the line under it, not as a paragraph of its own beside the staff.
TEST(FromPdfMusic, ANameBesideTheStaffGoesWithItsPicture) {
  std::string content = text(72, 760, 11, "Avant.");
  for (int i = 0; i < 5; ++i)
    content += "0.6 w 130 " + std::to_string(640 + 6 * i) + " m 520 " + std::to_string(640 + 6 * i) + " l S\n";
  for (const int x : {140, 200, 260, 320, 380}) content += "BT /F2 20 Tf " + std::to_string(x) + " 649 Td (q) Tj ET\n";
  content += text(112, 649, 9, "Fl.") + text(72, 570, 11, "Apres.");
  const std::string pdf = build_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources "
       "<< /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
       stream("", content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Emmentaler-20 >>"});
  std::vector<std::string> body;
  for (const auto& line : summary("docx", converted(pdf, "docx"))) {
    if (line.starts_with("P:") || line.starts_with("G:")) body.push_back(line.starts_with("G:") ? "G" : line);
  }
  EXPECT_EQ(body, (std::vector<std::string>{"P:Avant.", "G", "P:Fl.", "P:Apres."}));

  // The corpus manual's page 43 (pages 40 to 47 laid out in 8 pages again,
  // not 9, once its instrument names went with their example).
  const std::string manual = corpus_pdfs() + "/notation.fr.pdf";
  if (!std::filesystem::exists(manual)) GTEST_SKIP() << "corpus not installed";
  const std::string dir = make_temp_dir();
  ASSERT_EQ(std::system(("qpdf '" + manual + "' --pages . 43 -- '" + dir + "/p.pdf'").c_str()), 0);
  const auto page = summary("docx", converted(read_file(dir + "/p.pdf"), "docx"));
  const std::size_t picture = position(page, "G:");
  ASSERT_LT(picture + 1, page.size()) << joined(page);
  EXPECT_EQ(page[picture + 1], "P:Flute clarinet muta in B clarinet Cl (A)") << joined(page);
}

// The notation becomes one picture of the whole staff in place; every word
// stays text, in order, the word set on the staff in a line under the
// picture; the Symbol line and the line with one sign stay text.
TEST(FromPdfMusic, NotationBecomesAPictureAndTheWordsStayText) {
  const auto lines = summary("docx", converted(music_pdf(), "docx"));
  const std::string all = joined(lines);
  ASSERT_TRUE(has(lines, "OK")) << all;
  std::vector<std::string> body;
  for (const auto& line : lines) {
    if (line.starts_with("P:") || line.starts_with("G:")) body.push_back(line.starts_with("G:") ? "G" : line);
  }
  const std::vector<std::string> expected{"P:Le paragraphe avant l'exemple de musique.",
                                          "G",
                                          "P:Violon",
                                          "P:dolce",
                                          "P:\xCE\xB1\xCE\xB2\xCE\xB3",
                                          "P:Le paragraphe apres l'exemple."};
  ASSERT_EQ(body.size(), expected.size() + 1) << all;
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), body.begin())) << all;
  EXPECT_TRUE(body.back().starts_with("P:Un signe") && body.back().find('b') != std::string::npos &&
              body.back().ends_with("dans le texte."))
      << all;
  const std::size_t picture = position(lines, "G:");
  ASSERT_LT(picture, lines.size());
  int width = 0, height = 0;
  ASSERT_EQ(std::sscanf(lines[picture].c_str(), "G:%dx%d", &width, &height), 2) << all;
  EXPECT_GE(width, 390) << all;  // the staff's length
  EXPECT_LE(height, 60) << all;
}

// Lines of an invisible recognised-text layer as text recognition writes
// them: Helvetica in render mode 3, one positioned line each, given as (top,
// height, text) on a 842-point page.
std::string recognised_layer(const std::vector<std::tuple<float, float, std::string>>& lines) {
  std::ostringstream out;
  out << "q 1 0 0 1 0 0 cm\nBT 3 Tr\n";
  for (const auto& [top, height, line] : lines) {
    out << "/FOcr " << 0.8f * height << " Tf 100 Tz 1 0 0 1 72 " << 842 - top - 0.8f * height << " Tm (" << line
        << ") Tj\n";
  }
  out << "ET\nQ\n";
  return out.str();
}

// Three pages: a scan with its recognised text, a scan without, and a page
// of drawn text hiding an invisible line.
std::string scans_pdf() {
  const std::string scan = "q 595 0 0 842 0 0 cm /Im1 Do Q\n";
  const std::vector<std::string> contents{
      scan + recognised_layer({{80, 22, "Rapport de visite"},
                               {130, 15, "La chaudi\\350re du sous-sol a \\351t\\351 contr\\364l\\351e le matin,"},
                               {145, 15, "le br\\373leur nettoy\\351 et les joints du circuit remplac\\351s,"},
                               {160, 15, "puis la pression de service relev\\351e deux fois."},
                               {200, 15, "Prochaine visite dans un an."}}),
      scan, text(72, 760, 12, "Texte visible") + recognised_layer({{200, 15, "Texte cache"}})};
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"};
  for (int p = 0; p < 3; ++p) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + std::to_string(6 + p) +
                      " 0 R /Resources << /Font << /F1 9 0 R /FOcr 9 0 R >> /XObject << /Im1 10 0 R >> >> >>");
  }
  for (const auto& c : contents) objects.push_back(stream("", c));
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  std::string paper;
  for (int i = 0; i < 30 * 42; ++i) paper += static_cast<char>(i % 30 == 0 ? 40 : 235);
  objects.push_back(
      stream("/Type /XObject /Subtype /Image /Width 30 /Height 42 /ColorSpace /DeviceGray /BitsPerComponent 8", paper));
  return build_pdf(objects);
}

// A scan's recognised text becomes the Word page's paragraphs in place of the
// scanned picture; a scan without that text keeps its picture, and invisible
// text on a page of drawn text stays out.
TEST(FromPdfScans, RecognisedTextBecomesEditableParagraphs) {
  const std::string dest = converted(scans_pdf(), "docx");
  const auto lines = summary("docx", dest);
  const std::string all = joined(lines);
  ASSERT_TRUE(has(lines, "OK")) << all;
  const std::vector<std::string> expected{
      "P:Rapport de visite",
      "P:La chaudière du sous-sol a été contrôlée le matin, le brûleur nettoyé et les joints du circuit remplacés, "
      "puis la pression de service relevée deux fois.",
      "P:Prochaine visite dans un an.", "P:Texte visible"};
  std::vector<std::string> paragraphs;
  for (const auto& line : lines) {
    if (line.rfind("P:", 0) == 0) paragraphs.push_back(line);
  }
  EXPECT_EQ(paragraphs, expected) << all;
  EXPECT_TRUE(has(lines, "I:1")) << all;
  // The recognised text names no typeface (the invisible font says nothing
  // of the scan's); the drawn text after it keeps its own.
  const std::string xml = command_output("unzip -p '" + dest + "' word/document.xml");
  const std::size_t last = xml.find("Prochaine visite");
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(xml.substr(0, last).find("w:rFonts"), std::string::npos);
  EXPECT_NE(xml.find("Arial", last), std::string::npos);
}

// Made by LibreOffice 7.4 from libreoffice-rtl-lines.fodt beside it
// (soffice --headless --convert-to pdf): a Hebrew line, an Arabic line, a
// Hebrew line with a Latin name, a number and brackets, a Hebrew paragraph
// over two lines and an English line. LibreOffice draws right-to-left text
// glyph by glyph from the left, as most producers do.
const std::string kRtlLines = std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/libreoffice-rtl-lines.pdf";
const std::vector<std::string> kRtlTexts{
    "שלום לכל החברים בכיתה", "مرحبا بكم في المدرسة", "המחיר של Blue Ocean הוא 250 שקלים (כולל מס)",
    std::string("זוהי פסקה ארוכה יותר שנמשכת על פני שתי שורות לפחות כדי שנוכל לראות ") +
        "שהשורות מתחברות לפסקה אחת בסדר הנכון של הקריאה מימין לשמאל",
    "Plain English line stays as it is"};

// Right-to-left lines come out in the order they are read, as pdftotext reads
// them too, each paragraph with its direction and its right-to-left runs
// marked; a Latin name and a number inside such a line stay as they read.
TEST(FromPdfRightToLeft, WordParagraphsReadInOrderWithTheirDirection) {
  // pdftotext reads the same order; it places spaces around embedded
  // left-to-right pieces its own way, so they are left out of the match.
  const auto letters = [](const std::string& text) {
    std::u32string out;
    for (const char32_t c : base::decode_utf8_lossy(text)) {
      if (!base::is_white_space(c) && (c < 0x202A || c > 0x202E)) out.push_back(c);
    }
    return out;
  };
  const std::u32string pdftotext = letters(command_output("pdftotext '" + kRtlLines + "' -"));
  for (const std::string& text : kRtlTexts) EXPECT_NE(pdftotext.find(letters(text)), std::u32string::npos) << text;

  const std::string dest = converted(read_file(kRtlLines), "docx");
  const auto lines = summary("docx", dest);
  std::vector<std::string> paragraphs;
  for (const auto& line : lines) {
    if (line.starts_with("P:")) paragraphs.push_back(line.substr(2));
  }
  EXPECT_EQ(paragraphs, kRtlTexts) << joined(lines);

  const std::string xml = command_output("unzip -p '" + dest + "' word/document.xml");
  std::vector<std::string> bodies;
  for (std::size_t at = xml.find("<w:p>"); at != std::string::npos; at = xml.find("<w:p>", at + 1)) {
    bodies.push_back(xml.substr(at, xml.find("</w:p>", at) - at));
  }
  ASSERT_EQ(bodies.size(), kRtlTexts.size()) << xml;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const bool rtl = i + 1 < bodies.size();
    EXPECT_EQ(bodies[i].find("<w:bidi/>") != std::string::npos, rtl) << bodies[i];
    EXPECT_EQ(bodies[i].find("<w:rtl/>") != std::string::npos, rtl) << bodies[i];
    // Set from the right margin, where the line starts: no alignment to mirror.
    EXPECT_EQ(bodies[i].find("<w:jc "), std::string::npos) << bodies[i];
  }
  // The Latin name and the number are left-to-right runs of their own.
  for (const char* ltr : {">Blue Ocean<", ">250<"}) {
    const std::size_t at = bodies[2].find(ltr);
    ASSERT_NE(at, std::string::npos) << bodies[2];
    const std::size_t run = bodies[2].rfind("<w:r>", at);
    EXPECT_EQ(bodies[2].substr(run, at - run).find("<w:rtl/>"), std::string::npos) << bodies[2];
  }
  EXPECT_NE(bodies[0].find("<w:szCs w:val=\"28\"/><w:rtl/>"), std::string::npos) << bodies[0];
}

// Made by LibreOffice 7.4 from libreoffice-mixed-direction.fodt beside it:
// left-to-right lines set from the left margin, one quoting Hebrew and
// Arabic (most of its letters right-to-left ones), one a Hebrew word pair.
TEST(FromPdfRightToLeft, LeftToRightLinesReadTheirRightToLeftWordsInOrder) {
  const std::string pdf = read_file(std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/libreoffice-mixed-direction.pdf");
  const std::string dest = converted(pdf, "docx");
  std::vector<std::string> paragraphs;
  for (const auto& line : summary("docx", dest)) {
    if (line.starts_with("P:")) paragraphs.push_back(line.substr(2));
  }
  EXPECT_EQ(paragraphs, (std::vector<std::string>{"Quarterly note / מסמך רבעוני / تقرير ربع سنوي",
                                                  "The word שלום עולם means hello world"}));
  const std::string xml = command_output("unzip -p '" + dest + "' word/document.xml");
  EXPECT_EQ(xml.find("<w:bidi/>"), std::string::npos) << xml;
}

// The sheet's cells and the slides' text boxes read in the same order.
TEST(FromPdfRightToLeft, ExcelCellsAndSlideTextReadInOrder) {
  const std::string all_cells = joined(summary("xlsx", converted(read_file(kRtlLines), "xlsx")));
  const std::string slides = joined(summary("pptx", converted(read_file(kRtlLines), "pptx")));
  for (const std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
    EXPECT_NE(all_cells.find("=str:" + kRtlTexts[i] + "|"), std::string::npos) << kRtlTexts[i] << "\n" << all_cells;
    EXPECT_NE(slides.find("TXT:1:" + kRtlTexts[i] + "\n"), std::string::npos) << kRtlTexts[i] << "\n" << slides;
  }
}

// Made by LibreOffice 7.4 from libreoffice-merged-header.fodt beside it: a
// table whose heading "Amounts" is one cell over the columns Revenue and
// Costs, centred over both.
TEST(FromPdfTables, AHeadingOverTwoColumnsIsOneMergedCell) {
  const std::string pdf = read_file(std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/libreoffice-merged-header.pdf");
  const std::string docx = converted(pdf, "docx");
  const auto lines = summary("docx", docx);
  // A reader shows the merged cell's text in each grid column it covers.
  EXPECT_TRUE(has(lines, "T:4x3")) << joined(lines);
  EXPECT_TRUE(has(lines, "R:Quarter|Amounts|Amounts")) << joined(lines);
  EXPECT_TRUE(has(lines, "R:|Revenue|Costs")) << joined(lines);
  EXPECT_TRUE(has(lines, "R:Q1|1200|800")) << joined(lines);
  const std::string xml = command_output("unzip -p '" + docx + "' word/document.xml");
  const std::size_t heading = xml.find(">Amounts<");
  ASSERT_NE(heading, std::string::npos) << xml;
  const std::size_t row = xml.rfind("<w:tr>", heading);
  const std::string first_row = xml.substr(row, xml.find("</w:tr>", heading) - row);
  EXPECT_NE(first_row.find("<w:gridSpan w:val=\"2\"/>"), std::string::npos) << first_row;
  EXPECT_NE(first_row.find("<w:jc w:val=\"center\"/>"), std::string::npos) << first_row;
  std::size_t cells = 0;
  for (std::size_t at = first_row.find("<w:tc>"); at != std::string::npos; at = first_row.find("<w:tc>", at + 1))
    ++cells;
  EXPECT_EQ(cells, 2U) << first_row;

  const std::string xlsx = converted(pdf, "xlsx");
  const std::string sheet = command_output("unzip -p '" + xlsx + "' xl/worksheets/sheet1.xml");
  const std::string cells_read = joined(summary("xlsx", xlsx));
  const std::size_t amounts = cells_read.find("=str:Amounts|");
  ASSERT_NE(amounts, std::string::npos) << cells_read;
  // The merged range starts at the heading's cell and takes in the next column.
  const std::size_t ref = cells_read.rfind('!', amounts) + 1;
  const std::string start = cells_read.substr(ref, amounts - ref);
  const std::string end = std::string(1, static_cast<char>(start[0] + 1)) + start.substr(1);
  EXPECT_NE(sheet.find("<mergeCells count=\"1\"><mergeCell ref=\"" + start + ":" + end + "\"/></mergeCells>"),
            std::string::npos)
      << sheet;
  EXPECT_NE(cells_read.find("=str:Revenue|"), std::string::npos) << cells_read;
  EXPECT_NE(cells_read.find("=int:1200|"), std::string::npos) << cells_read;
}

// Made by LibreOffice 7.4 from libreoffice-heading-span.fodt beside it: a
// heading "Amounts" centred over the columns Revenue and Costs, between
// "Region" and "Result"; the figures below it, set to the right of their
// cells, put the bound between its two columns near its right end.
TEST(FromPdfTables, AHeadingSpansTheColumnItIsCentredOverNotItsNeighbour) {
  const std::string pdf = read_file(std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/libreoffice-heading-span.pdf");
  const std::string docx = converted(pdf, "docx");
  const auto lines = summary("docx", docx);
  for (const char* row : {"T:4x4", "R:Region|Amounts|Amounts|Result", "R:|Revenue|Costs|", "R:North|1200|800|400"}) {
    EXPECT_TRUE(has(lines, row)) << row << "\n" << joined(lines);
  }
  const std::string xml = command_output("unzip -p '" + docx + "' word/document.xml");
  const std::size_t heading = xml.find(">Amounts<");
  ASSERT_NE(heading, std::string::npos) << xml;
  const std::size_t cell = xml.rfind("<w:tc>", heading);
  EXPECT_NE(xml.substr(cell, heading - cell).find("<w:gridSpan w:val=\"2\"/>"), std::string::npos) << xml;
  const std::size_t result = xml.find(">Result<");
  ASSERT_NE(result, std::string::npos) << xml;
  const std::size_t result_cell = xml.rfind("<w:tc>", result);
  EXPECT_EQ(xml.substr(result_cell, result - result_cell).find("<w:gridSpan"), std::string::npos) << xml;

  // The sheet merges the heading over the same two columns; Result keeps
  // the column of the figures under it.
  const auto cells = summary("xlsx", converted(pdf, "xlsx"));
  const auto where = [&](const std::string& shown) {
    for (const std::string& line : cells) {
      const std::size_t mark = line.find("=" + shown + "|");
      if (line.rfind("C:", 0) == 0 && mark != std::string::npos) {
        const std::size_t ref = line.find('!') + 1;
        return line.substr(ref, mark - ref);
      }
    }
    return std::string();
  };
  const auto column = [](const std::string& ref) { return ref.substr(0, ref.find_first_of("0123456789")); };
  const auto row = [](const std::string& ref) { return ref.substr(ref.find_first_of("0123456789")); };
  const std::string amounts = where("str:Amounts"), costs = where("str:Costs"), result_ref = where("str:Result");
  ASSERT_FALSE(amounts.empty() || costs.empty() || result_ref.empty()) << joined(cells);
  EXPECT_EQ(column(amounts), column(where("str:Revenue"))) << joined(cells);
  EXPECT_EQ(column(result_ref), column(where("int:400"))) << joined(cells);
  EXPECT_NE(column(result_ref), column(costs)) << joined(cells);
  std::vector<std::string> merges;
  for (const std::string& line : cells) {
    if (line.rfind("M:", 0) == 0) merges.push_back(line.substr(line.find('!') + 1));
  }
  EXPECT_EQ(merges, std::vector<std::string>{amounts + ":" + column(costs) + row(amounts)}) << joined(cells);
}

// A line whose first words reach back over an empty column and whose last
// stand apart in the same column: the sheet's merged cell holds them all,
// none left in a cell under the merge, where no reader shows it.
TEST(FromPdfTables, NoTextIsLeftUnderAMergedCell) {
  std::string content;
  for (int r = 0; r < 4; ++r) {
    const float y = 730 - static_cast<float>(r) * 16;
    content += text(72, y, 10, "Lab" + std::to_string(r)) + text(250, y, 10, "1 234 567,00") + text(400, y, 10, "Yes");
  }
  content += text(150, 650, 10, "a heading reaching back") + text(285, 650, 10, "qd/qs");
  const auto crafted = summary("xlsx", converted(simple_pdf({{595, 842, 0, content, ""}}), "xlsx"));
  EXPECT_TRUE(has(crafted, "C:Page 1!A5=str:a heading reaching back qd/qs|")) << joined(crafted);
  EXPECT_FALSE(has(crafted, "HIDDEN:")) << joined(crafted);

  // A page of a typeset manual whose table of note names lost the same way
  // the words after "català or" and "español or".
  const std::string manual = corpus_pdfs() + "/notation.fr.pdf";
  if (!std::filesystem::exists(manual)) GTEST_SKIP() << "corpus not installed";
  const std::string dir = make_temp_dir();
  ASSERT_EQ(std::system(("qpdf '" + manual + "' --pages . 23 -- '" + dir + "/p.pdf'").c_str()), 0);
  const auto page = summary("xlsx", converted(read_file(dir + "/p.pdf"), "xlsx"));
  EXPECT_FALSE(has(page, "HIDDEN:")) << joined(page);
  // Its note names stand in columns of their own, each in its cell.
  for (const char* cell : {"=str:qd/qs|", "=str:tqb|", "=str:cs|", "=str:tcb|"}) {
    EXPECT_NE(joined(page).find(cell), std::string::npos) << cell << "\n" << joined(page);
  }
}

// Made by LibreOffice 7.4 from libreoffice-amounts-fr.fodt beside it: French
// amounts whose thousands are parted by a no-break space (LibreOffice draws
// it apart, beside a narrow "1" too), a narrow no-break space, a thin space
// and an ordinary one.
TEST(FromPdfNumbers, ASpaceInsideANumberNeverPartsIt) {
  const std::string cells = joined(summary("xlsx", converted(fixture("libreoffice-amounts-fr.pdf"), "xlsx")));
  for (const char* cell : {"B2=int:2500|#,##0.00", "B3=float:1234567.5|#,##0.00", "B4=float:1234.5|#,##0.00",
                           "B5=int:12000|#,##0.00", "B6=float:1234.5|#,##0.00", "B7=float:98.2|0.00"}) {
    EXPECT_NE(cells.find(cell), std::string::npos) << cell << "\n" << cells;
  }
  EXPECT_EQ(cells.find("!C"), std::string::npos) << cells;
}

// Figures of other producers' tables as the sheet types them: each text
// with a cell it must become ("=str:" text, "=int:" or "=float:" number and
// its format).
struct TypedFigures {
  const char* file;
  std::vector<std::string> cells;
};

void expect_cells(const TypedFigures& figures) {
  SCOPED_TRACE(figures.file);
  const std::string cells = joined(summary("xlsx", converted(fixture(figures.file), "xlsx")));
  for (const std::string& cell : figures.cells) EXPECT_NE(cells.find(cell), std::string::npos) << cell << "\n" << cells;
}

// Made by ReportLab: invoices with phone, card and bank numbers and
// postcodes written in groups of digits parted by spaces. A space groups
// thousands only after a first group of one to three digits, then threes:
// those stay text as printed, while the amounts beside them are typed.
TEST(FromPdfNumbers, IdentifiersWrittenWithSpacesStayText) {
  const TypedFigures files[] = {
      {"reportlab-ids-fr.pdf",
       {"=str:+33 1 23 45 67 89|", "=str:01 23 45 67 89|", "=str:+41 44 668 18 00|", "=str:555 123 4567|",
        "=str:+49 30 1234567|", "=str:114 55|", "=str:0042|", "=str:01000|", "=str:08001|", "=float:1234.56|#,##0.00",
        "=int:12000|#,##0.00", "=int:-450|0.00;(0.00)"}},
      {"reportlab-ids-en.pdf",
       {"=str:4111 1111 1111 1111|", "=str:5500 0000 0000 0004|", "=str:3782 822463 10005|",
        "=str:6011 1111 1111 1117|", "=str:+1 212 555 0199|", "=str:555 010 0199|", "=str:+44 20 7946 0958|",
        "=str:02134|", "=float:1234.5|$#,##0.00", "=int:-99|$#,##0.00;($#,##0.00)", "=int:12000|#,##0.00"}},
      {"reportlab-bank-de.pdf",
       {"=str:370 400 44|", "=str:DE89 3704 0044 0532 0130 00|", "=str:0532013000|", "=str:0042|",
        "=float:-1234.56|#,##0.00", "=int:3500|+#,##0.00;-#,##0.00", "=float:12391.02|#,##0.00"}},
  };
  for (const TypedFigures& figures : files) expect_cells(figures);
}

// Made by ReportLab and by LibreOffice Calc (German): a minus before a
// currency mark, hyphen or minus sign, and Swiss thousands parted by
// apostrophes, straight or typographic, are typed, and each format prints
// the figure in its source's order ("CHF -45.00", not "-CHF 45.00").
TEST(FromPdfNumbers, SignsAroundCurrencyAndSwissGroupingAreTyped) {
  const TypedFigures files[] = {
      {"reportlab-signs-en.pdf",
       {"=float:-1234.5|$#,##0.00;\"-\"$#,##0.00", "=int:-250|\u00A3#,##0.00;\"-\"\u00A3#,##0.00",
        "=float:-5.25|$#,##0.00;\"\u2212\"$#,##0.00", "=int:99|$#,##0.00"}},
      {"libreoffice-budget-de.pdf",
       {"=int:-1500|\u20AC #,##0.00;\"-\"\u20AC #,##0.00", "=float:-12.34|\u20AC #,##0.00;\"-\"\u20AC #,##0.00",
        "=float:0.5|\u20AC #,##0.00", "=float:250000.25|\u20AC #,##0.00"}},
      {"reportlab-amounts-ch.pdf",
       {"=float:1234.5|#,##0.00", "=float:-12345.6|#,##0.00", "=int:1000000|#,##0.00", "=int:1000|#,##0",
        "=int:12500|#,##0", "=int:1250|\"CHF\" #,##0.00", "=int:-45|\"CHF\" #,##0.00;\"CHF\" \"-\"#,##0.00",
        "=float:99.9|\"CHF\" #,##0.00"}},
  };
  for (const TypedFigures& figures : files) expect_cells(figures);
}

// Made by pdfTeX with siunitx (German): a figure set in pieces, its first
// digit alone in the string of its row's label ("Gamma", then
// "1.000.000,00" from several fonts), parts from the label where the rows
// around it part, however little of the figure stands in their gap.
TEST(FromPdfTables, ALabelPartsFromAFigureSetInPieces) {
  expect_cells({"pdftex-siunitx-de.pdf",
                {"A5=str:Gamma|", "B5=int:1000000|#,##0.00", "=float:-12.34|0.00;\"\u2212\"0.00", "=int:150|General",
                 "=float:98765.4|#,##0.00"}});
}

// Made by pdfTeX 1.40 from pdftex-hyphens-accents.tex beside it: justified
// lines in a narrow measure, five words broken at their ends and a double
// name broken after its hyphen, and French words whose accents the font
// sets as glyphs of their own over the letter.
TEST(FromPdfTypeset, BrokenWordsAndAccentsSetApartComeBackWhole) {
  std::vector<std::string> paragraphs;
  for (const auto& line : summary("docx", converted(fixture("pdftex-hyphens-accents.pdf"), "docx"))) {
    if (line.starts_with("P:")) paragraphs.push_back(line.substr(2));
  }
  EXPECT_EQ(paragraphs,
            (std::vector<std::string>{
                "The temperature of the previous measurements rose again, as the measurements of the environmental "
                "laboratory had shown. Independent verification of the temperature readings by Whitcombe-Hollis "
                "confirmed the characteristic irregularities of the previous experiments. Measurements of the "
                "atmospheric concentrations were unfortunately incomplete throughout the observation period.",
                "La port\u00e9e de l\u2019\u00e9tude d\u00e9passe les pr\u00e9visions : les r\u00e9sultats sont "
                "\u00e9galement pr\u00e9sent\u00e9s \u00e0 la fin du m\u00e9moire, o\u00f9 l\u2019on d\u00e9crit la "
                "m\u00e9thode employ\u00e9e."}));
}

// Made by pdfTeX 1.40 from pdftex-columns-8pt.tex and pdftex-columns-default.tex
// beside them (both \input pdftex-columns-text.tex): two pages of two justified
// columns 8 points apart and as the class sets them. The title, then each
// paragraph in order, one paragraph where it runs on into the next column
// or over the page (the page's turn inside it).
TEST(FromPdfColumns, TypesetColumnsReadInOrderAndParagraphsRunOn) {
  const std::vector<std::string> starts{
      "River survey",     "The survey of",       "Along the first", "Further downstream", "Below the old mill",
      "The village lies", "In the last stretch", "At the end of",   "The work will",      "The teams thank"};
  for (const char* file : {"pdftex-columns-8pt.pdf", "pdftex-columns-default.pdf"}) {
    SCOPED_TRACE(file);
    const std::string docx = converted(fixture(file), "docx");
    const auto lines = summary("docx", docx);
    // The right column's paragraphs start at the text's edge, as the left
    // one's: not indented by the left column's width.
    const std::string xml = command_output("unzip -p '" + docx + "' word/document.xml");
    const std::size_t right = xml.find(">Below the old mill");
    ASSERT_NE(right, std::string::npos) << xml;
    const std::string paragraph = xml.substr(xml.rfind("<w:p>", right), right - xml.rfind("<w:p>", right));
    int indent = -1;
    const std::size_t ind = paragraph.find("<w:ind w:left=\"");
    ASSERT_NE(ind, std::string::npos) << paragraph;
    EXPECT_EQ(std::sscanf(paragraph.c_str() + ind, "<w:ind w:left=\"%d\"", &indent), 1) << paragraph;
    EXPECT_LT(indent, 40) << paragraph;  // twentieths of a point
    std::vector<std::string> paragraphs;
    for (const auto& line : lines) {
      if (line.starts_with("P:")) paragraphs.push_back(line.substr(2));
    }
    ASSERT_EQ(paragraphs.size(), starts.size()) << joined(lines);
    for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_TRUE(paragraphs[i].starts_with(starts[i])) << paragraphs[i];
    EXPECT_FALSE(has(lines, "T:")) << joined(lines);
    const std::string all = joined(lines);
    for (const char* run_on :
         {"The water is faster and colder, and the bed", "the insects living under",
          "two seasons can be compared directly", "The differences were small in \nthe wet months"}) {
      EXPECT_NE(all.find(run_on), std::string::npos) << run_on << "\n" << all;
    }
  }
}

// Made by ReportLab 3.6 from reportlab-figures.py, by pdfTeX 1.40 from
// pdftex-figures.tex (its signs and digits set in pieces, a narrow "1"
// among them) and by LibreOffice 7.4 from libreoffice-statement.fods (a Calc
// sheet printed over two pages, its heading row repeated on each) beside
// them: every figure is a typed cell whose number format prints it as the
// source did, no space put inside it.
TEST(FromPdfTables, FiguresAreTypedWithTheLookTheyArePrintedWith) {
  const std::pair<const char*, const char*> files[] = {
      {"reportlab-figures.pdf", "=float:-11.3|0.00;\"\u2212 \"0.00"},  // printed "− 11.30"
      {"pdftex-figures.pdf", "=float:-11.3|0.00;\"\u2212\"0.00"}};
  for (const auto& [file, spaced] : files) {
    SCOPED_TRACE(file);
    const std::string figures = joined(summary("xlsx", converted(fixture(file), "xlsx")));
    for (const char* cell : {"=int:12345|#,##0", "=int:1234567|#,##0", "=int:20001|#,##0",
                             "=float:-2345.6|#,##0.00;(#,##0.00)", "=int:-310|0.00;(0.00)", "=float:2.4|+0.00;-0.00",
                             "=float:-3.8|0.00;\"\u2212\"0.00", "=float:0.0125|+0.00%;-0.00%",
                             "=float:-0.0075|0.00%;\"\u2212\"0.00%", "=float:0.125|+0.00%;-0.00%", spaced}) {
      EXPECT_NE(figures.find(cell), std::string::npos) << cell << "\n" << figures;
    }
  }
  const std::string sheet = joined(summary("xlsx", converted(fixture("libreoffice-statement.pdf"), "xlsx")));
  std::size_t numbers = 0, texts = 0;
  std::istringstream in(sheet);
  for (std::string line; std::getline(in, line);) {
    if (line.find("=int:") != std::string::npos || line.find("=float:") != std::string::npos) ++numbers;
    // A figure left as text: a digit in a cell of the columns B to E (the
    // sheet's footer "Page n" aside).
    const std::size_t at = line.find("=str:");
    if (at != std::string::npos && line.find_first_of("BCDE", line.find('!')) == line.find('!') + 1 &&
        line.find("=str:Page ") == std::string::npos && line.find_first_of("0123456789", at) < line.find('|', at)) {
      ++texts;
    }
  }
  EXPECT_EQ(numbers, 240U) << sheet;  // 60 rows of four figures
  EXPECT_EQ(texts, 0U) << sheet;
  for (const char* cell : {"B4=int:1234567|#,##0", "C4=float:-2345.6|#,##0.00;(#,##0.00)",
                           "D4=float:-3.8|0.00;\"\u2212\"0.00", "E3=float:0.0125|+0.00%;-0.00%"}) {
    EXPECT_NE(sheet.find(cell), std::string::npos) << cell << "\n" << sheet;
  }
}

// The same Calc sheet: its heading, repeated at the top of each page, stays
// over its table on both pages in the Word file, and each heading has its
// own cell in the sheets. Its tight columns widen for the cells' margins:
// no heading or figure wraps ("Chang" / "e"), every row keeps its height.
TEST(FromPdfTables, ARepeatedHeadingStaysOverItsTable) {
  const std::string pdf = fixture("libreoffice-statement.pdf");
  const std::string docx = converted(pdf, "docx");
  const auto lines = summary("docx", docx);
  const std::string xml = command_output("unzip -p '" + docx + "' word/document.xml");
  EXPECT_NE(xml.find("w:hRule=\"exact\""), std::string::npos);
  EXPECT_EQ(xml.find("w:hRule=\"atLeast\""), std::string::npos);
  std::size_t headings = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i] == "R:Item|Units|Amount|Change|Share") {
      ++headings;
      EXPECT_TRUE(lines[i - 1].starts_with("T:")) << joined(lines);
    }
  }
  EXPECT_EQ(headings, 2U) << joined(lines);
  EXPECT_FALSE(has(lines, "H:Item")) << joined(lines);
  const std::string cells = joined(summary("xlsx", converted(pdf, "xlsx")));
  for (const char* page : {"Page 1", "Page 2"}) {
    for (const char* cell : {"!C2=str:Amount|", "!D2=str:Change|", "!E2=str:Share|"}) {
      EXPECT_NE(cells.find(std::string(page) + cell), std::string::npos) << page << cell << "\n" << cells;
    }
  }
}

// Made by LibreOffice 7.4 from libreoffice-heading-left.fodt beside it: a
// heading set at the left of a cell drawn over the columns Revenue and
// Costs spans both, left-aligned.
TEST(FromPdfTables, AHeadingsDrawnCellSpansTheColumnsItCovers) {
  const std::string pdf = fixture("libreoffice-heading-left.pdf");
  const std::string docx = converted(pdf, "docx");
  EXPECT_TRUE(has(summary("docx", docx), "R:Region|Amounts|Amounts|Result"));
  const std::string xml = command_output("unzip -p '" + docx + "' word/document.xml");
  const std::size_t heading = xml.find(">Amounts<");
  ASSERT_NE(heading, std::string::npos) << xml;
  const std::string cell = xml.substr(xml.rfind("<w:tc>", heading), heading - xml.rfind("<w:tc>", heading));
  EXPECT_NE(cell.find("<w:gridSpan w:val=\"2\"/>"), std::string::npos) << cell;
  EXPECT_EQ(cell.find("<w:jc "), std::string::npos) << cell;
  EXPECT_TRUE(has(summary("xlsx", converted(pdf, "xlsx")), "M:Page 1!B2:C2"));
}

// Made by LibreOffice 7.4 from libreoffice-rtl-latin-runs.fodt beside it:
// right-to-left lines that start or end with Latin words and numbers.
TEST(FromPdfRightToLeft, LatinRunsAtALinesEndsKeepTheirOrder) {
  const std::string dest = converted(fixture("libreoffice-rtl-latin-runs.pdf"), "docx");
  std::vector<std::string> paragraphs;
  for (const auto& line : summary("docx", dest)) {
    if (line.starts_with("P:")) paragraphs.push_back(line.substr(2));
  }
  EXPECT_EQ(paragraphs, (std::vector<std::string>{
                            "Kavro היא תוכנה לקריאת קבצים", "אנחנו עובדים עם LibreOffice 7.4",
                            "הגרסה 2.1.3 של Blue Ocean Tools יצאה היום", "يعمل البرنامج مع Blue Ocean منذ 2019",
                            "פסקה ארוכה עם השם Blue Ocean Tools באמצע השורה הראשונה שממשיכה אל השורה השנייה "
                            "שלה עם המספר 42 בסוף"}));
  const std::string xml = command_output("unzip -p '" + dest + "' word/document.xml");
  const std::size_t name = xml.find(">LibreOffice 7.4<");
  ASSERT_NE(name, std::string::npos) << xml;
  const std::size_t run = xml.rfind("<w:r>", name);
  EXPECT_EQ(xml.substr(run, name - run).find("<w:rtl/>"), std::string::npos) << xml;
}

// The corpus manual's pages 40 to 47 (text, tables and music examples set
// by a typesetter) lay out in a word processor in no more pages than they
// print on: a name beside a staff going with its picture, not standing in a
// paragraph of its own, keeps them from running on into a ninth.
TEST(FromPdfCorpus, AManualsPagesLayOutInAsManyPages) {
  const std::string manual = corpus_pdfs() + "/notation.fr.pdf";
  if (!std::filesystem::exists(manual)) GTEST_SKIP() << "corpus not installed";
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "no word processor to lay it out";
  const std::string dir = make_temp_dir();
  ASSERT_EQ(std::system(("qpdf '" + manual + "' --pages . 40-47 -- '" + dir + "/p.pdf'").c_str()), 0);
  const std::string docx = converted(read_file(dir + "/p.pdf"), "docx");
  // A profile of its own, so that no other office process holds it.
  const std::string lay_out = "cd '" + dir + "' && soffice -env:UserInstallation=file://" + dir +
                              "/profile --headless --convert-to pdf --outdir '" + dir + "/laid' '" + docx +
                              "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(lay_out.c_str()), 0);
  const std::string info = command_output("pdfinfo '" + dir + "/laid/out.pdf'");
  EXPECT_NE(info.find("Pages:           8\n"), std::string::npos) << info;
}

TEST(FromPdfLimits, PresentationOfMoreThan300PagesIsRefused) {
  std::vector<PageSpec> pages(301);
  const std::string dir = make_temp_dir();
  write_file(dir + "/long.pdf", simple_pdf(pages));
  EngineProcess engine;
  ASSERT_NE(engine.request(open_request(dir + "/long.pdf")).find("Opened"), std::string::npos);
  EXPECT_NE(engine.request(from_pdf("pptx", engine.private_dir() + "/long.pptx")).find("too_large"), std::string::npos);
  EXPECT_EQ(engine.request(from_pdf("docx", engine.private_dir() + "/long.docx")), "\"Done\"");
}

// Real documents: a French manual and the first pages of a long English one.
TEST(FromPdfCorpus, WordFilesOfRealDocumentsOpen) {
  const std::string corpus = corpus_pdfs();
  if (!std::filesystem::exists(corpus + "/PreviSat_fr.pdf")) GTEST_SKIP() << "corpus not installed";
  const std::string dir = make_temp_dir();
  ASSERT_EQ(std::system(("qpdf '" + corpus + "/R-intro.pdf' --pages . 1-12 -- '" + dir + "/r.pdf'").c_str()), 0);
  for (const std::string& source : {corpus + "/PreviSat_fr.pdf", dir + "/r.pdf"}) {
    EngineProcess engine;
    ASSERT_NE(engine.request(open_request(source)).find("Opened"), std::string::npos);
    const std::string dest = engine.private_dir() + "/out.docx";
    ASSERT_EQ(engine.request(from_pdf("docx", dest)), "\"Done\"") << source;
    const auto lines = summary("docx", dest);
    ASSERT_TRUE(has(lines, "OK")) << joined(lines);
    EXPECT_GT(lines.size(), 20U) << source;
  }
}

// Helvetica's advances, in thousandths of the size, of the letters below.
float helvetica_advance(char c) {
  switch (c) {
    case 'R':
      return 722;
    case 'S':
    case 'E':
      return 667;
    case 'c':
    case 'z':
    case 's':
      return 500;
    case 'r':
      return 333;
    case 't':
    case ' ':
      return 278;
    case 'i':
    case 'l':
      return 222;
    default:
      return 556;  // e g h n p u and the digits
  }
}

// Each glyph of `words` drawn in a string of its own, moved to where the
// previous one's advance ended, as a producer placing every glyph does.
std::string glyph_by_glyph(float x, float y, float size, const std::string& words) {
  std::ostringstream out;
  out << "BT /F1 " << size << " Tf " << x << ' ' << y << " Td\n";
  float move = 0;
  for (const char c : words) {
    if (c != ' ') {
      out << move << " 0 Td (" << c << ") Tj\n";
      move = 0;
    }
    move += helvetica_advance(c) * size / 1000;
  }
  out << "ET\n";
  return out.str();
}

// A crafted page and wkhtmltopdf 0.12's invoice (wk-invoice-small.pdf) set
// every glyph with a move of its own: the ink between two letters with
// straight stems is no space, and a currency sign stays with its amount.
TEST(FromPdfGlyphs, WordsSetGlyphByGlyphComeBackWhole) {
  const std::string crafted = simple_pdf({PageSpec{
      595, 842, 0,
      glyph_by_glyph(72, 760, 20, "Rechnung 2026") + glyph_by_glyph(72, 700, 11, "Sehr geehrte Einzelpreis Summe"),
      ""}});
  const auto lines = summary("docx", converted(crafted, "docx"));
  EXPECT_TRUE(has(lines, "P:Rechnung 2026")) << joined(lines);
  EXPECT_TRUE(has(lines, "P:Sehr geehrte Einzelpreis Summe")) << joined(lines);

  const std::string invoice = fixture("wkhtmltopdf-invoice-glyphs.pdf");
  const std::string word = joined(summary("docx", converted(invoice, "docx")));
  for (const char* text : {"P:Rechnung 2026-114\n",
                           "P:Sehr geehrte Damen und Herren, wir berechnen Ihnen die folgenden Schrauben und Dübel.\n",
                           "R:Artikel|Menge|Einzelpreis\n", "R:Schrauben|120|€ 22,00\n", "R:Dübel|40|€ 1.234,50\n"}) {
    EXPECT_NE(word.find(text), std::string::npos) << text << word;
  }
  const std::string sheet = joined(summary("xlsx", converted(invoice, "xlsx")));
  for (const char* cell :
       {"A1=str:Rechnung 2026-114|", "A2=str:Sehr geehrte Damen", "C3=str:Einzelpreis|", "A5=str:Dübel|"}) {
    EXPECT_NE(sheet.find(cell), std::string::npos) << cell << "\n" << sheet;
  }
  EXPECT_EQ(sheet.find("=str:€|"), std::string::npos) << sheet;
}

// LibreOffice Calc (de-DE) prints the heading "Satz" flush right over its
// column, inside the gap the figures leave between "Abweichung"'s column and
// its own (calc-de.pdf): one heading per column in Word and Excel.
TEST(FromPdfTables, AHeadingFlushOverItsColumnKeepsACellOfItsOwn) {
  const std::string pdf = fixture("libreoffice-calc-headings.pdf");
  const std::string word = joined(summary("docx", converted(pdf, "docx")));
  EXPECT_NE(word.find("R:Posten|Betrag|Abweichung|Satz|Stück|Saldo|Datum\n"), std::string::npos) << word;
  const std::string sheet = joined(summary("xlsx", converted(pdf, "xlsx")));
  for (const char* cell : {"C3=str:Abweichung|", "D3=str:Satz|", "E3=str:Stück|"}) {
    EXPECT_NE(sheet.find(cell), std::string::npos) << cell << "\n" << sheet;
  }
}

// Made by pdfTeX: ragged text over four pages whose page number stands
// further up than most footers (tex-hyph-words.pdf), words broken across
// two of the page breaks ("re-" / "sults."); two columns whose last
// paragraph on page 1 runs on to page 2 (tex-twocol.pdf). Each paragraph
// stays one, the page turning inside it before the word broken there, and
// no page number lands in the text.
TEST(FromPdfPages, AParagraphAndABrokenWordRunOnOverThePageBreak) {
  std::vector<std::string> paragraphs;
  const auto lines = summary("docx", converted(fixture("pdftex-hyphen-pages.pdf"), "docx"));
  const std::string all = joined(lines);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("P:"); }), 1)
      << all;
  EXPECT_TRUE(has(lines, "P:Hyphstart The temperature")) << all;
  for (const char* run_on :
       {"showed measurements \nresults. The infrastructure of the Franco-German",
        "showed circumstances \nresults. The notwithstanding", "approximately results. Hyphend.\n"}) {
    EXPECT_NE(all.find(run_on), std::string::npos) << run_on << "\n" << all;
  }
  EXPECT_EQ(all.find("re-"), std::string::npos) << all;
  EXPECT_TRUE(has(lines, "FIELDS:PAGE")) << all;

  const auto columns = summary("docx", converted(fixture("pdftex-twocol-pages.pdf"), "docx"));
  const std::string text = joined(columns);
  EXPECT_NE(text.find("the field team. Measurements of the \nriver were taken every morning"), std::string::npos)
      << text;
  for (const char* number : {"P:1\n", "P:2\n", "the 1\n"}) EXPECT_EQ(text.find(number), std::string::npos) << text;
  EXPECT_TRUE(has(columns, "FIELDS:PAGE")) << text;
}

// Three columns, made by pdfTeX (multicols, whose justified lines share
// heights across the page and whose gutters are narrower than a stretched
// space) and by LibreOffice Writer (whose columns' lines do not share
// heights): the paragraphs come in column order, none mixes two columns,
// no table is made, and words broken at a line's end are joined.
TEST(FromPdfColumns, ThreeColumnsAreReadOneAfterAnother) {
  for (const char* name : {"pdftex-threecol.pdf", "libreoffice-writer-threecol.pdf"}) {
    const auto lines = summary("docx", converted(fixture(name), "docx"));
    const std::string all = joined(lines);
    EXPECT_FALSE(has(lines, "T:")) << name << "\n" << all;
    EXPECT_FALSE(has(lines, "R:")) << name << "\n" << all;
    std::size_t last = 0;
    for (const char* opening :
         {"P:Alphapara", "P:Betapara", "P:Gammapara", "P:Deltapara", "P:Epsilonpara", "P:Zetapara", "P:Etapara",
          "P:Thetapara", "P:Iotapara", "P:Kappapara", "P:Lambdapara", "P:Mupara"}) {
      const std::size_t at = all.find(opening);
      ASSERT_NE(at, std::string::npos) << name << ": " << opening << "\n" << all;
      EXPECT_GE(at, last) << name << ": " << opening << "\n" << all;
      last = at;
    }
    for (const auto& line : lines) {
      if (!line.starts_with("P:")) continue;
      EXPECT_EQ(line.find("temper- "), std::string::npos) << name << ": " << line;
      EXPECT_EQ(line.find("Measure- "), std::string::npos) << name << ": " << line;
      // Each paragraph opens once: one mixing two columns holds two openings
      // or runs one column's line into another's.
      std::size_t openings = 0;
      for (std::size_t at = line.find("opens this"); at != std::string::npos; at = line.find("opens this", at + 1)) {
        ++openings;
      }
      EXPECT_LE(openings, 1U) << name << ": " << line;
      EXPECT_EQ(line.find("the the"), std::string::npos) << name << ": " << line;
    }
  }
}

// Made by LibreOffice Writer (statement-footnotes.pdf): on pages 7 to 9 of
// a statement each page's last footnote (2, 3, 4) stands at the same
// height just above the footer "Quarterly statement – page 7". The footer
// is the line the pages repeat, numbered from 7; the footnotes stay in the
// body, each the last paragraph of its page.
TEST(FromPdfRunningLines, AFootnoteAboveTheFooterStaysInTheBody) {
  const auto lines = summary("docx", converted(fixture("libreoffice-footnote-footer.pdf"), "docx"));
  const std::string all = joined(lines);
  EXPECT_TRUE(has(lines, "START:7")) << all;
  EXPECT_TRUE(has(lines, "FIELDS:PAGE")) << all;
  const std::size_t footer = position(lines, "F:");
  ASSERT_LT(footer, lines.size()) << all;
  EXPECT_NE(lines[footer].find("Quarterly statement – page"), std::string::npos) << all;
  EXPECT_EQ(lines[footer].find_first_of("0123456789"), std::string::npos) << all;
  EXPECT_FALSE(has(lines, "P:Quarterly")) << all;
  const std::size_t note_c = position(lines, "P:3  FootnoteNoteC explains one thing.");
  const std::size_t note_d = position(lines, "P:4  FootnoteNoteD about another matter entirely.");
  EXPECT_LT(note_c, note_d) << all;
  EXPECT_LT(note_d, lines.size()) << all;
  EXPECT_EQ(position(lines, "H:"), note_d + 1) << all;
}

}  // namespace
}  // namespace kavro::test
