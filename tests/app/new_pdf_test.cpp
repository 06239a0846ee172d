// new_pdf: the blank document's exact layout, checked by outside readers, and
// the command's dialog, refusals and opening.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/commands/blank_pdf.h"
#include "editing_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using test::code_of;
using test::EngineDriver;

// Reads count bytes, most significant first: 0x01 0x2C gives 1 << 8 | 44 = 300. The cast to
// unsigned char matters where char is signed: a byte of 0x80 or more would otherwise widen to a
// negative value and set all the higher bits. The caller must keep at + count within the string,
// and count at 8 or less.
std::uint64_t big_endian(const std::string& bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

TEST(BlankPdf, LayoutByteForByte) {
  const auto a4 = paper_size("a4", false);
  ASSERT_TRUE(a4.has_value());
  const std::string pdf = *build_blank_pdf(2, a4->first, a4->second);
  EXPECT_TRUE(pdf.starts_with("%PDF-1.7\n%\xBB\xAD\xC0\xDE\n"));
  // startxref must give the offset of object 6, the cross-reference stream. The file ends right
  // after %%EOF, with no newline.
  EXPECT_TRUE(pdf.ends_with("\nstartxref\n" + std::to_string(pdf.find("6 0 obj")) + "\n%%EOF"));

  // Objects in order: page tree, the shared empty content, the pages, the catalog.
  const std::vector<std::pair<std::string, std::string>> objects{
      {"1 0 obj\n", "<</Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 595.28 841.89] /Resources <<>>>>"},
      {"2 0 obj\n", "<</Length 0>>\nstream\n\nendstream"},
      {"3 0 obj\n", "<</Type /Page /Parent 1 0 R /Contents 2 0 R>>"},
      {"4 0 obj\n", "<</Type /Page /Parent 1 0 R /Contents 2 0 R>>"},
      {"5 0 obj\n", "<</Type /Catalog /Pages 1 0 R>>"},
  };
  // The header takes 15 bytes: 9 for the version line and 6 for the comment line with its four
  // high bytes.
  std::size_t at = 15;
  std::vector<std::size_t> offsets;
  for (const auto& [head, body] : objects) {
    // The 8 is the length of "\nendobj\n". Objects follow each other without a gap, so the same
    // sum gives the start of the next one.
    EXPECT_EQ(pdf.substr(at, head.size() + body.size() + 8), head + body + "\nendobj\n");
    offsets.push_back(at);
    at += head.size() + body.size() + 8;
  }
  // The cross-reference stream lists itself as the sixth object.
  offsets.push_back(at);
  const std::string xref_head =
      "6 0 obj\n<</Root 5 0 R /Type /XRef /Size 7 /W [1 4 2] /Index [1 6] /Length 42>>\nstream\n";
  // The checks below index from the end of this header, so the test stops here if it differs. With
  // /W [1 4 2] an entry takes 7 bytes and six entries take 42. /Size is 7 because it counts object
  // 0, which /Index [1 6] leaves out of the data.
  ASSERT_EQ(pdf.substr(at, xref_head.size()), xref_head);
  // One entry per object 1..6: type 1, offset, generation 0.
  const std::size_t data = at + xref_head.size();
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    EXPECT_EQ(pdf[data + 7 * i], '\x01');
    EXPECT_EQ(big_endian(pdf, data + 7 * i + 1, 4), offsets[i]);
    EXPECT_EQ(big_endian(pdf, data + 7 * i + 5, 2), 0u);
  }
  EXPECT_EQ(pdf.substr(data + 42), "\nendstream\nendobj\n\nstartxref\n" + std::to_string(at) + "\n%%EOF");
}

