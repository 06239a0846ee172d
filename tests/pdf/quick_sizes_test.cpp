// Page sizes read without PDFium: wherever the quick reader answers, it
// answers exactly what PDFium does, and it steps aside for what it does not
// read the same way.
#include "pdf/quick_sizes.h"

#include <gtest/gtest.h>

#include "engine_harness.h"
#include "pdf/document.h"
#include "pdf/engine_library.h"
#include "pdf/pdfium.h"
#include "pdf_builder.h"

namespace kavro::pdf {
namespace {

using Sizes = std::vector<std::array<float, 2>>;

class QuickSizes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(load_engine_library(test::pdfium_dir() + "/libpdfium.so", reason)) << reason;
  }

  std::string write(const std::string& name, const std::string& pdf) {
    const std::string path = dir_ + "/" + name + ".pdf";
    test::write_file(path, pdf);
    return path;
  }

  static PdfiumDocument open(const std::string& path) {
    auto doc = open_with_pdfium(path, std::nullopt);
    if (!doc) throw std::runtime_error("open failed: " + path);
    return std::move(*doc);
  }

  static Sizes from_pdfium(const PdfiumDocument& doc) {
    Sizes out;
    auto api = pdfium();
    for (int i = 0; i < api->FPDF_GetPageCount(doc.handle()); ++i) {
      FsSizeF size{};
      if (!api->FPDF_GetPageSizeByIndexF(doc.handle(), i, &size)) break;
      out.push_back({size.width, size.height});
    }
    return out;
  }

  static std::optional<Sizes> quick(const PdfiumDocument& doc) {
    return quick_page_sizes(doc.file(), doc.file_length(), pdfium()->FPDF_GetPageCount(doc.handle()));
  }

  std::string dir_ = test::make_temp_dir();
};

// Inherited boxes and turns, odd angles, a crop box larger than the media box
// or inside it, an inverted media box, real numbers, a page with no box.
std::vector<std::string> inherited_tree() {
  return {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 8 0 R 9 0 R] /Count 6 >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R 6 0 R 7 0 R] /Count 4 /Rotate 90 /MediaBox [0 0 500 700] >>",
      "<< /Type /Page /Parent 3 0 R >>",
      "<< /Type /Page /Parent 3 0 R /Rotate -90 /CropBox [-10 -10 700 900] >>",
      "<< /Type /Page /Parent 3 0 R /Rotate 450 /MediaBox [0 0 200.5 100.25] /CropBox [10.5 20.25 .5 -3.] >>",
      "<< /Type /Page /Parent 3 0 R /Rotate 45 /MediaBox [100 100 50 50] >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.276 841.89] /CropBox [+12.7 -0.0 582.6 829.19] >>"};
}

TEST_F(QuickSizes, AnswersAsPdfiumOrStepsAside) {
  const std::string tree = write("tree", test::build_pdf(inherited_tree()));
  const std::string streams = dir_ + "/streams.pdf";
  ASSERT_EQ(test::command_output("qpdf --object-streams=generate " + tree + " " + streams + " 2>&1; echo $?"), "0\n");
  const std::string locked = dir_ + "/locked.pdf";
  ASSERT_EQ(test::command_output("qpdf --encrypt '' owner 256 -- " + tree + " " + locked + " 2>&1; echo $?"), "0\n");

  // An incremental update that gives the last page a new media box.
  std::string updated = test::read_file(tree);
  const std::size_t startxref = updated.rfind("startxref");
  const std::string previous = updated.substr(startxref + 10, updated.find('\n', startxref + 10) - startxref - 10);
  const std::size_t object_at = updated.size();
  updated += "9 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>\nendobj\n";
  const std::size_t xref_at = updated.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", object_at);
  updated += "xref\n9 1\n" + std::string(entry) + "trailer\n<< /Size 10 /Root 1 0 R /Prev " + previous +
             " >>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";

  // A free entry numbered far beyond what a file this size can hold.
  std::string beyond = test::read_file(tree);
  const std::size_t beyond_xref = beyond.size();
  beyond += "xref\n9000000 1\n0000000000 00001 f \ntrailer\n<< /Size 9000001 /Root 1 0 R /Prev " + previous +
            " >>\nstartxref\n" + std::to_string(beyond_xref) + "\n%%EOF\n";

  std::vector<std::string> lying = inherited_tree();
  lying[1] = "<< /Type /Pages /Kids [3 0 R 8 0 R 9 0 R] /Count 7 >>";
  std::vector<std::string> indirect = inherited_tree();
  indirect[7] = "<< /Type /Page /Parent 2 0 R /MediaBox 10 0 R >>";
  indirect.push_back("[0 0 400 500]");
  std::vector<std::string> stray = inherited_tree();
  stray[7] = "<< /Type /Page /Parent 3 0 R >>";
  // Every offset two bytes off, into the end of the object before: PDFium
  // rebuilds the cross-references. (White space alone would be read through.)
  std::string shifted = test::build_pdf(inherited_tree());
  shifted.insert(shifted.find('\n') + 1, "xx");

  struct Case {
    std::string name, path;
    bool quick;
  };
  const Case cases[] = {
      {"classic cross-references", tree, true},
      {"object and cross-reference streams", streams, true},
      {"incremental update", write("updated", updated), true},
      {"encrypted", locked, false},
      {"a count that lies", write("lying", test::build_pdf(lying)), false},
      {"an indirect media box", write("indirect", test::build_pdf(indirect)), false},
      {"a parent that is not the node", write("stray", test::build_pdf(stray)), false},
      {"offsets off", write("shifted", shifted), false},
      {"an object number beyond the file", write("beyond", beyond), false},
  };
  for (const auto& c : cases) {
    const PdfiumDocument doc = open(c.path);
    const Sizes expected = from_pdfium(doc);
    const auto got = quick(doc);
    EXPECT_EQ(got.has_value(), c.quick) << c.name;
    if (got) {
      EXPECT_EQ(*got, expected) << c.name;
    }
    // Through the listing the engine replies with, whichever way it goes.
    auto listed = page_sizes(doc);
    ASSERT_TRUE(listed.has_value()) << c.name;
    EXPECT_EQ(*listed, expected) << c.name;
  }
  EXPECT_EQ(from_pdfium(open(write("updated2", updated))).back(), (std::array<float, 2>{300, 400}));
}

TEST_F(QuickSizes, LargeDocumentsListedQuicklyMatchPdfium) {
  std::vector<test::PageSpec> pages;
  for (int i = 0; i < 150; ++i) {
    pages.push_back({static_cast<float>(300 + i), static_cast<float>(400 + 2 * i) + 0.5F, (i % 4) * 90, "", ""});
  }
  const std::string path = dir_ + "/large.pdf";
  const std::string plain = write("large-plain", test::simple_pdf(pages));
  ASSERT_EQ(test::command_output("qpdf --object-streams=generate " + plain + " " + path + " 2>&1; echo $?"), "0\n");
  const PdfiumDocument doc = open(path);
  ASSERT_TRUE(quick(doc).has_value());
  auto listed = page_sizes(doc);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(*listed, from_pdfium(doc));
  EXPECT_EQ(listed->size(), 150U);
}

}  // namespace
}  // namespace kavro::pdf