// Landscape swaps the two sides, so letter's 612 x 792 becomes 792 x 612. Format names are
// case-sensitive, and an unknown or empty one gives nullopt.
TEST(BlankPdf, FormatsAndBounds) {
  EXPECT_EQ(paper_size("letter", true), (std::pair{792.0f, 612.0f}));
  EXPECT_EQ(paper_size("legal", false), (std::pair{612.0f, 1008.0f}));
  EXPECT_EQ(paper_size("a3", false), (std::pair{841.89f, 1190.55f}));
  EXPECT_EQ(paper_size("a5", true), (std::pair{595.28f, 419.53f}));
  EXPECT_EQ(paper_size("A4", false), std::nullopt);
  EXPECT_EQ(paper_size("", false), std::nullopt);

  // Both ends of the range are allowed: sides from 72 to 14400 points, and 1 to 500 pages.
  EXPECT_TRUE(build_blank_pdf(1, 72, 14400).has_value());
  EXPECT_TRUE(build_blank_pdf(500, 612, 792).has_value());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each case breaks one limit only, by the smallest step where there is one. NaN needs its own
  // case because it compares false with everything, so a check written as "below the minimum or
  // above the maximum" would let it through.
  for (const auto& [pages, width, height] : {std::tuple<std::uint16_t, float, float>{0, 612, 792},
                                             {501, 612, 792},
                                             {1, 71.99f, 792},
                                             {1, 612, 14400.01f},
                                             {1, nan, 792},
                                             {1, 612, std::numeric_limits<float>::infinity()}}) {
    EXPECT_EQ(build_blank_pdf(pages, width, height).error().code, ipc::ErrorCode::bad_range) << pages << " " << width;
  }
}

// The driver is a local of each test, not a member, so it is destroyed before TearDown removes the
// folder it worked in.
class NewPdf : public testing::Test {
 protected:
  fs::path folder = test::temp_folder();
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  // Builds the command's JSON arguments. The format is inserted without escaping, so it must not
  // contain quotes or backslashes; pages is a plain int so that 0 and 501 can be sent too.
  static std::string args(const std::string& format, bool landscape, int pages) {
    return R"({"format":")" + format + R"(","landscape":)" + (landscape ? "true" : "false") + R"(,"pages":)" +
           std::to_string(pages) + "}";
  }
};

TEST_F(NewPdf, WritesTheBlankDocumentAndOpensIt) {
  EngineDriver app;
  const fs::path target = folder / "vierge.pdf";
  app.driver.desktop().choose_save(target);
  const auto reply = app.run("new_pdf", args("a4", false, 1));
  ASSERT_TRUE(test::is_json(reply)) << reply.body;
  EXPECT_TRUE(reply.body.starts_with(R"({"id":1,"pages":[{"w":595.28,"h":841.89}],"name":"vierge.pdf","fp":")"))
      << reply.body;
  EXPECT_TRUE(test::is_open(app.state(), 1));
  // Opening the new document leaves the file exactly as the builder made it.
  EXPECT_EQ(test::read_at(target), *build_blank_pdf(1, 595.28f, 841.89f));
  // The temporary sibling used for writing must be gone once the command returns.
  EXPECT_EQ(test::names_in(folder), std::vector<std::string>{"vierge.pdf"});

  EXPECT_TRUE(test::qpdf_check(target));
  const auto info = test::run_tool("pdfinfo " + test::quoted(target));
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("Pages:           1\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Page size:       595.28 x 841.89 pts (A4)"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("PDF version:     1.7"), std::string::npos) << info.out;
  // mutool reads the cross-reference stream without repairing anything.
  const auto shown = test::run_tool("mutool show " + test::quoted(target) + " trailer");
  EXPECT_EQ(shown.status, 0);
  // With one page, the tree is object 1, the content 2, the page 3, the catalog 4 and the
  // cross-reference stream 5, hence a /Size of 6.
  EXPECT_NE(shown.out.find("/Root 4 0 R"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("/Size 6"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("error"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("warning"), std::string::npos) << shown.out;

  const auto dialog = app.driver.desktop().dialogs().back();
  EXPECT_EQ(dialog.kind, "save");
  EXPECT_EQ(dialog.default_name, "document.pdf");
  EXPECT_EQ(dialog.filter.label, "pdf");
  EXPECT_EQ(dialog.filter.extensions, std::vector<std::string>{"pdf"});
}

TEST_F(NewPdf, LandscapeAndManyPages) {
  EngineDriver app;
  const fs::path target = folder / "paysage.pdf";
  app.driver.desktop().choose_save(target);
  ASSERT_TRUE(test::is_json(app.run("new_pdf", args("letter", true, 500))));
  const auto info = test::run_tool("pdfinfo " + test::quoted(target));
  EXPECT_NE(info.out.find("Pages:           500\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Page size:       792 x 612 pts"), std::string::npos) << info.out;
  EXPECT_TRUE(test::qpdf_check(target));
  // The last page inherits its size from the page tree.
  const auto page = test::run_tool("mutool draw -F stext -o - " + test::quoted(target) + " 500");
  EXPECT_NE(page.out.find(R"(<page id="page500" width="792" height="612">)"), std::string::npos) << page.out;
  // A page costs at most 63 bytes for its object, 8 in /Kids and 7 in the cross-reference data, so
  // 500 pages need about 39,000 bytes. The bound holds only while pages share one content stream
  // and inherit their size; a /MediaBox in each page would exceed it.
  EXPECT_LT(fs::file_size(target), 40'000u);
}

TEST_F(NewPdf, ANameAtTheFileSystemsLimit) {
  // 251 bytes + ".pdf" is the longest name; the temporary sibling beside it
  // keeps only 40 characters of it.
  EngineDriver app;
  // The name is 255 bytes long, so a temporary name made by adding a suffix to the whole of it
  // could not be created.
  const fs::path target = folder / (std::string(251, 'n') + ".pdf");
  app.driver.desktop().choose_save(target);
  const auto reply = app.run("new_pdf", args("a4", false, 1));
  ASSERT_TRUE(test::is_json(reply)) << reply.body;
  EXPECT_EQ(test::read_at(target), *build_blank_pdf(1, 595.28f, 841.89f));
  EXPECT_EQ(test::names_in(folder), std::vector<std::string>{target.filename().string()});
}

TEST_F(NewPdf, RefusalsBeforeAndAfterTheDialog) {
  EngineDriver app;
  // Invalid arguments never open a dialog.
  EXPECT_EQ(code_of(app.run("new_pdf", args("A4", false, 1))), "unsupported");
  // 0 and 501 lie just outside the accepted 1 to 500 pages.
  EXPECT_EQ(code_of(app.run("new_pdf", args("a4", false, 0))), "bad_range");
  EXPECT_EQ(code_of(app.run("new_pdf", args("a4", false, 501))), "bad_range");
  EXPECT_TRUE(app.driver.desktop().dialogs().empty());

  // Cancelled: null, nothing journaled beyond the three above.
  EXPECT_EQ(app.run("new_pdf", args("a4", false, 1)).body, "null");
  // The three entries are the refusals above, so refused arguments are journaled and a cancelled
  // dialog is not.
  EXPECT_EQ(app.journal().size(), 3u);

  // A name without extension gets ".pdf"; when that exists: file_exists.
  app.driver.desktop().choose_save(folder / "rapport");
  // This document stays open in the driver, and the same_file check further down depends on that.
  ASSERT_TRUE(test::is_json(app.run("new_pdf", args("a5", false, 2))));
  EXPECT_TRUE(fs::exists(folder / "rapport.pdf"));
  app.driver.desktop().choose_save(folder / "rapport");
  // The file is also open at this point, but a name that had its extension added is answered with
  // file_exists.
  EXPECT_EQ(code_of(app.run("new_pdf", args("a5", false, 2))), "file_exists");

  // An open document's file is left alone.
  const std::string open_bytes = test::read_at(folder / "rapport.pdf");
  // Here the chosen name already carries its extension, so the open document decides the answer.
  app.driver.desktop().choose_save(folder / "rapport.pdf");
  EXPECT_EQ(code_of(app.run("new_pdf", args("a4", false, 1))), "same_file");
  EXPECT_EQ(test::read_at(folder / "rapport.pdf"), open_bytes);

  // A closed, writable PDF is replaced whole and opened.
  const auto old = test::write_at(folder / "ancien.pdf", test::simple_pdf({test::PageSpec{}, test::PageSpec{}}));
  app.driver.desktop().choose_save(old);
  const auto reply = app.run("new_pdf", args("a3", false, 1));
  // The single A3 page shows that the reply describes the new file and not the two-page one it
  // replaced.
  EXPECT_NE(reply.body.find(R"("pages":[{"w":841.89,"h":1190.55}],"name":"ancien.pdf")"), std::string::npos)
      << reply.body;
  EXPECT_EQ(test::read_at(old), *build_blank_pdf(1, 841.89f, 1190.55f));
  // Neither the refusals nor the replacement left a temporary file behind.
  EXPECT_EQ(test::names_in(folder), (std::vector<std::string>{"ancien.pdf", "rapport.pdf"}));
}

}  // namespace
}  // namespace kavro::app
